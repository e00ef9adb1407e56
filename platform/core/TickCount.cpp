// SPDX-License-Identifier: MIT
#include "platform/core/TickCount.h"

#include <time.h>

namespace vemora {

DWORD GetTickCount() {
    timespec ts{};
    // CLOCK_BOOTTIME: since the system started, time asleep included (test minutes go on
    // while the machine sleeps), and it never jumps with wall-clock changes.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                    static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(ms);  // wraps modulo 2^32 by design
}

}  // namespace vemora
