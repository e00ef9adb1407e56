// SPDX-License-Identifier: MIT
#pragma once
// Bounds a WaitServing() in the tests: once the time-out has passed the waiter is
// woken and its condition gives up. No polling: the watchdog sleeps on a condition.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/core/PortOwner.h"

namespace vemora::test {

inline constexpr std::chrono::milliseconds kServeTimeout{10000};

class CWatchdog {
public:
    CWatchdog(IPortOwner& owner, std::chrono::milliseconds timeout)
        : m_thread([this, &owner, timeout](std::stop_token stop) {
              std::mutex m;
              std::condition_variable_any cv;
              std::unique_lock lock(m);
              cv.wait_for(lock, stop, timeout, [] { return false; });
              if (!stop.stop_requested()) {
                  m_expired = true;
                  owner.WakeWaiter();
              }
          }) {}

    bool Expired() const { return m_expired.load(); }

private:
    std::atomic<bool> m_expired{false};
    std::jthread m_thread;  // last: starts once m_expired exists
};

// Serves the owner until done() holds or the time-out passed; returns done().
inline bool ServeUntil(IPortOwner& owner, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = kServeTimeout) {
    CWatchdog watchdog(owner, timeout);
    owner.WaitServing([&] { return watchdog.Expired() || done(); });
    return done();
}

}  // namespace vemora::test
