// SPDX-License-Identifier: MIT
#include "serial/WriteWithin.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/core/UniqueFd.h"

namespace vemora {
namespace {

using EEnd = SWriteWithin::EEnd;
using std::chrono::milliseconds;

enum class ELine {
    Empty,         // room for everything at once
    AlmostFull,    // room for part, and nobody reads the rest
    DrainedLater,  // room for part, then a reader in another process makes room
    Closed,        // nobody will ever read
};

struct WriteCase {
    const char* name;
    ELine line;
    bool stopSet;
    milliseconds budget;
    EEnd end;
    int error;
};

// The pipe's own capacity, without waiting: the write end is non-blocking.
std::size_t Fill(int fd) {
    std::vector<char> block(4096, 'f');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) {
            return total;
        }
        total += static_cast<std::size_t>(n);
    }
}

class WriteWithinTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteWithinTest, EndsAsTheLineAllows) {
    const WriteCase& c = GetParam();
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe must answer EPIPE, not end the test
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    CUniqueFd reader(fds[0]);
    CUniqueFd writer(fds[1]);
    ASSERT_EQ(::fcntl(writer.Get(), F_SETFL, O_NONBLOCK), 0);
    int stop[2] = {-1, -1};
    ASSERT_EQ(::pipe(stop), 0);
    CUniqueFd stopRead(stop[0]);
    CUniqueFd stopWrite(stop[1]);
    if (c.stopSet) {
        ASSERT_EQ(::write(stopWrite.Get(), "s", 1), 1);
    }
    // More than the pipe's free pages, so the line takes it in parts.
    const std::vector<char> data(64 * 1024, 'd');
    std::size_t queued = 0;
    if (c.line != ELine::Empty && c.line != ELine::Closed) {
        queued = Fill(writer.Get());
        std::vector<char> room(8192);
        ASSERT_EQ(::read(reader.Get(), room.data(), room.size()), 8192);
        queued -= room.size();
    }
    pid_t child = -1;
    if (c.line == ELine::DrainedLater) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            writer.Reset();  // the end of the parent's write reaches this reader as EOF
            std::vector<char> sink(4096);
            std::size_t left = queued + data.size();
            while (left > 0) {
                const ssize_t n = ::read(reader.Get(), sink.data(), sink.size());
                if (n <= 0) {
                    ::_exit(1);
                }
                left -= static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
    }
    if (c.line == ELine::Closed) {
        reader.Reset();
    }

    const SWriteWithin result = WriteWithin(writer.Get(), data, c.budget, stopRead.Get());

    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.error, c.error);
    switch (c.line) {
        case ELine::Empty:
        case ELine::DrainedLater:
            EXPECT_EQ(result.sent, data.size());
            break;
        case ELine::AlmostFull:
            // The room there was is taken before the wait gives up.
            EXPECT_GT(result.sent, 0u);
            EXPECT_LT(result.sent, data.size());
            break;
        case ELine::Closed:
            EXPECT_EQ(result.sent, 0u);
            break;
    }
    if (child > 0) {
        writer.Reset();  // a write that stopped short must not keep the reader waiting
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader missed bytes";
    }
}

// Budgets that must never run out are far beyond any load; the one that must is short.
constexpr milliseconds kNever{600'000};

INSTANTIATE_TEST_SUITE_P(
    Lines, WriteWithinTest,
    ::testing::Values(
        WriteCase{"AllWrittenAtOnce", ELine::Empty, false, milliseconds(0), EEnd::Written, 0},
        WriteCase{"PartialThenRoom", ELine::DrainedLater, false, kNever, EEnd::Written, 0},
        WriteCase{"DeadlinePasses", ELine::AlmostFull, false, milliseconds(30), EEnd::TimedOut, 0},
        WriteCase{"StopEventSet", ELine::AlmostFull, true, kNever, EEnd::Stopped, 0},
        WriteCase{"NoReader", ELine::Closed, false, kNever, EEnd::Failed, EPIPE}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(WriteBudgetTest, PerByteTimesLengthPlusConstant) {
    EXPECT_EQ(WriteBudget(0, 0, 100), milliseconds(0));
    EXPECT_EQ(WriteBudget(1000, 1000, 3), milliseconds(4000));
    // No 32-bit overflow for the largest values the engine can hold.
    EXPECT_EQ(WriteBudget(0xFFFFFFFFu, 0xFFFFFFFFu, 4096), milliseconds(4097LL * 0xFFFFFFFFLL));
}

}  // namespace
}  // namespace vemora
