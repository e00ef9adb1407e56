// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <string>

#include "platform/core/UniqueFd.h"
#include "tests/support/PollIo.h"
#include "sensor/PseudoTerminal.h"

namespace vemora {
namespace {

using test::Bytes;

#define OPEN_PTY(name)                               \
    std::string name##Error;                         \
    auto name = CPseudoTerminal::Open(&name##Error); \
    ASSERT_TRUE(name) << name##Error

CUniqueFd OpenSlave(const CPseudoTerminal& pty) {
    return CUniqueFd(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

Bytes EveryByte() {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

enum class EDirection { MasterToSlave, SlaveToMaster };

class PseudoTerminalRoundTrip : public ::testing::TestWithParam<EDirection> {};

// The slave is used as a client would open it, with no settings of its own: raw mode must
// come from Open() alone, or CR, LF, ^C, XON/XOFF, DEL or 0xFF would be translated.
TEST_P(PseudoTerminalRoundTrip, EveryByteValuePassesUnchanged) {
    OPEN_PTY(pty);
    CUniqueFd slave = OpenSlave(*pty);
    ASSERT_TRUE(slave.IsValid()) << pty->SlavePath();
    const bool toSlave = GetParam() == EDirection::MasterToSlave;
    const int writer = toSlave ? pty->MasterFd() : slave.Get();
    const int reader = toSlave ? slave.Get() : pty->MasterFd();

    const Bytes sent = EveryByte();
    ASSERT_TRUE(test::WriteAll(writer, sent));
    EXPECT_EQ(test::ReadUpTo(reader, sent.size()), sent);
    // Nothing echoed back to the writer either.
    EXPECT_TRUE(test::ReadUpTo(writer, 1, 50).empty());
}

INSTANTIATE_TEST_SUITE_P(BothWays, PseudoTerminalRoundTrip,
                         ::testing::Values(EDirection::MasterToSlave, EDirection::SlaveToMaster),
                         [](const auto& info) {
                             return info.param == EDirection::MasterToSlave ? "MasterToSlave"
                                                                            : "SlaveToMaster";
                         });

TEST(PseudoTerminal, HangupEndsTheLineForTheSlave) {
    OPEN_PTY(pty);
    std::string error;
    ASSERT_TRUE(pty->HoldSlave(&error)) << error;
    CUniqueFd slave = OpenSlave(*pty);
    ASSERT_TRUE(slave.IsValid());

    pty->Hangup();
    EXPECT_EQ(pty->MasterFd(), -1);
    pollfd p{slave.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    char c = 0;
    EXPECT_LE(::read(slave.Get(), &c, 1), 0);
    EXPECT_FALSE(pty->HoldSlave(&error));
}

// Without a held slave, a client that closes leaves the master hung up (EIO) until the
// next client opens; with one, the master reads on as if nothing happened.
TEST(PseudoTerminal, HeldSlaveKeepsTheMasterAliveAcrossClients) {
    struct Case {
        bool hold;
        bool hungUpAfterClose;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.hold ? "held" : "not held");
        OPEN_PTY(pty);
        std::string error;
        if (c.hold) {
            ASSERT_TRUE(pty->HoldSlave(&error)) << error;
        }
        OpenSlave(*pty);  // a client comes and goes
        pollfd p{pty->MasterFd(), POLLIN, 0};
        ASSERT_GE(::poll(&p, 1, c.hungUpAfterClose ? test::kWaitMs : 50), 0);
        EXPECT_EQ((p.revents & POLLHUP) != 0, c.hungUpAfterClose);

        // A new client talks to the same master either way.
        CUniqueFd slave = OpenSlave(*pty);
        ASSERT_TRUE(test::WriteAll(slave.Get(), Bytes{0xF0, 0xC0, 0xB0}));
        EXPECT_EQ(test::ReadUpTo(pty->MasterFd(), 3), (Bytes{0xF0, 0xC0, 0xB0}));
    }
}

TEST(PseudoTerminal, MoveHandsOverTheMaster) {
    OPEN_PTY(a);
    const int fd = a->MasterFd();
    const std::string path = a->SlavePath();
    CPseudoTerminal b(std::move(*a));
    EXPECT_EQ(b.MasterFd(), fd);
    EXPECT_EQ(b.SlavePath(), path);
    EXPECT_EQ(a->MasterFd(), -1);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_TRUE(::isatty(OpenSlave(b).Get()));
}

}  // namespace
}  // namespace vemora
