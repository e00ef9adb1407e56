// SPDX-License-Identifier: MIT
#include "sensor/SensorCommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace vemora {
namespace {

// The speeds the model takes. Not the monitor's list (serial/LineRates.h): the model
// accepts more rates than the monitor offers.
constexpr std::array<unsigned, 9> kBauds{1200,  2400,  4800,   9600,  19200,
                                         38400, 57600, 115200, 230400};

// Ties an option's name to the double it sets, through a member pointer. A new numeric option
// needs a row in the table and a line in Usage, but no branch in Parse.
struct SNumberOption {
    const char* name;
    double SSensorOptions::*field;
};
constexpr std::array<SNumberOption, 10> kNumbers{{
    {"--rate", &SSensorOptions::frameRate},
    {"--temperature", &SSensorOptions::temperature},
    {"--pulse", &SSensorOptions::pulse},
    {"--drift", &SSensorOptions::drift},
    {"--garbage", &SSensorOptions::garbageProbability},
    {"--drop", &SSensorOptions::dropProbability},
    {"--extra", &SSensorOptions::extraProbability},
    {"--come-back-after", &SSensorOptions::comeBackAfter},
    {"--silence-after", &SSensorOptions::silenceAfter},
    {"--silence-for", &SSensorOptions::silenceFor},
}};

// Whole numbers have their own table because ToCount refuses fractions and keeps all 64 bits,
// which a double could not.
struct SCountOption {
    const char* name;
    std::uint64_t SSensorOptions::*field;
};
constexpr std::array<SCountOption, 3> kCounts{{
    {"--alarm-every", &SSensorOptions::alarmEvery},
    {"--seed", &SSensorOptions::seed},
    {"--count", &SSensorOptions::count},
}};

// The whole text must be the number: "5x", "", " 5" and "inf" are mistakes, not 5.
bool ToDouble(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars succeeds on a leading number and stops there, so for "5x" ptr is one short of
    // end. It also accepts "inf" and "nan", which isfinite turns away.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

bool ToCount(std::string_view text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    // For an unsigned type from_chars takes no minus sign, and a number beyond 64 bits gives an
    // error code, so "-1" and an overflow both return false.
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// "--hangup-after 40" counts frames, "--hangup-after 2.5s" is a time.
bool ToHangup(std::string_view text, SSensorOptions& o) {
    if (text.ends_with('s')) {
        text.remove_suffix(1);
        // "2.5s" is read as 2.5 and sets only the seconds. A lone "s" leaves no number and fails,
        // and "0s" fails as not positive.
        return ToDouble(text, o.hangupAfterSeconds) && o.hangupAfterSeconds > 0.0;
    }
    return ToCount(text, o.hangupAfter);
}

}  // namespace

// The speed range here and the list in the --baud error are written by hand, so a change to kBauds
// has to be carried into both.
std::string CSensorCommandLine::Usage() {
    return "Usage: vemora-sensor [OPTION]...\n"
           "Plays a body-temperature and pulse sensor on a serial line. Without --device it\n"
           "makes a pseudo-terminal and prints its path as the first line.\n"
           "Streams frames after F0 C0 B0 until F0 C1 B1.\n"
           "\n"
           "  --device PATH        serve an existing serial device instead\n"
           "  --baud N             line speed of --device (1200 ... 230400)\n"
           "  --rate F             frames per second, 0 = as fast as the line takes (2)\n"
           "  --temperature C      body temperature in degrees Celsius (36.5)\n"
           "  --pulse N            pulse in beats per minute (72)\n"
           "  --drift D            random walk, largest step per frame in 0.1 C and 1/min (0)\n"
           "  --alarm-every N      every N-th pulse frame too fast, the next such too slow\n"
           "  --seed N             seed of the random choices (1)\n"
           "  --garbage P          probability that a byte is sent changed\n"
           "  --drop P             probability that a byte is lost\n"
           "  --extra P            probability that a random byte follows a byte\n"
           "  --hangup-after N     hang the line up after N frames, or after SECONDS when\n"
           "                       written with an s (2.5s)\n"
           "  --come-back-after SECONDS\n"
           "                       after the hang-up the pseudo-terminal is gone this long,\n"
           "                       then a new one serves (waiting for a start command)\n"
           "  --link PATH          keep a symbolic link at PATH pointing at the current\n"
           "                       pseudo-terminal\n"
           "  --silence-after SECONDS\n"
           "                       send nothing once a test has run this long ...\n"
           "  --silence-for SECONDS\n"
           "                       ... for this long (default: until the next start command)\n"
           "  --autostart          stream without waiting for the start command\n"
           "  --count N            stop sending after N frames; then exit (a pseudo-terminal\n"
           "                       stays open until a signal, so no unread frame is lost)\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 the line failed, 2 bad arguments.\n";
}

std::optional<SSensorInvocation> CSensorCommandLine::Parse(const std::vector<std::string>& args,
                                                           std::string* error) {
    auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return std::nullopt;
    };
    SSensorInvocation inv;
    SSensorOptions& o = inv.options;
    bool baudGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The first equals sign splits, so "--link=a=b" has the value "a=b". Without one, eq is
        // npos and substr returns the whole argument as the name.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        if (name == "--help" || name == "--version") {
            inv.action = name == "--help" ? SSensorInvocation::EAction::Help
                                          : SSensorInvocation::EAction::Version;
            // Arguments after this one are not looked at, and the checks at the end are skipped.
            return inv;
        }
        if (name == "--autostart") {
            if (eq != std::string::npos) {
                return fail("--autostart takes no value");
            }
            o.autostart = true;
            continue;
        }
        const auto number = std::find_if(kNumbers.begin(), kNumbers.end(),
                                         [&](const auto& n) { return name == n.name; });
        const auto count = std::find_if(kCounts.begin(), kCounts.end(),
                                        [&](const auto& c) { return name == c.name; });
        // The name is checked before a value is fetched, so a mistyped last option is reported as
        // unknown and not as lacking a value.
        if (number == kNumbers.end() && count == kCounts.end() && name != "--device" &&
            name != "--baud" && name != "--hangup-after" && name != "--link") {
            return fail((arg.starts_with("-") ? "unknown option '" : "unexpected argument '") +
                        arg + "'");
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // Moving i past the value keeps the loop from reading it as an option. It is taken
            // even when it starts with a dash, so "--temperature -5" reads -5.
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        const std::string bad = name + " " + value + ": not a valid value";
        if (number != kNumbers.end()) {
            if (!ToDouble(value, o.*(number->field))) {
                return fail(bad);
            }
        } else if (count != kCounts.end()) {
            if (!ToCount(value, o.*(count->field))) {
                return fail(bad);
            }
        } else if (name == "--hangup-after") {
            if (!ToHangup(value, o)) {
                return fail(bad);
            }
        } else if (name == "--link") {
            if (value.empty()) {
                return fail(bad);
            }
            o.link = value;
        } else if (name == "--device") {
            if (value.empty()) {
                return fail(bad);
            }
            inv.device = value;
        } else {
            // Only --baud can get here, since the name check above let no other option through. An
            // option added there needs a branch of its own before this one.
            std::uint64_t baud = 0;
            if (!ToCount(value, baud) ||
                std::find(kBauds.begin(), kBauds.end(), baud) == kBauds.end()) {
                return fail("--baud " + value +
                            ": not a supported speed (1200, 2400, 4800, 9600, 19200, 38400, "
                            "57600, 115200, 230400)");
            }
            // The value is one of kBauds by now, 230400 at most, so narrowing it from 64 bits
            // loses nothing.
            inv.baud = static_cast<unsigned>(baud);
            baudGiven = true;
        }
    }
    // Checked after the loop so that "--baud 9600 --device PATH" works in either order.
    if (baudGiven && inv.device.empty()) {
        return fail("--baud applies only with --device");
    }
    // A device given by path has no pseudo-terminal to replace or link to. An explicit
    // "--come-back-after 0" still passes.
    if (!inv.device.empty() && (!o.link.empty() || o.comeBackAfter > 0.0)) {
        return fail("--link and --come-back-after apply only to a pseudo-terminal");
    }
    // The converters only make sure that a value is a number; this last check sees the complete
    // set of options, and any text it returns becomes the error.
    if (std::string bad = CheckSensorOptions(o); !bad.empty()) {
        return fail(bad);
    }
    return inv;
}

}  // namespace vemora
