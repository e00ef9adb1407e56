// SPDX-License-Identifier: MIT
#pragma once
// The sensor's two commands: written as hexadecimal text, which the window and the
// headless monitor convert as they send it; the sensor model listens for the same
// bytes, made from the same text here.

#include <array>
#include <string_view>

#include "platform/core/HexText.h"

namespace vemora {

inline constexpr std::string_view kStartCommandText = "f0 c0 b0";
inline constexpr std::string_view kStopCommandText = "f0 c1 b1";

namespace detail {
template <std::size_t N>
struct SCommandBytes {
    std::array<char, N> bytes{};
    constexpr explicit SCommandBytes(std::string_view text) {
        if (HexTextToBytes(text, bytes) != static_cast<int>(N)) {
            throw "a command text of another length";  // stops the build
        }
    }
};
inline constexpr SCommandBytes<3> kStart{kStartCommandText};
inline constexpr SCommandBytes<3> kStop{kStopCommandText};
}  // namespace detail

inline constexpr std::string_view kStartCommand{detail::kStart.bytes.data(),
                                                detail::kStart.bytes.size()};
inline constexpr std::string_view kStopCommand{detail::kStop.bytes.data(),
                                               detail::kStop.bytes.size()};

}  // namespace vemora
