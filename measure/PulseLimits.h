// SPDX-License-Identifier: MIT
#pragma once
// The pulse alarm's limits, per minute: the window's alarm line and the trend's limit
// lines. Below the low one is too slow; from the high one on, too fast.

namespace vemora {

inline constexpr unsigned kPulseAlarmLow = 60;
inline constexpr unsigned kPulseAlarmHigh = 100;

}  // namespace vemora
