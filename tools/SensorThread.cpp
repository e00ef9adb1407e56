// SPDX-License-Identifier: MIT
#include "tools/SensorThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

CSensorThread::CSensorThread(const SSensorOptions& options) {
    if (std::string bad = CheckSensorOptions(options); !bad.empty()) {
        m_error = std::move(bad);
        return;
    }
    m_pty = CPseudoTerminal::Open(&m_error);
    if (!m_pty) {
        return;
    }
    // Clients come and go (a port re-opened); the held slave keeps the master from EIO.
    if (!m_pty->HoldSlave(&m_error)) {
        return;
    }
    m_stopEvent.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_stopEvent.IsValid()) {
        m_error = std::string("eventfd: ") + SystemErrorText(errno);
        return;
    }
    m_slavePath = m_pty->SlavePath();
    m_model.emplace(m_pty->MasterFd(), options);
    m_model->SetObserver([this] {
        // Taking the lock orders the change before a waiter's check: no wake-up is lost.
        { const std::lock_guard lock(m_mutex); }
        m_changed.notify_all();
    });
    m_thread = std::thread([this] { Serve(); });
}

CSensorThread::~CSensorThread() {
    Stop();
}

void CSensorThread::Serve() {
    const CSensorModel::EEnd end = m_model->Run(m_stopEvent.Get());
    if (end == CSensorModel::EEnd::HangupInjected) {
        m_pty->Hangup();
    }
    const std::lock_guard lock(m_mutex);
    m_end = end;
    m_error = m_model->Error();
    m_changed.notify_all();
}

void CSensorThread::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    // An eventfd write only fails when the counter would overflow, which one write cannot do.
    SysWrite(m_stopEvent.Get(), &one, sizeof one);
    m_thread.join();
}

std::string CSensorThread::Error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

SSensorCounters CSensorThread::Counters() const {
    return m_model ? m_model->Counters() : SSensorCounters{};
}

bool CSensorThread::IsStreaming() const {
    return m_model && m_model->IsStreaming();
}

bool CSensorThread::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_end.has_value(); });
}

bool CSensorThread::WaitUntil(const std::function<bool(const SSensorCounters&)>& done,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // A model that has ended changes no more, so waiting on would be in vain.
    m_changed.wait_for(lock, timeout, [&] { return done(Counters()) || m_end.has_value(); });
    return done(Counters());
}

std::optional<CSensorModel::EEnd> CSensorThread::EndReason() const {
    const std::lock_guard lock(m_mutex);
    return m_end;
}

}  // namespace vemora
