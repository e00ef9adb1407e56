// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sensor/SensorCommandLine.h"

namespace vemora {
namespace {

using Args = std::vector<std::string>;
using EAction = SSensorInvocation::EAction;

// The check is a plain function pointer, so the lambdas in the table cannot capture anything; what
// they need must come in through the invocation.
struct SGoodCase {
    std::string name;
    Args args;
    void (*check)(const SSensorInvocation&);
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SGoodCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorCommandLineGood : public ::testing::TestWithParam<SGoodCase> {};

TEST_P(SensorCommandLineGood, Parses) {
    std::string error;
    const auto inv = CSensorCommandLine::Parse(GetParam().args, &error);
    // Stops the test here on a refusal, because the next line dereferences the optional.
    ASSERT_TRUE(inv.has_value()) << error;
    GetParam().check(*inv);
}

// The lists hold the arguments alone, without a program name, which is why the defaults case is an
// empty list. HelpWinsOverLaterMistakes relies on arguments being taken from left to right: once
// --help is seen, the unknown --bogus after it must not turn the result into an error.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SensorCommandLineGood,
    ::testing::Values(
        SGoodCase{"Defaults",
                  {},
                  [](const SSensorInvocation& i) {
                      EXPECT_EQ(i.action, EAction::Run);
                      EXPECT_TRUE(i.device.empty());
                      // Zero means that no speed was given. The bad cases refuse --baud without
                      // --device, so a run on a pseudo-terminal leaves it at zero.
                      EXPECT_EQ(i.baud, 0u);
                      EXPECT_EQ(i.options.frameRate, 2.0);
                      EXPECT_EQ(i.options.temperature, 36.5);
                      EXPECT_EQ(i.options.pulse, 72.0);
                      EXPECT_FALSE(i.options.autostart);
                  }},
        SGoodCase{"EveryOption",
                  {"--rate",         "0",      "--temperature", "38.2",    "--pulse", "120",
                   "--drift",        "1.5",    "--alarm-every", "4",       "--seed",  "99",
                   "--garbage",      "0.1",    "--drop",        "0.2",     "--extra", "0.3",
                   "--hangup-after", "7",      "--autostart",   "--count", "50",      "--device",
                   "/dev/ttyS0",     "--baud", "57600"},
                  [](const SSensorInvocation& i) {
                      const SSensorOptions& o = i.options;
                      // Zero is a legal rate, while the bad cases refuse -2, so the lower limit
                      // includes zero.
                      EXPECT_EQ(o.frameRate, 0.0);
                      // Exact comparison of doubles works here because the text 38.2 and the
                      // literal 38.2 should both become the nearest double. A parser that rounds
                      // differently, or goes through float, would fail.
                      EXPECT_EQ(o.temperature, 38.2);
                      EXPECT_EQ(o.pulse, 120.0);
                      EXPECT_EQ(o.drift, 1.5);
                      EXPECT_EQ(o.alarmEvery, 4u);
                      EXPECT_EQ(o.seed, 99u);
                      EXPECT_EQ(o.garbageProbability, 0.1);
                      EXPECT_EQ(o.dropProbability, 0.2);
                      EXPECT_EQ(o.extraProbability, 0.3);
                      // A bare number after --hangup-after counts frames. With an s at the end it
                      // is a time and goes to another field, as the next case shows.
                      EXPECT_EQ(o.hangupAfter, 7u);
                      EXPECT_TRUE(o.autostart);
                      EXPECT_EQ(o.count, 50u);
                      EXPECT_EQ(i.device, "/dev/ttyS0");
                      EXPECT_EQ(i.baud, 57600u);
                  }},
        SGoodCase{"LineComesAndGoes",
                  {"--hangup-after", "2.5s", "--come-back-after", "1", "--link", "/tmp/s",
                   "--silence-after=3", "--silence-for", "0.5"},
                  [](const SSensorInvocation& i) {
                      const SSensorOptions& o = i.options;
                      // The value 2.5s must set the seconds only. The frame count stays 0, so the
                      // two ways of hanging up are not both armed by one option.
                      EXPECT_EQ(o.hangupAfter, 0u);
                      EXPECT_EQ(o.hangupAfterSeconds, 2.5);
                      EXPECT_EQ(o.comeBackAfter, 1.0);
                      EXPECT_EQ(o.link, "/tmp/s");
                      // This value came as --silence-after=3 among options written with a space,
                      // so both forms may be mixed in one command line.
                      EXPECT_EQ(o.silenceAfter, 3.0);
                      EXPECT_EQ(o.silenceFor, 0.5);
                  }},
        SGoodCase{"EqualsForm",
                  {"--rate=25", "--seed=0"},
                  [](const SSensorInvocation& i) {
                      EXPECT_EQ(i.options.frameRate, 25.0);
                      // An explicit seed of 0 is accepted as a value and not taken for a missing
                      // one.
                      EXPECT_EQ(i.options.seed, 0u);
                  }},
        SGoodCase{"LastWins",
                  {"--pulse", "50", "--pulse", "60"},
                  [](const SSensorInvocation& i) { EXPECT_EQ(i.options.pulse, 60.0); }},
        SGoodCase{"HelpWinsOverLaterMistakes",
                  {"--help", "--bogus"},
                  [](const SSensorInvocation& i) { EXPECT_EQ(i.action, EAction::Help); }},
        SGoodCase{"Version",
                  {"--version"},
                  [](const SSensorInvocation& i) { EXPECT_EQ(i.action, EAction::Version); }}),
    [](const auto& info) { return info.param.name; });

struct SBadCase {
    std::string name;
    Args args;
    std::string message;  // a part of the error the user must see
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SBadCase& c, std::ostream* os) {
    *os << c.name;
}

// Counterpart of the good cases: Parse must return no value and leave the reason in the error
// string.
class SensorCommandLineBad : public ::testing::TestWithParam<SBadCase> {};

TEST_P(SensorCommandLineBad, RefusesWithAMessage) {
    std::string error;
    EXPECT_FALSE(CSensorCommandLine::Parse(GetParam().args, &error).has_value());
    // Looks for a part of the text only, so wording around it may change. The actual error is
    // printed when the part is not found.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The cases go from spelling to values to combinations. A leading dash decides between an unknown
// option, -r, and an unexpected argument, fast. The message puts a blank between option and value,
// so --rate= with its empty value reads "--rate : not a valid value". The 23-digit count is beyond
// 64 bits and must be refused rather than wrapped or clamped. The last group depends on two
// options together: --come-back-after needs --hangup-after, --silence-for needs --silence-after,
// and --link cannot go with --device.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SensorCommandLineBad,
    ::testing::Values(
        SBadCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        SBadCase{"ShortOption", {"-r"}, "unknown option '-r'"},
        SBadCase{"StrayWord", {"fast"}, "unexpected argument 'fast'"},
        SBadCase{"MissingValue", {"--rate"}, "--rate needs a value"},
        SBadCase{"NotANumber", {"--rate", "fast"}, "--rate fast: not a valid value"},
        SBadCase{"TrailingJunk", {"--pulse", "72bpm"}, "--pulse 72bpm: not a valid value"},
        SBadCase{"Infinite", {"--temperature", "inf"}, "not a valid value"},
        SBadCase{"NegativeCount", {"--count", "-1"}, "--count -1: not a valid value"},
        SBadCase{"CountTooBig", {"--count", "99999999999999999999999"}, "not a valid value"},
        SBadCase{"FractionalSeed", {"--seed", "1.5"}, "not a valid value"},
        SBadCase{"EmptyValue", {"--rate="}, "--rate : not a valid value"},
        SBadCase{"FlagWithValue", {"--autostart=yes"}, "--autostart takes no value"},
        SBadCase{"EmptyDevice", {"--device", ""}, "--device"},
        SBadCase{"OddBaud", {"--device", "/dev/ttyS0", "--baud", "12345"}, "not a supported speed"},
        SBadCase{"BaudWithoutDevice", {"--baud", "9600"}, "--baud applies only with --device"},
        SBadCase{"NegativeRate", {"--rate", "-2"}, "frame rate"},
        SBadCase{"ProbabilityAboveOne", {"--drop", "1.5"}, "probabilities"},
        SBadCase{"TemperatureTooHigh", {"--temperature", "7000"}, "temperature"},
        SBadCase{"ZeroSeconds", {"--hangup-after", "0s"}, "not a valid value"},
        SBadCase{"SecondsNotANumber", {"--hangup-after", "xs"}, "not a valid value"},
        SBadCase{"ComeBackWithoutHangup", {"--come-back-after", "1"}, "needs --hangup-after"},
        SBadCase{"SilenceForWithoutAfter", {"--silence-for", "1"}, "needs --silence-after"},
        SBadCase{"NegativeTime", {"--silence-after", "-1"}, "times must be"},
        SBadCase{"LinkWithDevice",
                 {"--device", "/dev/ttyS0", "--link", "/tmp/s"},
                 "only to a pseudo-terminal"},
        SBadCase{"EmptyLink", {"--link", ""}, "not a valid value"}),
    [](const auto& info) { return info.param.name; });

TEST(SensorCommandLine, UsageNamesEveryOption) {
    const std::string usage = CSensorCommandLine::Usage();
    // This list is kept by hand: a new option is not checked against the usage text until it is
    // added here.
    for (const char* option :
         {"--device", "--baud",          "--rate",        "--temperature", "--pulse",
          "--drift",  "--alarm-every",   "--seed",        "--garbage",     "--drop",
          "--extra",  "--hangup-after",  "--autostart",   "--count",       "--come-back-after",
          "--link",   "--silence-after", "--silence-for", "--help",        "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace vemora
