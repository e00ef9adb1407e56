// SPDX-License-Identifier: MIT
#pragma once
// The sensor's two commands as they go on the line: what the window and the headless
// monitor send, and what the sensor model listens for.

#include <string_view>

namespace vemora {

inline constexpr std::string_view kStartCommand{"\xF0\xC0\xB0", 3};
inline constexpr std::string_view kStopCommand{"\xF0\xC1\xB1", 3};

}  // namespace vemora
