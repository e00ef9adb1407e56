// SPDX-License-Identifier: MIT
#include "serial/EventFd.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/SysCall.h"

namespace vemora {

int CEventFd::Create() {
    // Non-blocking so Reset() on an unsignalled event returns at once.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    m_fd.Reset(fd);
    return 0;
}

void CEventFd::Signal() {
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is saturated: it is signalled anyway.
    SysWrite(m_fd.Get(), &one, sizeof one);
}

void CEventFd::Reset() {
    std::uint64_t count = 0;
    // Reading zeroes the counter; EAGAIN means it was not signalled.
    SysRead(m_fd.Get(), &count, sizeof count);
}

bool CEventFd::IsSignalled() const {
    pollfd p{m_fd.Get(), POLLIN, 0};
    // Zero time-out: a look, never a wait.
    return SysPoll(&p, 1, 0).count > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace vemora
