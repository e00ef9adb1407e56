// SPDX-License-Identifier: MIT
#include "platform/core/TickThread.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vemora {

CTickThread::CTickThread(std::chrono::milliseconds period, std::function<void()> tick)
    : m_period(std::max(period, std::chrono::milliseconds(1))), m_tick(std::move(tick)) {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // std::thread reports a failed pthread_create only by throwing.
    }
}

CTickThread::~CTickThread() {
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CTickThread::Run() {
    pthread_setname_np(pthread_self(), "vemora-ticks");
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + m_period;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped.wait_until(lock, next, [this] { return m_stop; })) {
            return;
        }
        lock.unlock();
        m_tick();
        lock.lock();
        next += m_period;
        if (const Clock::time_point now = Clock::now(); next <= now) {
            next += ((now - next) / m_period + 1) * m_period;
        }
    }
}

}  // namespace vemora
