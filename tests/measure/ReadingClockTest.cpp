// SPDX-License-Identifier: MIT
#include "measure/ReadingClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vemora {
namespace {

using namespace std::chrono_literals;

SReading At(DWORD elapsedMs, bool inTest = true) {
    SReading r;
    r.inTest = inTest;
    r.elapsedMs = inTest ? elapsedMs : 0;
    return r;
}

// A look at the clock is shared only by readings of one millisecond of one test;
// whatever else comes, after a pause, gets a time of its own.
TEST(ReadingClockTest, LooksAgainForANewMillisecondAnOutOfTestReadingOrANewTest) {
    struct Step {
        const char* name;
        SReading reading;
        bool restartBefore;
        bool sameAsBefore;
    };
    const Step steps[] = {
        {"first", At(5), false, false},
        {"same millisecond", At(5), false, true},
        {"next millisecond", At(6), false, false},
        {"outside a test", At(0, false), false, false},
        {"outside a test again", At(0, false), false, false},
        {"back in the test", At(6), false, false},
        {"a new test at the same elapsed time", At(6), true, false},
    };
    CReadingClock clock;
    std::chrono::system_clock::time_point last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.restartBefore) {
            clock.Restart();
        }
        std::this_thread::sleep_for(20ms);
        const auto when = clock.When(step.reading);
        if (step.sameAsBefore) {
            EXPECT_EQ(when, last);
        } else {
            EXPECT_GE(when - last, 15ms);
        }
        last = when;
    }
}

}  // namespace
}  // namespace vemora
