// SPDX-License-Identifier: MIT
// CWindowThreadWaker: wakes from any thread run the call on the window thread, folded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "platform/qt/WindowThreadWaker.h"
#include "tests/support/QtWaits.h"

namespace vemora::test {
namespace {

// Checks that a wake from another thread runs the callback on the application's thread, that wakes
// fold while one is pending, and that a wake made during the callback leads to one more call. The
// counters are plain variables, because the callback is expected on the same thread that reads
// them.
TEST(WindowThreadWaker, WakesFromAnotherThreadRunOnTheWindowThread) {
    int calls = 0;
    bool onWindowThread = true;
    CWindowThreadWaker waker([&] {
        ++calls;
        onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
    });
    std::thread other([&] { waker.Wake(); });
    other.join();
    EXPECT_TRUE(WaitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onWindowThread);
}

TEST(WindowThreadWaker, WakesWhileOneIsPendingFoldIntoIt) {
    int calls = 0;
    CWindowThreadWaker waker([&] { ++calls; });
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            waker.Wake();
        }
    });
    other.join();
    // This thread sat in join() during all 1000 wakes and could not run the callback, so the first
    // wake stayed pending and the other 999 folded into it.
    EXPECT_EQ(waker.WakeCount(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return calls == 1; }));
    waker.Wake();  // after the call a new wake queues again
    EXPECT_TRUE(WaitUntil([&] { return calls == 2; }));
}

TEST(WindowThreadWaker, AWakeDuringTheCallIsNotLost) {
    int calls = 0;
    std::unique_ptr<CWindowThreadWaker> waker;
    waker = std::make_unique<CWindowThreadWaker>([&] {
        if (++calls == 1) {
            // Joining inside the callback makes the second wake arrive while the first call is
            // still running. Were the pending mark cleared only after the call, that wake would be
            // swallowed and calls would stay at 1.
            std::thread([&] { waker->Wake(); }).join();
        }
    });
    waker->Wake();
    EXPECT_TRUE(WaitUntil([&] { return calls == 2; }));
}

}  // namespace
}  // namespace vemora::test
