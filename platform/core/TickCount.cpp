// SPDX-License-Identifier: MIT
#include "platform/core/TickCount.h"

#include <time.h>

namespace vemora {

DWORD GetTickCount() {
    timespec ts{};
    // CLOCK_MONOTONIC never jumps with wall-clock changes, as a tick count must not.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                    static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(ms);  // wraps modulo 2^32 by design
}

}  // namespace vemora
