// SPDX-License-Identifier: MIT
#include "platform/core/StopSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

CStopSignals::CStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (const int e = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0) {
        m_error = SystemErrorText(e);
        return;
    }
    m_fd.Reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!m_fd.IsValid()) {
        m_error = SystemErrorText(errno);
    }
}

int CStopSignals::Take() {
    signalfd_siginfo info{};
    const SysResult n = SysRead(m_fd.Get(), &info, sizeof info);
    return n.error == 0 && n.count == static_cast<ssize_t>(sizeof info)
               ? static_cast<int>(info.ssi_signo)
               : 0;
}

}  // namespace vemora
