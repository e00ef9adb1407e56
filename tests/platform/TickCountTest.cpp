// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/core/TickCount.h"

namespace vemora {
namespace {

TEST(TickCount, AdvancesWithTheMonotonicClock) {
    const DWORD before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const DWORD elapsed = GetTickCount() - before;  // modulo 2^32, as callers use it
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace vemora
