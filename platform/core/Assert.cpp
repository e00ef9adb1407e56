// SPDX-License-Identifier: MIT
#include "platform/core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace vemora {

// Prints the expression and its place to stderr, then aborts, so control never returns to the
// caller.
void AssertionFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace vemora
