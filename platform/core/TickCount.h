// SPDX-License-Identifier: MIT
#pragma once
#include "platform/core/Types.h"

namespace vemora {

// Milliseconds since the system started, time asleep included, as a 32-bit count that
// wraps after ~49.7 days.
DWORD GetTickCount();

}  // namespace vemora
