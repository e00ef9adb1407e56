// SPDX-License-Identifier: MIT
#pragma once
// The port numbers the program knows: COM1 to COM16.

namespace vemora {

inline constexpr unsigned kFirstPort = 1;
inline constexpr unsigned kLastPort = 16;

}  // namespace vemora
