// SPDX-License-Identifier: MIT
#include "serial/PortMap.h"

#include "platform/core/PortName.h"
#include "platform/core/PortRange.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace vemora {

namespace {

// Where a device name sorts: USB adapters, then ACM modems, then built-in UARTs,
// each family in number order. Other kinds of serial device are left out.
std::optional<std::tuple<int, unsigned, std::string>> SortKey(const std::string& name) {
    // The index in this list is the first sort key, and EnumerateDevices compares it with 2 to
    // recognise ttyS, so this order and that test must change together.
    static constexpr std::array<std::string_view, 3> kFamilies{"ttyUSB", "ttyACM", "ttyS"};
    for (std::size_t family = 0; family < kFamilies.size(); ++family) {
        const std::string_view prefix = kFamilies[family];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        unsigned number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        const auto [ptr, ec] = std::from_chars(first, last, number);
        // No prefix here begins another, so a bad number ends the search: "ttySAC0" matches ttyS,
        // but "AC0" is no number and the device is left out.
        if (ec != std::errc() || ptr != last) {
            return std::nullopt;
        }
        // Comparing the number before the name puts ttyUSB2 ahead of ttyUSB10, which plain text
        // order would not.
        return std::make_tuple(static_cast<int>(family), number, name);
    }
    return std::nullopt;
}

// The device names the kernel writes its console to ("ttyS0" of "console=ttyS0").
std::set<std::string> Consoles(const std::string& file) {
    std::set<std::string> names;
    // A file that cannot be opened yields no lines, so the set stays empty and no device is held
    // back as a console.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        if (words >> name) {
            names.insert(name);
        }
    }
    return names;
}

// A ttyS line has a UART behind it when the serial core knows its type
// (0 is "unknown": a placeholder the driver made without hardware).
bool HasUart(const std::filesystem::path& entry) {
    std::ifstream in(entry / "type");
    unsigned type = 0;
    return static_cast<bool>(in >> type) && type != 0;
}

// "1 to 16"
std::string Range() {
    return std::to_string(kFirstPort) + " to " + std::to_string(kLastPort);
}

}  // namespace

bool CPortMap::AssignFromArgument(const std::string& argument, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "\"" + argument + "\": " + why;
        }
        return false;
    };
    const std::size_t eq = argument.find('=');
    if (eq == std::string::npos || eq <= kPortPrefix.size() ||
        argument.compare(0, kPortPrefix.size(), kPortPrefix) != 0) {
        return fail("expected COMn=PATH, for example COM1=/dev/ttyUSB0");
    }
    const std::string_view digits(argument.data() + kPortPrefix.size(), eq - kPortPrefix.size());
    unsigned portnr = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), portnr);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return fail("the port number after " + std::string(kPortPrefix) +
                    " must be a number from " + Range());
    }
    if (portnr < kFirstPort || portnr > kLastPort) {
        return fail("the port number must lie in " + Range());
    }
    std::string path = argument.substr(eq + 1);
    if (path.empty()) {
        return fail("the device path is empty");
    }
    Assign(portnr, std::move(path));
    return true;
}

void CPortMap::Assign(unsigned portnr, std::string devicePath) {
    m_assigned[portnr] = std::move(devicePath);
}

std::optional<std::string> CPortMap::DevicePath(unsigned portnr) const {
    // An assigned path is returned without a look at the device, which may be absent.
    if (const auto it = m_assigned.find(portnr); it != m_assigned.end()) {
        return it->second;
    }
    if (portnr < kFirstPort || portnr > kLastPort) {
        return std::nullopt;
    }
    // The list is built anew on each call, so an unassigned number can name another device once
    // one is plugged in or removed.
    for (auto& [n, path] : Ports()) {
        if (n == portnr) {
            return std::move(path);
        }
    }
    return std::nullopt;
}

// With port 2 assigned to /dev/ttyS0 and ttyUSB0, ttyS0 and ttyS1 present under /dev, port 1 gets
// ttyUSB0, port 2 keeps its path, and port 3 skips the taken ttyS0 and gets ttyS1. Devices left
// over after the last port number are dropped.
std::vector<std::pair<unsigned, std::string>> CPortMap::Ports() const {
    // Present devices take the port numbers nobody assigned, in order; a device
    // already assigned to a number is not counted twice.
    std::set<std::string> taken;
    for (const auto& [n, path] : m_assigned) {
        taken.insert(path);
    }
    const std::vector<std::string> present = EnumerateDevices(m_tree);
    auto device = present.begin();
    std::vector<std::pair<unsigned, std::string>> ports;
    for (unsigned n = kFirstPort; n <= kLastPort; ++n) {
        if (const auto it = m_assigned.find(n); it != m_assigned.end()) {
            ports.emplace_back(n, it->second);
            continue;
        }
        while (device != present.end() && taken.count(*device) != 0) {
            ++device;
        }
        if (device != present.end()) {
            ports.emplace_back(n, *device++);
        }
    }
    return ports;
}

std::vector<std::string> CPortMap::EnumerateDevices(const SDeviceTree& tree) {
    namespace fs = std::filesystem;
    const std::set<std::string> consoles = Consoles(tree.consoles);
    std::vector<std::tuple<int, unsigned, std::string>> keyed;
    std::error_code ec;
    // A directory that cannot be opened sets ec and gives an empty range, so the result is an
    // empty list.
    for (const auto& entry : fs::directory_iterator(tree.sysClassTty, ec)) {
        const std::string name = entry.path().filename().string();
        auto key = SortKey(name);
        if (!key || consoles.count(name) != 0) {
            continue;
        }
        if (std::get<0>(*key) == 2 && !HasUart(entry.path())) {
            continue;
        }
        std::error_code missing;
        // A device may be listed in sysfs without a node under dev; a check that fails counts as
        // absent too.
        if (!fs::exists(fs::path(tree.dev) / name, missing)) {
            continue;
        }
        keyed.push_back(std::move(*key));
    }
    // Directory iteration has no defined order, and the port numbers of unassigned devices follow
    // from this one.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> devices;
    devices.reserve(keyed.size());
    for (const auto& k : keyed) {
        devices.push_back((fs::path(tree.dev) / std::get<2>(k)).string());
    }
    return devices;
}

}  // namespace vemora
