// SPDX-License-Identifier: MIT
#pragma once
// The line rates the monitor offers: the window's list and --headless's --baud. The
// sensor model accepts more (sensor/SensorCommandLine.cpp); that is the model's own list.

#include <array>
#include <string_view>

#include "platform/core/Types.h"

namespace vemora {

struct SLineRate {
    UINT baud;               // what the port opens at
    std::string_view label;  // what the window's list shows
};

// The third item has always read "56000" and opened 57600.
inline constexpr std::array<SLineRate, 3> kLineRates{
    {{9600, "9600"}, {19200, "19200"}, {57600, "56000"}}};
inline constexpr UINT kDefaultBaud = kLineRates[0].baud;

}  // namespace vemora
