// SPDX-License-Identifier: MIT
#pragma once
// Preconditions whose violation is a programming error. The message is the
// expression's own text; the program stops in every build, so tests can check
// them with death tests.

namespace vemora {
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);
}

#define VEMORA_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::vemora::AssertionFailed(#expr, __FILE__, __LINE__))
