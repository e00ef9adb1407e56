// SPDX-License-Identifier: MIT
#pragma once
// Hexadecimal command text to bytes: the window's and the bedside box's commands are
// written as text ("f0 c0 b0") and converted as they are sent. constexpr, so the sensor
// model can hold the same commands as bytes made from the same text.

#include <cstddef>
#include <span>
#include <string_view>

namespace vemora {

// 0..15 for a hexadecimal digit, else 16 (the byte is taken as signed: 0x80 up is 16).
constexpr char HexDigitValue(char c) {
    const auto s = static_cast<signed char>(c);
    if (s >= '0' && s <= '9') {
        return static_cast<char>(s - 0x30);
    }
    if (s >= 'A' && s <= 'F') {
        return static_cast<char>(s - 0x37);
    }
    if (s >= 'a' && s <= 'f') {
        return static_cast<char>(s - 0x57);
    }
    return 16;
}

// Pairs of digits, spaces before any pair; stops at the first pair that is not two digits,
// or when out is full. Returns the number of bytes written.
constexpr int HexTextToBytes(std::string_view text, std::span<char> out) {
    const std::size_t length = text.size();
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < length) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        ++i;
        if (i >= length || n >= out.size()) {
            break;  // a lone last digit is dropped; a full area takes no more
        }
        const char h = HexDigitValue(text[i - 1]);
        const char l = HexDigitValue(text[i]);
        if (h == 16 || l == 16) {
            break;
        }
        out[n++] = static_cast<char>(h * 16 + l);
        ++i;
    }
    return static_cast<int>(n);
}

}  // namespace vemora
