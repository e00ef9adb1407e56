// SPDX-License-Identifier: MIT
#pragma once
// Which device a port number 1 to 16 names: a path given for COMn on the
// command line, else the n-th serial device present (USB and ACM adapters first,
// in number order, then built-in UARTs that have hardware behind them).
//
// PUBLIC CONTRACT (the implementation is the engine's own).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemora {

class CPortMap {
public:
    // Parses "COMn=PATH" (n 1..16); returns false with a message for bad text.
    bool AssignFromArgument(const std::string& argument, std::string* error);
    void Assign(unsigned portnr, std::string devicePath);
    // The device for a port number, or nothing when none is present.
    std::optional<std::string> DevicePath(unsigned portnr) const;
    // The serial devices present, in the order they take the free port numbers.
    static std::vector<std::string> EnumerateDevices();

private:
    std::map<unsigned, std::string> m_assigned;
};

}  // namespace vemora
