// SPDX-License-Identifier: MIT
#pragma once
// Calls a function at a steady period on a thread of its own, until it goes. For a
// step whose only work is a request to another process (the window icon's animation
// frame): run on the window thread it would wake that thread, and its whole event
// loop, every period for nothing else.
//
// The ticks fall on whole periods from the start, so a late one does not shift the
// rest; ticks missed altogether (a suspended machine, a tick that ran long) are not
// made up. Going away stops the thread at once, also in the middle of a wait, and
// waits for a tick under way. The function must be safe to call from that thread and
// must own what it uses.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vemora {

class CTickThread {
public:
    // A thread that cannot be started leaves Running() false; nothing ticks then.
    CTickThread(std::chrono::milliseconds period, std::function<void()> tick);
    ~CTickThread();
    CTickThread(const CTickThread&) = delete;
    CTickThread& operator=(const CTickThread&) = delete;

    bool Running() const { return m_thread.joinable(); }

private:
    void Run();

    const std::chrono::milliseconds m_period;
    std::function<void()> m_tick;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;   // under m_mutex
    std::thread m_thread;  // last: starts once the rest is set
};

}  // namespace vemora
