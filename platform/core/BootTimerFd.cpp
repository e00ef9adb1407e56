// SPDX-License-Identifier: MIT
#include "platform/core/BootTimerFd.h"

#include <sys/timerfd.h>

#include <cstdint>

#include "platform/core/SysCall.h"

namespace vemora {

// Wraps one non-blocking timerfd: Arm sets a single expiry, Disarm cancels it, and Take reads the
// expiry count, which also clears the descriptor's readiness.
CBootTimerFd::CBootTimerFd() : m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {}

bool CBootTimerFd::Arm(unsigned milliseconds) {
    // The interval stays zero, so the timer does not repeat.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // 1500 ms becomes 1 s and 500000000 ns.
    when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    if (milliseconds == 0) {
        when.it_value.tv_nsec = 1;  // all zero would disarm it
    }
    return m_fd.IsValid() && ::timerfd_settime(m_fd.Get(), 0, &when, nullptr) == 0;
}

void CBootTimerFd::Disarm() {
    const itimerspec never{};
    if (m_fd.IsValid()) {
        ::timerfd_settime(m_fd.Get(), 0, &never, nullptr);
    }
}

bool CBootTimerFd::Take() {
    std::uint64_t expirations = 0;
    // With no expiry pending the read fails at once instead of blocking, giving false.
    const SysResult n = SysRead(m_fd.Get(), &expirations, sizeof expirations);
    return n.error == 0 && n.count == static_cast<ssize_t>(sizeof expirations) && expirations > 0;
}

}  // namespace vemora
