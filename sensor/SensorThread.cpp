// SPDX-License-Identifier: MIT
#include "sensor/SensorThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "sensor/LineLink.h"

namespace vemora {

// Runs a sensor model on its own thread behind a pseudo-terminal and lets other threads watch it.
// The constructor starts the thread only if each step succeeds; otherwise it leaves a message and
// no thread. Serve runs the model and, after an injected hang-up, may have ComeBack open a new
// terminal for the next run. m_mutex guards the path, the comeback count, the error and the end
// once the thread runs, and m_changed wakes the waiters. Stop signals the eventfd and joins.
CSensorThread::CSensorThread(const SSensorOptions& options) : m_options(options) {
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
    // Needs no lock yet, since the thread does not exist.
    m_slavePath = m_pty->SlavePath();
    if (!options.link.empty() && !CLineLink::Point(options.link, m_slavePath, &m_error)) {
        return;
    }
    m_model.emplace(m_pty->MasterFd(), options);
    m_model->SetObserver([this] {
        // Taking the lock orders the change before a waiter's check: no wake-up is lost.
        { const std::lock_guard lock(m_mutex); }
        m_changed.notify_all();
    });
    // Comes last because Serve uses the terminal, the stop event, the model and its observer from
    // the start.
    m_thread = std::thread([this] { Serve(); });
}

// The thread uses the members, so it must be joined before they go; destroying a joinable
// std::thread would also end the program.
CSensorThread::~CSensorThread() {
    Stop();
}

// Only an injected hang-up can lead to another run; any other end leaves the loop. The link is
// removed however the run ended.
void CSensorThread::Serve() {
    CSensorModel::EEnd end = m_model->Run(m_stopEvent.Get());
    while (end == CSensorModel::EEnd::HangupInjected) {
        m_pty->Hangup();
        if (m_options.comeBackAfter <= 0.0) {
            break;
        }
        if (!ComeBack()) {
            // ComeBack returns false both for a stop and for a failure, and only the failure
            // leaves a message.
            end = m_error.empty() ? CSensorModel::EEnd::Stopped : CSensorModel::EEnd::Failed;
            break;
        }
        end = m_model->Run(m_stopEvent.Get());
    }
    if (!m_options.link.empty()) {
        CLineLink::Remove(m_options.link);
    }
    const std::lock_guard lock(m_mutex);
    // A message from ComeBack is kept here, since the model knows nothing of that failure and its
    // own text would replace it.
    if (end == CSensorModel::EEnd::Failed && !m_error.empty()) {
        m_end = end;
        m_changed.notify_all();
        return;
    }
    // The end and its message change under one lock, so whoever sees m_end set also gets the final
    // error text.
    m_end = end;
    m_error = m_model->Error();
    m_changed.notify_all();
}

// Withdraws the path and the link first, so clients find no line during the pause, then opens a
// new terminal and hands it to the model. Runs on the sensor thread between two runs of the model.
bool CSensorThread::ComeBack() {
    SetSlavePath({});
    if (!m_options.link.empty()) {
        CLineLink::Remove(m_options.link);
    }
    pollfd stop{m_stopEvent.Get(), POLLIN, 0};
    // Rounds to the nearest millisecond: 1.5 seconds gives 1500.
    const auto ms = static_cast<int>(m_options.comeBackAfter * 1000.0 + 0.5);
    // This poll is the pause itself; a count of 0 means that the time passed without a stop.
    if (SysPoll(&stop, 1, ms).count != 0) {
        return false;  // stopped while the line was gone
    }
    std::string error;
    m_pty = CPseudoTerminal::Open(&error);
    if (!m_pty || !m_pty->HoldSlave(&error) ||
        (!m_options.link.empty() &&
         !CLineLink::Point(m_options.link, m_pty->SlavePath(), &error))) {
        // The message is collected in a local string and stored under the lock, because Error()
        // may be called from another thread meanwhile.
        const std::lock_guard lock(m_mutex);
        m_error = error;
        return false;
    }
    // The model still holds the old descriptor number until this call, so it must come before the
    // next Run.
    m_model->ServeNewLine(m_pty->MasterFd());
    {
        const std::lock_guard lock(m_mutex);
        ++m_comebacks;
    }
    SetSlavePath(m_pty->SlavePath());
    return true;
}

void CSensorThread::SetSlavePath(std::string path) {
    {
        const std::lock_guard lock(m_mutex);
        m_slavePath = std::move(path);
    }
    m_changed.notify_all();
}

std::string CSensorThread::SlavePath() const {
    const std::lock_guard lock(m_mutex);
    return m_slavePath;
}

unsigned CSensorThread::Comebacks() const {
    const std::lock_guard lock(m_mutex);
    return m_comebacks;
}

// Also wakes when the sensor has ended, as no further comeback can follow. The count is then
// checked again, so an early end gives false.
bool CSensorThread::WaitForComebacks(unsigned count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return m_comebacks >= count || m_end.has_value();
    }) && m_comebacks >= count;
}

// May be called again: after the join, or when the constructor failed, there is no joinable thread
// and nothing happens. The stop event also cuts short the pause in ComeBack.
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

// Takes no lock, which lets WaitUntil call it while holding m_mutex. Without a model the counters
// are all zero.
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

// done runs with m_mutex held, so it must not call methods that lock it, such as SlavePath() or
// Error().
bool CSensorThread::WaitUntil(const std::function<bool(const SSensorCounters&)>& done,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // A model that has ended changes no more, so waiting on would be in vain.
    m_changed.wait_for(lock, timeout, [&] { return done(Counters()) || m_end.has_value(); });
    // Asked once more, so the result reflects the latest counters whether the wait ended by
    // success, by the end of the model or by the timeout.
    return done(Counters());
}

// Empty until Serve has finished, and also when the constructor failed and no thread was started.
std::optional<CSensorModel::EEnd> CSensorThread::EndReason() const {
    const std::lock_guard lock(m_mutex);
    return m_end;
}

}  // namespace vemora
