// SPDX-License-Identifier: MIT
#include "platform/core/SysCall.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/core/SysError.h"
#include "platform/core/UniqueFd.h"

namespace vemora {
namespace {

struct Pipe {
    CUniqueFd read;
    CUniqueFd write;
    Pipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe(fds), 0);
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
};

void Ignore(int) {}

// A signal handler without SA_RESTART makes a blocked call fail with EINTR; the
// wrapper must wait on until the byte comes.
TEST(SysCallTest, BlockedReadOutlastsSignals) {
    struct sigaction action {};
    action.sa_handler = Ignore;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    Pipe pipe;
    const pthread_t reader = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Signals until well after the read has blocked, then the byte that ends it.
        for (int i = 0; i < 50; ++i) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const char byte = 'x';
        EXPECT_EQ(SysWrite(pipe.write.Get(), &byte, 1).count, 1);
        while (!done.load()) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    char got = 0;
    const SysResult read = SysRead(pipe.read.Get(), &got, 1);
    done.store(true);
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(got, 'x');
}

TEST(SysCallTest, FailuresGiveTheErrno) {
    char byte = 0;
    EXPECT_EQ(SysRead(-1, &byte, 1).error, EBADF);
    EXPECT_EQ(SysWrite(-1, &byte, 1).error, EBADF);
    Pipe pipe;
    termios settings{};
    EXPECT_EQ(SysTcGetAttr(pipe.read.Get(), &settings), ENOTTY);
    pollfd p{pipe.read.Get(), POLLIN, 0};
    const SysResult ready = SysPoll(&p, 1, 0);
    EXPECT_EQ(ready.error, 0);
    EXPECT_EQ(ready.count, 0);
}

// One set for the engine and the sensor model alike.
TEST(SysCallTest, DeviceGoneErrnos) {
    for (const int gone : {EIO, ENXIO, ENODEV, EPIPE, ECONNRESET, EBADF}) {
        EXPECT_TRUE(IsDeviceGoneErrno(gone)) << gone;
        EXPECT_TRUE(CSysError::FromErrno(gone).IsDeviceGone()) << gone;
    }
    for (const int kept : {0, EAGAIN, EINTR, EACCES, EBUSY, ENOENT}) {
        EXPECT_FALSE(IsDeviceGoneErrno(kept)) << kept;
    }
}

}  // namespace
}  // namespace vemora
