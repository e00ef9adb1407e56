/*
 * Turns the arguments of the sensor program into an invocation, or into one error message. Parse
 * walks them once from left to right and writes values straight into the options, so a repeated
 * option overrides the earlier one. The loop checks form, and --baud against its list; checks that
 * need the finished set of options wait until after it, because options may come in any order.
 * --help and --version return at once, so what follows them is not read, but a mistake before them
 * still fails.
 */
#include "tools/SensorCommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace vemora {
namespace {

// The speeds --baud accepts. The error text in Parse repeats the list and Usage names its two
// ends, so a change here has to be made there too.
constexpr std::array<unsigned, 9> kBauds{1200,  2400,  4800,   9600,  19200,
                                         38400, 57600, 115200, 230400};

// The whole text must be the number: "5x", "", " 5" and "inf" are mistakes, not 5.
bool ToDouble(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character it cannot use: for "5x" ptr rests on the x, short of
    // end. It does accept "inf" and "nan", which isfinite turns away. out may already be changed
    // when this returns false, so the caller must drop it.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Takes plain decimal digits up to the 64-bit limit. For an unsigned type from_chars accepts no
// sign, so "-1" fails instead of wrapping round, and a number too large gives an error code.
bool ToCount(std::string_view text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// The defaults in brackets are typed into the text, not read from SSensorOptions, so the two have
// to be changed together.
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
           "  --hangup-after N     hang the line up after N frames\n"
           "  --autostart          stream without waiting for the start command\n"
           "  --count N            stop sending after N frames; then exit (a pseudo-terminal\n"
           "                       stays open until a signal, so no unread frame is lost)\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 the line failed, 2 bad arguments.\n";
}

// Stops at the first mistake and returns nullopt, with the message in *error unless error is null;
// on success *error is left alone. args must not include the program name, which would be refused
// as an unexpected argument.
std::optional<SSensorInvocation> CSensorCommandLine::Parse(const std::vector<std::string>& args,
                                                           std::string* error) {
    SSensorInvocation inv;
    SSensorOptions& o = inv.options;
    auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return std::nullopt;
    };
    bool baudGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--device=a=b" gives the value "a=b". "--rate=" gives an
        // empty value, not a missing one, and is reported as invalid.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = std::string(arg.substr(eq + 1));
            arg = arg.substr(0, eq);
        }
        const std::string name(arg);
        auto flag = [&](bool& target) {
            if (inlineValue) {
                return false;
            }
            target = true;
            return true;
        };
        // The value of an option, from "=value" or the next argument.
        std::optional<std::string> value;
        // Moving i past the value keeps the loop from reading it as an option. The next argument
        // is taken whatever it looks like, so "--temperature -5" reads -5. value stays unset only
        // when the option comes last without '='.
        auto takeValue = [&]() -> bool {
            if (inlineValue) {
                value = inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            return value.has_value();
        };
        auto number = [&](double& target) { return takeValue() && ToDouble(*value, target); };
        auto count = [&](std::uint64_t& target) { return takeValue() && ToCount(*value, target); };
        bool ok = true;
        if (name == "--help") {
            inv.action = SSensorInvocation::EAction::Help;
            return inv;
        } else if (name == "--version") {
            inv.action = SSensorInvocation::EAction::Version;
            return inv;
        } else if (name == "--autostart") {
            ok = flag(o.autostart);
        } else if (name == "--device") {
            // An empty path is refused because an empty inv.device stands for "no device given" in
            // the check after the loop.
            ok = takeValue() && !value->empty();
            if (ok) {
                inv.device = *value;
            }
        } else if (name == "--baud") {
            std::uint64_t baud = 0;
            ok = count(baud);
            if (ok && std::find(kBauds.begin(), kBauds.end(), baud) == kBauds.end()) {
                return fail("--baud " + *value + ": not a supported speed (1200, 2400, 4800, " +
                            "9600, 19200, 38400, 57600, 115200, 230400)");
            }
            // When ok is true, baud is in the list and fits unsigned; otherwise the error below
            // discards inv.
            inv.baud = static_cast<unsigned>(baud);
            baudGiven = true;
        } else if (name == "--rate") {
            ok = number(o.frameRate);
        } else if (name == "--temperature") {
            ok = number(o.temperature);
        } else if (name == "--pulse") {
            ok = number(o.pulse);
        } else if (name == "--drift") {
            ok = number(o.drift);
        } else if (name == "--garbage") {
            ok = number(o.garbageProbability);
        } else if (name == "--drop") {
            ok = number(o.dropProbability);
        } else if (name == "--extra") {
            ok = number(o.extraProbability);
        } else if (name == "--alarm-every") {
            ok = count(o.alarmEvery);
        } else if (name == "--seed") {
            ok = count(o.seed);
        } else if (name == "--hangup-after") {
            ok = count(o.hangupAfter);
        } else if (name == "--count") {
            ok = count(o.count);
        } else if (arg.starts_with("-")) {
            // Quotes args[i], not arg, so the user sees the argument with its "=value". i has not
            // moved, since no value was taken on this path.
            return fail("unknown option '" + std::string(args[i]) + "'");
        } else {
            return fail("unexpected argument '" + std::string(args[i]) + "'");
        }
        if (!ok) {
            // The order matters: --autostart fails only when given "=value" and never fills value,
            // so it must be answered before the last message reads *value.
            if (!value && !inlineValue && name != "--autostart") {
                return fail(name + " needs a value");
            }
            if (name == "--autostart") {
                return fail("--autostart takes no value");
            }
            return fail(name + " " + *value + ": not a valid value");
        }
    }
    // Checked here so that --baud may stand before --device. The flag is needed because inv.baud
    // alone does not tell whether the user set it.
    if (baudGiven && inv.device.empty()) {
        return fail("--baud applies only with --device");
    }
    // The loop made sure only that these numbers are well formed; whether their values are
    // acceptable is decided here, and a non-empty text is the reason for refusal.
    if (std::string bad = CheckSensorOptions(o); !bad.empty()) {
        return fail(bad);
    }
    return inv;
}

}  // namespace vemora
