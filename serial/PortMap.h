// SPDX-License-Identifier: MIT
#pragma once
// Which device a port number 1 to 16 names: a path given for COMn on the
// command line, else the n-th serial device present (USB and ACM adapters first,
// in number order, then built-in UARTs that have hardware behind them). A
// kernel console is never counted: a start would write onto it.
//
// PUBLIC CONTRACT (the implementation is the engine's own).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/DeviceTree.h"

namespace vemora {

class CPortMap {
public:
    CPortMap() = default;
    explicit CPortMap(SDeviceTree tree) : m_tree(std::move(tree)) {}

    // Parses "COMn=PATH" (n 1..16); returns false with a message for bad text.
    bool AssignFromArgument(const std::string& argument, std::string* error);
    void Assign(unsigned portnr, std::string devicePath);
    // The lowest port number given a path with Assign, if any.
    std::optional<unsigned> FirstAssigned() const {
        return m_assigned.empty() ? std::nullopt : std::optional(m_assigned.begin()->first);
    }
    // The device for a port number, or nothing when none is present.
    std::optional<std::string> DevicePath(unsigned portnr) const;
    // Every port number that names a device, in number order.
    std::vector<std::pair<unsigned, std::string>> Ports() const;
    const SDeviceTree& Tree() const { return m_tree; }
    // The serial devices present, in the order they take the free port numbers.
    static std::vector<std::string> EnumerateDevices(const SDeviceTree& tree = {});

private:
    SDeviceTree m_tree;
    std::map<unsigned, std::string> m_assigned;
};

}  // namespace vemora
