// SPDX-License-Identifier: MIT
#include "platform/core/TickThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each tick's start and end, the third one running three and a half periods.
TEST(TickThread, TicksAtThePeriodAndMakesNoTickUpAfterALongOne) {
    constexpr milliseconds kPeriod(20);
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> ticks;
    const Clock::time_point start = Clock::now();
    {
        CTickThread thread(kPeriod, [&] {
            const Clock::time_point began = Clock::now();
            std::size_t n = 0;
            {
                std::lock_guard guard(mutex);
                n = ticks.size();
            }
            if (n == 2) {
                std::this_thread::sleep_for(kPeriod * 7 / 2);
            }
            std::lock_guard guard(mutex);
            ticks.emplace_back(began, Clock::now());
        });
        ASSERT_TRUE(thread.Running());
        for (int waited = 0; waited < 500; ++waited) {
            {
                std::lock_guard guard(mutex);
                if (ticks.size() >= 6) {
                    break;
                }
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    ASSERT_GE(ticks.size(), 6u);
    EXPECT_GE(ticks[0].first - start, kPeriod) << "the first tick comes a period after the start";
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // A tick later than its deadline may be followed closely by the next one on
        // time, but one that ran long is not followed by those it missed.
        EXPECT_GE(ticks[i].first - ticks[i - 1].second, i == 3 ? kPeriod / 4 : Clock::duration{})
            << "tick " << i;
    }
}

TEST(TickThread, GoesAtOnceFromAWaitAndAfterATickUnderWay) {
    const Clock::time_point before = Clock::now();
    {
        CTickThread idle(std::chrono::hours(1), [] {});
    }
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5)) << "not a period's wait";

    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    {
        CTickThread busy(milliseconds(1), [&] {
            if (!began.exchange(true)) {
                std::this_thread::sleep_for(milliseconds(100));
                ended = true;
            }
        });
        while (!began) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    EXPECT_TRUE(ended) << "the tick under way ended before the thread went";
}

}  // namespace
}  // namespace vemora
