// SPDX-License-Identifier: MIT
#include "platform/core/SyncDelivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Watchdog.h"

namespace vemora {
namespace {

using test::ServeUntil;

// Records what reaches the window side and on which thread.
class CRecordingTarget : public CSyncDelivery::ITarget {
public:
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        threads.push_back(std::this_thread::get_id());
        messages.push_back({message, wParam, lParam});
        if (onMessage) {
            onMessage();
        }
        return 0;
    }
    void ShowErrorReport(const std::string& text) override {
        threads.push_back(std::this_thread::get_id());
        reports.push_back(text);
    }
    void OnMessagesHandled() override { handledAt.push_back(messages.size()); }

    std::vector<PortMessage> messages;
    std::vector<std::size_t> handledAt;  // messages seen each time a hand-over was through
    std::vector<std::string> reports;
    std::vector<std::thread::id> threads;
    std::function<void()> onMessage;
};

// Counts the waker's calls so the window thread can wait for pending work.
class CWakeCounter {
public:
    void Wake() {
        std::lock_guard guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, test::kServeTimeout, [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(SyncDelivery, MessagesAreHandledOnTheWindowThreadInOrderBeforeTheSenderGoesOn) {
    CRecordingTarget target;
    CSyncDelivery delivery(target, {});
    std::atomic<std::size_t> seenBySender{0};
    std::atomic<bool> finished{false};
    std::jthread sender([&] {
        for (WPARAM i = 0; i < 50; ++i) {
            const PortMessage burst[2] = {{WM_PORT_RXCHAR, i, 3}, {WM_PORT_RXFLAG, 0, 3}};
            delivery.SendMessages(burst);
            // Synchronous: both were handled before the call returned.
            seenBySender = target.messages.size();
            EXPECT_EQ(seenBySender.load(), 2 * (i + 1));
        }
        finished = true;
        delivery.WakeWaiter();
    });
    ASSERT_TRUE(ServeUntil(delivery, [&] { return finished.load(); }));
    ASSERT_EQ(target.messages.size(), 100u);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(target.messages[2 * i].message, WM_PORT_RXCHAR);
        EXPECT_EQ(target.messages[2 * i].wParam, i);
        EXPECT_EQ(target.messages[2 * i + 1].message, WM_PORT_RXFLAG);
    }
    for (const auto id : target.threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    // The window side hears once per hand-over, after all of its messages.
    ASSERT_EQ(target.handledAt.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(target.handledAt[i], 2 * (i + 1));
    }
}

TEST(SyncDelivery, WakerLeadsToServeAndAnErrorReportWaitsForIt) {
    CRecordingTarget target;
    CWakeCounter wakes;
    CSyncDelivery delivery(target, [&] { wakes.Wake(); });
    std::atomic<bool> returned{false};
    std::jthread sender([&] {
        delivery.ReportError("WARNING:  ReadFile() Failed");
        returned = true;
    });
    ASSERT_TRUE(wakes.WaitFor(1));
    EXPECT_FALSE(returned.load());  // still waiting for the window thread
    delivery.Serve();
    sender.join();
    EXPECT_TRUE(returned.load());
    ASSERT_EQ(target.reports.size(), 1u);
    EXPECT_EQ(target.reports[0], "WARNING:  ReadFile() Failed");
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());
}

TEST(SyncDelivery, CallsFromTheWindowThreadItselfAreHandledAtOnce) {
    CRecordingTarget target;
    CSyncDelivery delivery(target, {});
    const PortMessage m{WM_PORT_RXCHAR, 0xFF, 1};
    delivery.SendMessages({&m, 1});
    delivery.ReportError("report");
    ASSERT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(target.messages[0].wParam, 0xFFu);
    EXPECT_EQ(target.reports.size(), 1u);
}

TEST(SyncDelivery, DetachReleasesAWaitingSenderAndDropsLaterCalls) {
    CRecordingTarget target;
    CWakeCounter wakes;
    CSyncDelivery delivery(target, [&] { wakes.Wake(); });
    std::jthread sender([&] {
        const PortMessage m{WM_PORT_RXCHAR, 1, 1};
        delivery.SendMessages({&m, 1});  // pending when Detach comes
        delivery.SendMessages({&m, 1});  // after Detach: returns at once
        delivery.ReportError("lost");
    });
    ASSERT_TRUE(wakes.WaitFor(1));
    delivery.Detach();
    sender.join();
    delivery.Serve();
    EXPECT_TRUE(target.messages.empty());
    EXPECT_TRUE(target.reports.empty());

    // WaitServing still ends on WakeWaiter after Detach.
    std::atomic<bool> flag{false};
    std::jthread waker([&] {
        flag = true;
        delivery.WakeWaiter();
    });
    EXPECT_TRUE(ServeUntil(delivery, [&] { return flag.load(); }));
}

TEST(SyncDelivery, WaitServingEndsWhileTheSenderIsInsideADelivery) {
    // The shape of the port engine's stop handshake: the window thread waits for
    // the end of a thread that is itself waiting for the window thread.
    CRecordingTarget target;
    CSyncDelivery delivery(target, {});
    std::atomic<bool> alive{true};
    std::jthread monitor([&] {
        const PortMessage m{WM_PORT_RXCHAR, 7, 2};
        delivery.SendMessages({&m, 1});
        delivery.ReportError("report while stopping");
        alive = false;
        delivery.WakeWaiter();
    });
    EXPECT_TRUE(ServeUntil(delivery, [&] { return !alive.load(); }));
    EXPECT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(target.reports.size(), 1u);
}

TEST(SyncDelivery, AHandlerMayWaitServingForAnotherSender) {
    // Reentrancy: a handler running inside Serve waits (serving) for a second
    // sender; the first sender stays blocked until the outer handler returns.
    CRecordingTarget target;
    CSyncDelivery delivery(target, {});
    std::atomic<bool> secondDone{false};
    std::jthread second;
    bool nestedOk = false;
    target.onMessage = [&] {
        if (target.messages.size() != 1) {
            return;
        }
        second = std::jthread([&] {
            const PortMessage m{WM_PORT_RXCHAR, 2, 2};
            delivery.SendMessages({&m, 1});
            secondDone = true;
            delivery.WakeWaiter();
        });
        nestedOk = ServeUntil(delivery, [&] { return secondDone.load(); });
    };
    std::atomic<bool> firstDone{false};
    std::jthread first([&] {
        const PortMessage m{WM_PORT_RXCHAR, 1, 1};
        delivery.SendMessages({&m, 1});
        firstDone = true;
        delivery.WakeWaiter();
    });
    EXPECT_TRUE(ServeUntil(delivery, [&] { return firstDone.load(); }));
    EXPECT_TRUE(nestedOk);
    ASSERT_EQ(target.messages.size(), 2u);
    EXPECT_EQ(target.messages[0].wParam, 1u);
    EXPECT_EQ(target.messages[1].wParam, 2u);
}

}  // namespace
}  // namespace vemora
