// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <string_view>

#ifndef VEMORA_VERSION
#define VEMORA_VERSION "unknown"
#endif

namespace vemora {

CCommandLine CCommandLine::Parse(const std::vector<std::string>& args) {
    CCommandLine result;
    const auto fail = [&result](std::string message) {
        result.m_action = Action::Error;
        result.m_error = std::move(message);
        return result;
    };
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--demo") {
            result.m_bDemo = true;
        } else if (arg == "--trace") {
            result.m_bTrace = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string value;
            if (arg == "--port") {
                if (i + 1 >= args.size()) {
                    return fail("--port needs a value: --port COMn=PATH");
                }
                value = args[++i];
            } else {
                value = arg.substr(std::string_view("--port=").size());
            }
            std::string error;
            if (!result.m_portMap.AssignFromArgument(value, &error)) {
                return fail("--port " + error);
            }
            if (value.starts_with("COM1=")) {
                result.m_bCom1Assigned = true;
            }
        } else if (arg.starts_with("-")) {
            return fail("unknown option \"" + arg + "\"");
        } else {
            return fail("unexpected argument \"" + arg + "\"");
        }
    }
    if (result.m_bDemo && result.m_bCom1Assigned) {
        return fail(
            "--demo puts the sensor model on COM1; it cannot be combined with --port COM1=...");
    }
    if (help) {
        result.m_action = Action::Help;
    } else if (version) {
        result.m_action = Action::Version;
    }
    return result;
}

std::string CCommandLine::HelpText(const std::string& programName) {
    return "Usage: " + programName +
           " [--port COMn=PATH]... [--demo] [--trace]\n"
           "       " +
           programName +
           " --help | --version\n"
           "\n"
           "Watches a body-temperature and pulse-rate sensor on a serial port.\n"
           "\n"
           "  --port COMn=PATH  let port number n (1 to 16) name the device PATH;\n"
           "                    may be given for several ports\n"
           "  --demo            run the built-in sensor model on a pseudo-terminal as COM1;\n"
           "                    click \xE5\xBC\x80\xE5\xA7\x8B\xE6\xB5\x8B\xE8\xAF\x95 "
           "(start test) to see readings\n"
           "  --trace           write diagnostic trace lines to standard error\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "Port numbers: COMn is the PATH given with --port COMn=PATH; otherwise it is the\n"
           "n-th serial device present: /dev/ttyUSB* and /dev/ttyACM* in number order first,\n"
           "then the /dev/ttyS* ports that have hardware behind them. The program opens\n"
           "COM1 at 9600 baud as it starts.\n"
           "\n"
           "Opening a device needs membership of its group (usually dialout).\n"
           "Exit status: 0 after the window closed, 2 for bad arguments.\n";
}

std::string CCommandLine::VersionText() {
    return std::string("vemora ") + VEMORA_VERSION + "\n";
}

}  // namespace vemora
