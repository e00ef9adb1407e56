// SPDX-License-Identifier: MIT
#include "serial/PortMap.h"

#include <libserialport.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

namespace vemora {

namespace {

constexpr unsigned kFirstPort = 1;
constexpr unsigned kLastPort = 16;

// Where a device name sorts: USB adapters, then ACM modems, then built-in UARTs,
// each family in number order. Other kinds of serial device are left out.
std::optional<std::tuple<int, unsigned, std::string>> SortKey(const std::string& path) {
    static constexpr std::array<std::string_view, 3> kFamilies{"/dev/ttyUSB", "/dev/ttyACM",
                                                               "/dev/ttyS"};
    for (std::size_t family = 0; family < kFamilies.size(); ++family) {
        const std::string_view prefix = kFamilies[family];
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        unsigned number = 0;
        const char* first = path.data() + prefix.size();
        const char* last = path.data() + path.size();
        const auto [ptr, ec] = std::from_chars(first, last, number);
        if (ec != std::errc() || ptr != last) {
            return std::nullopt;
        }
        return std::make_tuple(static_cast<int>(family), number, path);
    }
    return std::nullopt;
}

struct PortListDeleter {
    void operator()(sp_port** list) const { sp_free_port_list(list); }
};

}  // namespace

bool CPortMap::AssignFromArgument(const std::string& argument, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "\"" + argument + "\": " + why;
        }
        return false;
    };
    const std::size_t eq = argument.find('=');
    if (eq == std::string::npos || eq < 4 || argument.compare(0, 3, "COM") != 0) {
        return fail("expected COMn=PATH, for example COM1=/dev/ttyUSB0");
    }
    const std::string_view digits(argument.data() + 3, eq - 3);
    unsigned portnr = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), portnr);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return fail("the port number after COM must be a number from 1 to 16");
    }
    if (portnr < kFirstPort || portnr > kLastPort) {
        return fail("the port number must lie in 1 to 16");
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
    if (const auto it = m_assigned.find(portnr); it != m_assigned.end()) {
        return it->second;
    }
    if (portnr < kFirstPort || portnr > kLastPort) {
        return std::nullopt;
    }
    // Present devices take the port numbers nobody assigned, in order; a device
    // already assigned to a number is not counted twice.
    std::set<std::string> taken;
    for (const auto& [n, path] : m_assigned) {
        taken.insert(path);
    }
    unsigned next = kFirstPort;
    for (const std::string& device : EnumerateDevices()) {
        if (taken.count(device) != 0) {
            continue;
        }
        while (m_assigned.count(next) != 0) {
            ++next;
        }
        if (next == portnr) {
            return device;
        }
        ++next;
    }
    return std::nullopt;
}

std::vector<std::string> CPortMap::EnumerateDevices() {
    sp_port** raw = nullptr;
    // libserialport lists only ttyS ports that have a UART behind them.
    if (sp_list_ports(&raw) != SP_OK || raw == nullptr) {
        return {};
    }
    const std::unique_ptr<sp_port*, PortListDeleter> list(raw);
    std::vector<std::tuple<int, unsigned, std::string>> keyed;
    for (sp_port** p = raw; *p != nullptr; ++p) {
        const char* name = sp_get_port_name(*p);
        if (name == nullptr) {
            continue;
        }
        if (auto key = SortKey(name)) {
            keyed.push_back(std::move(*key));
        }
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> devices;
    devices.reserve(keyed.size());
    for (auto& k : keyed) {
        devices.push_back(std::move(std::get<2>(k)));
    }
    return devices;
}

}  // namespace vemora
