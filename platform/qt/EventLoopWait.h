// SPDX-License-Identifier: MIT
#pragma once
// Runs the event loop until a condition holds or a time-out passes: for tools and
// tests that drive a window from outside its own modal loop. Never spins.

#include <functional>

namespace vemora {

// False when timeoutMs passed first.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace vemora
