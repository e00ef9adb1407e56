// SPDX-License-Identifier: MIT
#include "platform/core/StopSignals.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

namespace {

// A handler reaches nothing but process-wide state: the descriptor it writes to, the
// signal it saw, and how many came.
std::atomic<int> s_stopFd{-1};
std::atomic<int> s_lastSignal{0};
std::atomic<int> s_signalCount{0};

static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signo) {
    const int savedErrno = errno;
    if (s_signalCount.fetch_add(1) > 0) {
        // The first is still being acted on and somebody insists: end now, by the signal.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(signo, &dfl, nullptr);
        ::raise(signo);  // delivered as soon as this handler returns
        errno = savedErrno;
        return;
    }
    s_lastSignal.store(signo);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_stopFd.load(), &one, sizeof one);
    errno = savedErrno;
}

}  // namespace

CStopSignals::CStopSignals() {
    m_fd.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_fd.IsValid()) {
        m_error = SystemErrorText(errno);
        return;
    }
    s_lastSignal.store(0);
    s_signalCount.store(0);
    s_stopFd.store(m_fd.Get());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &m_oldInt) != 0 ||
        ::sigaction(SIGTERM, &action, &m_oldTerm) != 0) {
        m_error = SystemErrorText(errno);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        s_stopFd.store(-1);
        m_fd.Reset();
        return;
    }
    m_bInstalled = true;
    // Blocked by whoever started us, they would never arrive.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

CStopSignals::~CStopSignals() {
    if (m_bInstalled) {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    s_stopFd.store(-1);
}

int CStopSignals::Take() {
    std::uint64_t count = 0;
    const SysResult n = SysRead(m_fd.Get(), &count, sizeof count);
    return n.error == 0 && n.count == static_cast<ssize_t>(sizeof count) ? s_lastSignal.load() : 0;
}

}  // namespace vemora
