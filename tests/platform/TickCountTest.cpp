// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/TickCount.h"

#ifndef CLONE_NEWTIME
#define CLONE_NEWTIME 0x00000080
#endif

namespace vemora {
namespace {

TEST(TickCount, AdvancesWithTheClock) {
    const DWORD before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const DWORD elapsed = GetTickCount() - before;  // modulo 2^32, as callers use it
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

// A day of sleep, as the kernel counts it for a time namespace whose boot-time clock is
// a day ahead: time asleep counts, as "since the system started" says. In a child
// process, since only a new process can enter a time namespace. Exit codes: 0 with the
// tick count written to the pipe, 77 when this machine allows no time namespace.
constexpr long kSleptSeconds = 86400;

[[noreturn]] void TickAfterSleep(int out) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWTIME) != 0) {
        _exit(77);
    }
    const int offsets = ::open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "boottime %ld 0\n", kSleptSeconds);
    if (offsets < 0 || ::write(offsets, line, static_cast<size_t>(n)) != n) {
        _exit(77);
    }
    ::close(offsets);
    const int ns = ::open("/proc/self/ns/time_for_children", O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWTIME) != 0) {
        _exit(77);
    }
    const DWORD tick = GetTickCount();
    _exit(::write(out, &tick, sizeof tick) == sizeof tick ? 0 : 1);
}

TEST(TickCount, CountsTheTimeTheMachineSlept) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const DWORD before = GetTickCount();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        TickAfterSleep(fds[1]);
    }
    ::close(fds[1]);
    DWORD tick = 0;
    const ssize_t got = ::read(fds[0], &tick, sizeof tick);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no time namespace on this machine";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof tick));
    const DWORD elapsed = tick - before;
    EXPECT_GE(elapsed, kSleptSeconds * 1000u);
    EXPECT_LT(elapsed, kSleptSeconds * 1000u + 60000u);
}

}  // namespace
}  // namespace vemora
