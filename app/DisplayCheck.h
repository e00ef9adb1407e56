// SPDX-License-Identifier: MIT
#pragma once
// Whether the window can have a display, asked before the toolkit starts: without one
// the toolkit aborts the program with a core dump.

#include <functional>
#include <string>
#include <vector>

namespace vemora {

// Empty when the window may start; else the message saying why not. toolkitArgs: the
// toolkit's own options (-platform, -display); environment: getenv's answer, null when unset.
std::string NoDisplayMessage(const std::vector<std::string>& toolkitArgs,
                             const std::function<const char*(const char*)>& environment);

}  // namespace vemora
