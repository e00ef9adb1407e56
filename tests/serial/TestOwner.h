// SPDX-License-Identifier: MIT
#pragma once
// The tests' owner window: a real CSyncDelivery whose window thread is the test's
// own thread, recording every notification and error report it handles.

#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/SyncDelivery.h"
#include "tests/support/Watchdog.h"

namespace vemora::test {

class CTestOwner : public CSyncDelivery::ITarget {
public:
    CTestOwner() : m_delivery(*this, [this] { OnWake(); }) {}

    IPortOwner* Owner() { return &m_delivery; }
    CSyncDelivery& Delivery() { return m_delivery; }

    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        if (onMessage) {
            onMessage(messages.back());
        }
        return 0;
    }
    void ShowErrorReport(const std::string& text) override { reports.push_back(text); }

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out;
        for (const auto& m : messages) {
            if (m.message == WM_PORT_RXCHAR) {
                out.push_back(static_cast<std::uint8_t>(m.wParam));
            }
        }
        return out;
    }
    std::size_t Count(UINT message) const {
        std::size_t n = 0;
        for (const auto& m : messages) {
            n += m.message == message ? 1 : 0;
        }
        return n;
    }

    bool ServeUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = kServeTimeout) {
        return test::ServeUntil(m_delivery, done, timeout);
    }

    // Blocks (bounded) until the monitor thread has asked for the window thread
    // `total` times in all: it is then waiting inside a delivery or a report.
    bool WaitForWakes(int total) {
        std::unique_lock guard(m_wakeLock);
        return m_wakeChanged.wait_for(guard, kServeTimeout, [&] { return m_wakes >= total; });
    }

    // Hand-overs the monitor thread has asked for so far.
    int Wakes() {
        std::lock_guard guard(m_wakeLock);
        return m_wakes;
    }

    std::vector<PortMessage> messages;
    std::vector<std::string> reports;
    std::function<void(const PortMessage&)> onMessage;

private:
    void OnWake() {
        std::lock_guard guard(m_wakeLock);
        ++m_wakes;
        m_wakeChanged.notify_all();
    }

    std::mutex m_wakeLock;
    std::condition_variable m_wakeChanged;
    int m_wakes = 0;
    CSyncDelivery m_delivery;  // last: its waker uses the members above
};

// Entries of a /proc directory of this process: open descriptors or threads.
inline std::size_t CountEntries(const char* directory) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(directory)) {
        while (const dirent* e = ::readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(d);
    }
    return n;
}
inline std::size_t OpenFds() {
    return CountEntries("/proc/self/fd");
}
// Threads of the process. A first thread is started and joined once before
// counting, so helper threads that a runtime starts with the first thread it
// sees (ThreadSanitizer's) are in every count, not just the later ones.
inline std::size_t Threads() {
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    return CountEntries("/proc/self/task");
}

}  // namespace vemora::test
