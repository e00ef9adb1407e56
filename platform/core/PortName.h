// SPDX-License-Identifier: MIT
#pragma once
// A port number as the program writes it, COMn (the numbers are PortRange.h's): in the
// window, on the command line, in the record, on stderr and towards the broker.

#include <charconv>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr std::string_view kPortPrefix = "COM";

inline void AppendPortName(std::string& out, unsigned port) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    out.append(kPortPrefix).append(digits, end);
}

inline std::string PortName(unsigned port) {
    std::string name;
    AppendPortName(name, port);
    return name;
}

}  // namespace vemora
