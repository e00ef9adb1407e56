// SPDX-License-Identifier: MIT
#pragma once
// Where the system shows its serial devices. Tests pass a folder of their own
// that stands in for each of these.

#include <string>

namespace vemora {

struct SDeviceTree {
    std::string dev = "/dev";                    // device nodes, serial/by-id links
    std::string sysClassTty = "/sys/class/tty";  // one entry per terminal device
    std::string consoles = "/proc/consoles";     // the kernel's consoles, one per line
};

}  // namespace vemora
