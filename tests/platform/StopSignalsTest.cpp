// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM through a real handler: readable on the descriptor, never blocked,
// so programs we start run with a clean mask; a second one ends the process.
#include "platform/core/StopSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vemora {
namespace {

// What a program started now finds blocked (its SigBlk line).
std::string ChildSigBlk() {
    FILE* pipe = ::popen("grep SigBlk /proc/self/status", "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return got ? std::string(line) : std::string("no output");
}

class StopSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalsTest, ASignalIsReadOnTheDescriptorAndNothingIsBlocked) {
    CStopSignals signals;
    ASSERT_GE(signals.Fd(), 0) << signals.Error();
    EXPECT_EQ(signals.Take(), 0);  // nothing yet

    sigset_t blocked;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, SIGINT));
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_EQ(ChildSigBlk(), "SigBlk:\t0000000000000000\n");

    ASSERT_EQ(::raise(GetParam()), 0);  // handled: the test goes on
    pollfd ready{signals.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    EXPECT_EQ(signals.Take(), GetParam());
    EXPECT_EQ(signals.Take(), 0);  // taken once
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Int" : "Term");
                         });

TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            CStopSignals signals;
            ::raise(SIGTERM);  // asked to stop: the program is closing
            ::raise(SIGINT);   // and somebody insists
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace vemora
