// SPDX-License-Identifier: MIT
#include "serial/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/SysError.h"
#include "platform/core/UniqueFd.h"
#include "sensor/PseudoTerminal.h"
#include "serial/CommReport.h"
#include "serial/UucpLock.h"
#include "tests/serial/TestOwner.h"
#include "tests/support/PollIo.h"

namespace vemora {
namespace {

using test::Bytes;
using test::CTestOwner;

// Drives a serial port over a pseudo-terminal: the test holds the master and plays the device,
// while the port opens the slave through a port map. A monitor thread hands received bytes, flags,
// losses and error reports to the test owner, which handles them on the test's thread while it is
// served; by not serving, a test holds the monitor inside a delivery. The usual order is OpenPort,
// StartMonitor, sending or queueing, then serving until the expected state is reached. Terminal
// calls can be replaced, to make a chosen one fail or to log their order.
constexpr UINT kPort = 3;
// EV_RXCHAR is what makes the monitor read; without it the bytes stay in the driver.
constexpr DWORD kMask = EV_RXCHAR | EV_RXFLAG;

// Lines come from the test's thread and from the monitor thread ("Thread started"), so both
// methods take the lock.
class CTraceLines : public ITraceSink {
public:
    void TraceLine(std::string_view line) override {
        std::lock_guard guard(m_lock);
        m_lines.emplace_back(line);
    }
    // Returns a copy, so that a test can walk through the lines while the monitor goes on tracing.
    std::vector<std::string> Lines() {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The system's terminal calls, with one of them made to fail and every call logged.
class CFaultyTermOps : public CSystemTermOps {
public:
    std::string failOp;  // "GetAttr", "SetAttr", "Ioctl", "Flush"
    // At 0 nothing fails, because the count is already 1 when it is first compared.
    int failCall = 0;    // 1-based call number of failOp that fails
    // Handed back as the return value of the failing call; errno is not set.
    int failErrno = EIO;
    std::vector<std::string> log;

    int GetAttr(int fd, termios* t) override {
        return Fail("GetAttr") ? failErrno : CSystemTermOps::GetAttr(fd, t);
    }
    int SetAttr(int fd, const termios* t) override {
        return Fail("SetAttr") ? failErrno : CSystemTermOps::SetAttr(fd, t);
    }
    // Gives the requests names of their own, so that a case can fail one of them and the log tells
    // them apart.
    int Ioctl(int fd, unsigned long request, int* arg) override {
        const char* name = request == TIOCEXCL   ? "Ioctl:EXCL"
                           : request == TIOCNXCL ? "Ioctl:NXCL"
                           : request == TIOCMBIS ? "Ioctl:MBIS"
                                                 : "Ioctl:other";
        return Fail(name) ? failErrno : CSystemTermOps::Ioctl(fd, request, arg);
    }
    int Flush(int fd, int queue) override {
        return Fail("Flush") ? failErrno : CSystemTermOps::Flush(fd, queue);
    }

private:
    // Logs the call before deciding, so a failed call is in the log too. failOp matches either the
    // whole name or the part before the colon: "Ioctl" counts every control call, "Ioctl:MBIS"
    // just that one. Exactly one call fails: with failOp "SetAttr" and failCall 2, the first
    // SetAttr counts to 1 and passes, the second fails, and the third counts to 3 and passes
    // again.
    bool Fail(const std::string& op) {
        log.push_back(op);
        const std::string family = op.substr(0, op.find(':'));
        if (family != failOp && op != failOp) {
            return false;
        }
        ++m_calls;
        return m_calls == failCall;
    }
    int m_calls = 0;
};

// Gives each test a pseudo-terminal of its own, mapped to kPort, and a port that is configured but
// not yet open.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_pty = CPseudoTerminal::Open(&error);
        ASSERT_TRUE(m_pty.has_value()) << error;
        m_map.Assign(kPort, m_pty->SlavePath());
        m_port = std::make_unique<CSerialPort>();
        m_port->SetPortMap(&m_map);
        m_port->SetTraceSink(&m_trace);
        // A private lock folder keeps the tests away from the system's one. mkdtemp replaces the
        // X's in the string itself, so folder holds the real name afterwards.
        std::string folder =
            (std::filesystem::temp_directory_path() / "vemora-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_lockDir = folder;
        m_port->SetLockDirectory(m_lockDir);
    }
    void TearDown() override {
        // The port goes first: its destructor ends a running monitor thread and removes the lock
        // file, which needs the owner, the trace and the folder still in place.
        m_port.reset();
        // With an error code given, a failed removal does not throw out of the tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(m_lockDir, ignored);
    }

    BOOL Open(UINT portnr = kPort, UINT baud = 9600, char parity = 'N', UINT data = 8,
              UINT stop = 1, DWORD mask = kMask) {
        return m_port->OpenPort(m_owner.Owner(), portnr, baud, parity, data, stop, mask, 512);
    }
    int Master() const { return m_pty->MasterFd(); }
    bool Send(const Bytes& bytes) { return test::WriteAll(Master(), bytes); }
    // n is the total since the test began, not the number of further bytes: after two bytes have
    // been served, waiting for one more means ServeBytes(3).
    bool ServeBytes(std::size_t n) {
        return m_owner.ServeUntil([&] { return m_owner.Bytes().size() >= n; });
    }
    // Stops a running monitor the way the window does, serving until it has ended.
    bool CloseAndWait() {
        // RequestClose does not wait for the thread, which may sit in a delivery that has to be
        // served before it can see the request.
        m_port->RequestClose();
        return m_owner.ServeUntil([&] { return !m_port->IsOpen(); });
    }

    std::optional<CPseudoTerminal> m_pty;
    // The port keeps the addresses of the map and the trace, so both are declared before it and
    // outlive it.
    CPortMap m_map;
    CTraceLines m_trace;
    CTestOwner m_owner;
    std::unique_ptr<CSerialPort> m_port;  // after the owner: its destructor serves the owner
    std::string m_lockDir;
};

// Waits (bounded) until the monitor thread sits in its own wait (poll on three
// descriptors), with no time-out (idle: every event it had is handled) or with one
// (holding bytes until the end of the frame). Linux shows a blocked thread's system
// call and arguments in /proc.
bool WaitForMonitorWait(bool withTimeout) {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + test::kServeTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            if (name != "vemora-monitor") {
                continue;
            }
            std::string call;
            std::getline(std::ifstream(task.path() / "syscall"), call);
            long nr = -1;
            unsigned long fds = 0;
            unsigned long count = 0;
            unsigned long timeout = 0;
            if (std::sscanf(call.c_str(), "%ld %lx %lx %lx", &nr, &fds, &count, &timeout) != 4 ||
                count != 3) {
                continue;
            }
            const bool untimed = nr == SYS_poll ? static_cast<int>(timeout) == -1 : timeout == 0;
            const bool timed = nr == SYS_poll ? static_cast<int>(timeout) > 0 : timeout != 0;
            if ((nr == SYS_poll || nr == SYS_ppoll) && (withTimeout ? timed : untimed)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool WaitForMonitorIdle() {
    return WaitForMonitorWait(false);
}

bool WaitForMonitorHolding() {
    return WaitForMonitorWait(true);
}

// Gives n bytes that start with 0xF9, 0x00, 0x07. The step 7 is odd, so 256 bytes in a row contain
// each value once, and a lost, doubled or swapped neighbour shows in a comparison.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((i * 7 + 0xF9) & 0xFF);
    }
    return b;
}

// ---- receiving ---------------------------------------------------------------

struct BurstCase {
    const char* name;
    // The table uses 1 and 16 as well, the ends of the valid range.
    UINT portnr;
    Bytes bytes;
};

class BurstTest : public SerialPortTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, EveryByteArrivesOnceInOrderWithThePortNumber) {
    const BurstCase& c = GetParam();
    // Maps the case's number to the same slave; the entry for kPort made in SetUp stays.
    m_map.Assign(c.portnr, m_pty->SlavePath());
    ASSERT_EQ(Open(c.portnr), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // From a thread of its own: a burst larger than the line's buffer only goes
    // through while we serve.
    bool written = false;
    std::jthread writer([&] { written = Send(c.bytes); });
    // Serving has to go on while the writer is still writing: the monitor waits in its deliveries,
    // and without them the line's buffer would fill and the writer block.
    ASSERT_TRUE(ServeBytes(c.bytes.size()));
    // After the join, written can be read without a lock.
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(m_owner.Bytes(), c.bytes);
    for (const auto& m : m_owner.messages) {
        // The port number comes with the flags too, not just with the bytes.
        EXPECT_EQ(m.lParam, static_cast<LPARAM>(c.portnr));
        if (m.message == WM_PORT_RXCHAR) {
            EXPECT_LE(m.wParam, 255u);  // zero-extended, never sign-extended
        }
    }
    EXPECT_TRUE(m_owner.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstTest,
                         ::testing::Values(BurstCase{"SingleFF", 1, Bytes{0xFF}},
                                           BurstCase{"SensorFrame", kPort,
                                                     Bytes{0xFC, 0xC0, 0x01, 0x6D, 0x00}},
                                           BurstCase{"AllByteValues", 16, Pattern(256)},
                                           BurstCase{"LongerThanOneRead", kPort, Pattern(20000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, EachHandOverSendsOneRxFlagAfterItsBytes) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // With and without the event character among them: the flag follows every hand-over.
    std::size_t total = 0;
    for (const Bytes& burst : {Bytes{'a', 'q', 'b'}, Bytes{1, 2}, Bytes{'q'}}) {
        ASSERT_TRUE(Send(burst));
        total += burst.size();
        ASSERT_TRUE(m_owner.ServeUntil([&] {
            return m_owner.Bytes().size() == total &&
                   m_owner.messages.back().message == WM_PORT_RXFLAG;
        }));
    }
    // Each flag closes a run of at least one byte.
    std::size_t run = 0;
    for (const auto& m : m_owner.messages) {
        if (m.message == WM_PORT_RXCHAR) {
            ++run;
        } else {
            EXPECT_EQ(m.message, WM_PORT_RXFLAG);
            EXPECT_GE(run, 1u);
            run = 0;
        }
    }
    // The bytes and their flag reach the window thread in one hand-over.
    EXPECT_EQ(m_owner.Count(WM_PORT_RXFLAG), static_cast<std::size_t>(m_owner.Wakes()));
    EXPECT_LE(static_cast<unsigned long>(m_owner.Wakes()), m_port->MonitorWakeups());
}

TEST_F(SerialPortTest, AMaskWithoutRxCharLeavesTheBytesToTheDriver) {
    // EV_RXFLAG alone does not make the monitor read, so no flag is sent either.
    ASSERT_EQ(Open(kPort, 9600, 'N', 8, 1, EV_RXFLAG), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1, 2, 3}));
    // The bytes wait in the driver and nobody is woken for them.
    pollfd p{m_port->m_hComm.load(), POLLIN, 0};
    // Looks at the port's own descriptor, so that the bytes are known to have reached the slave
    // before the close.
    ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
    EXPECT_TRUE(CloseAndWait());
    EXPECT_TRUE(m_owner.messages.empty());
    EXPECT_EQ(m_port->MonitorWakeups(), 1u);  // the stop request only
}

TEST_F(SerialPortTest, ARefusedMaskEnablesNoEventsNotEvenReading) {
    // The extra bit makes the whole mask invalid, and the EV_RXCHAR in it is not taken over. The
    // port opens all the same, and the refusal reaches the owner as one report.
    ASSERT_EQ(Open(kPort, 9600, 'N', 8, 1, kMask | 0x8000), TRUE);
    ASSERT_EQ(m_owner.reports.size(), 1u);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1, 2, 3}));
    pollfd p{m_port->m_hComm.load(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
    // Waiting bytes would be taken before a write; a reading thread would then
    // wait in its delivery, which nobody serves here, and the write never come.
    m_port->QueueWrite("W", 1);
    // That the byte comes out shows that the monitor went past the waiting input without reading
    // it.
    EXPECT_EQ(test::ReadUpTo(Master(), 1), (Bytes{'W'}));
    EXPECT_TRUE(CloseAndWait());
    EXPECT_TRUE(m_owner.messages.empty());
}

// ---- the screen's pace ---------------------------------------------------------

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST_F(SerialPortTest, ASingleReadingAfterAQuietSecondIsHandedOverAtOnce) {
    // A long frame, so a reading kept back for one could not come in time by chance.
    const milliseconds frame(500);
    m_port->SetHandOverFrame(frame);
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    const Bytes reading{0xFC, 0xC0, 0x01, 0x6D, 0x00};
    for (std::size_t n = 1; n <= 2; ++n) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto sent = steady_clock::now();
        ASSERT_TRUE(Send(reading));
        ASSERT_TRUE(ServeBytes(n * reading.size()));
        EXPECT_LT(steady_clock::now() - sent, frame) << "reading " << n << " waited for a frame";
        EXPECT_EQ(m_owner.Wakes(), static_cast<int>(n));
    }
}

TEST_F(SerialPortTest, BytesWithinAFrameOfAHandOverWaitForItsEndAndGoOverTogether) {
    const milliseconds frame(500);
    m_port->SetHandOverFrame(frame);
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // Before the first byte: its hand-over, which the frame counts from, begins after this.
    const auto first = steady_clock::now();
    ASSERT_TRUE(Send({1}));
    ASSERT_TRUE(ServeBytes(1));
    ASSERT_TRUE(Send({2, 3}));
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(Send({4}));
    ASSERT_TRUE(ServeBytes(4));
    EXPECT_GE(steady_clock::now() - first, frame);
    EXPECT_EQ(m_owner.Bytes(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(m_owner.Wakes(), 2);
    EXPECT_EQ(m_owner.Count(WM_PORT_RXFLAG), 2u);
}

// A stop or a write asked for while bytes wait for the frame's end is taken at once,
// and the bytes are not lost.
class HeldBytesTest : public SerialPortTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldBytesTest, ARequestIsTakenAtOnceAndTheHeldBytesAreKept) {
    const bool stop = GetParam();
    // Far longer than every wait below: whatever is taken in time did not wait for it.
    m_port->SetHandOverFrame(milliseconds(60000));
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1}));
    ASSERT_TRUE(ServeBytes(1));
    ASSERT_TRUE(Send({2, 3}));
    ASSERT_TRUE(WaitForMonitorHolding());
    if (stop) {
        m_port->RequestClose();
    } else {
        m_port->QueueWrite("W", 1);
        EXPECT_EQ(test::ReadUpTo(Master(), 1), (Bytes{'W'}));
        EXPECT_EQ(m_owner.Wakes(), 1);  // the bytes are still held
        m_port->RequestClose();
    }
    ASSERT_TRUE(m_owner.ServeUntil([&] { return !m_port->IsOpen(); }));
    EXPECT_EQ(m_owner.Bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(m_owner.Wakes(), 2);
}

INSTANTIATE_TEST_SUITE_P(Requests, HeldBytesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Stop" : "Write"; });

TEST_F(SerialPortTest, AWriteWhileASlowLinesBytesWaitInTheDriverDropsNoneOfThem) {
    // Long enough for every step below to fall within one frame.
    const milliseconds frame(1000);
    m_port->SetHandOverFrame(frame);
    ASSERT_EQ(Open(), TRUE);  // 9600 baud
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1}));
    ASSERT_TRUE(ServeBytes(1));
    ASSERT_TRUE(Send({2}));
    ASSERT_TRUE(ServeBytes(2));  // a whole frame of few bytes: the line is slow
    ASSERT_TRUE(Send({3}));
    ASSERT_TRUE(WaitForMonitorHolding());
    // The next frame's bytes wait in the driver until it is out, its first one too.
    ASSERT_TRUE(Send({4}));
    const auto deadline = steady_clock::now() + test::kServeTimeout;
    int waiting = 0;
    while (waiting < 2 && steady_clock::now() < deadline &&
           ::ioctl(m_port->m_hComm.load(), FIONREAD, &waiting) == 0) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(waiting, 2);
    // The write purges the driver's input, but only of what comes after it.
    m_port->QueueWrite("W", 1);
    EXPECT_EQ(test::ReadUpTo(Master(), 1), (Bytes{'W'}));
    ASSERT_TRUE(ServeBytes(4));
    EXPECT_EQ(m_owner.Bytes(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(m_owner.Wakes(), 3);
}

// Which line's bytes may wait in the driver while a frame is out: only a slow line's,
// after a whole frame of few bytes. The others are read as they come, so the line
// discipline's 4 KiB never fill and throttle the line.
struct DriverCase {
    const char* name;
    UINT baud;
    bool afterSlowFrame;  // else straight after a quiet spell
    int leftInDriver;     // of the two bytes sent since
};

class DriverHoldTest : public SerialPortTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverHoldTest, OnlyASlowLineWaitsInTheDriver) {
    const DriverCase& c = GetParam();
    m_port->SetHandOverFrame(milliseconds(1000));
    ASSERT_EQ(Open(kPort, c.baud), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1}));
    ASSERT_TRUE(ServeBytes(1));
    std::size_t sent = 1;
    if (c.afterSlowFrame) {
        ASSERT_TRUE(Send({2}));
        ASSERT_TRUE(ServeBytes(++sent));
    }
    ASSERT_TRUE(Send({3}));
    ++sent;
    ASSERT_TRUE(WaitForMonitorHolding());
    ASSERT_TRUE(Send({4}));
    ++sent;
    // Either the thread has taken the bytes by now, or they wait in the driver until the
    // frame is out: after a slow frame, the next one's first byte too.
    std::this_thread::sleep_for(milliseconds(300));
    int waiting = -1;
    ASSERT_EQ(::ioctl(m_port->m_hComm.load(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, c.leftInDriver);
    ASSERT_TRUE(ServeBytes(sent));
    EXPECT_EQ(m_owner.Bytes().back(), 4);
}

INSTANTIATE_TEST_SUITE_P(Lines, DriverHoldTest,
                         ::testing::Values(DriverCase{"SlowAfterASlowFrame", 9600, true, 2},
                                           DriverCase{"SlowOutOfAQuietSpell", 9600, false, 0},
                                           DriverCase{"FastAfterASlowFrame", 921600, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StreamCase {
    const char* name;
    std::size_t burst;  // bytes per write
    microseconds gap;   // between writes
    std::size_t bursts;
    bool paced;                 // slow enough for the frame's pace to hold
    bool wokenOnlyAtFrameEnds;  // a slow line that never pauses: no wake for bytes held anyway
};

class StreamTest : public SerialPortTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, EveryByteArrivesOnceInOrderAtMostOnceAFrame) {
    const StreamCase& c = GetParam();
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    const Bytes all = Pattern(c.burst * c.bursts);
    bool written = false;
    const auto begin = steady_clock::now();
    std::jthread writer([&] {
        written = true;
        for (std::size_t i = 0; i < c.bursts && written; ++i) {
            std::this_thread::sleep_until(begin + i * c.gap);
            written = Send(Bytes(all.begin() + static_cast<long>(i * c.burst),
                                 all.begin() + static_cast<long>((i + 1) * c.burst)));
        }
    });
    ASSERT_TRUE(ServeBytes(all.size()));
    const auto elapsed = steady_clock::now() - begin;
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(m_owner.Bytes(), all);
    EXPECT_EQ(m_owner.Count(WM_PORT_RXFLAG), static_cast<std::size_t>(m_owner.Wakes()));
    if (c.paced) {
        // Consecutive hand-overs are a frame apart at least.
        EXPECT_LE(m_owner.Wakes(), elapsed / CSerialPort::kHandOverFrame + 1);
    }
    if (c.wokenOnlyAtFrameEnds) {
        // One wake a hand-over; only the frame in which the line shows itself slow is
        // read as it comes, and a few more where the stream begins and ends.
        const auto firstFrame = static_cast<std::uint64_t>(CSerialPort::kHandOverFrame / c.gap);
        EXPECT_LE(m_port->MonitorWakeups(), m_owner.Wakes() + firstFrame + 5);
    }
    EXPECT_TRUE(CloseAndWait());
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest,
                         ::testing::Values(StreamCase{"NeverPausesAtTheLineRate", 6,
                                                      milliseconds(1), 500, true, true},
                                           StreamCase{"PausesForExactlyAFrame", 5,
                                                      CSerialPort::kHandOverFrame, 40, true, false},
                                           StreamCase{"FloodsFasterThanAnyLine", 4096,
                                                      milliseconds(0), 64, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- writing -----------------------------------------------------------------

TEST_F(SerialPortTest, AThreeByteWriteAppearsOnceOnTheLine) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // The bytes have their top bit set, so a write that altered such characters would show here.
    m_port->QueueWrite("\xF0\xC0\xB0", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{0xF0, 0xC0, 0xB0}));
    // The next bytes on the line are those of the next request: nothing repeated.
    m_port->QueueWrite("\xF0\xC1\xB1", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{0xF0, 0xC1, 0xB1}));
}

TEST_F(SerialPortTest, TheWriteFirstDropsUnreadInput) {
    // Without EV_RXCHAR nothing reads, so the input is still there when the write comes.
    ASSERT_EQ(Open(kPort, 9600, 'N', 8, 1, 0), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({'u', 'n', 'r', 'e', 'a', 'd'}));
    pollfd p{m_port->m_hComm.load(), POLLIN, 0};
    // The input must have reached the slave before the write is queued; bytes arriving after the
    // drop would stay and spoil the count below.
    ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
    m_port->QueueWrite("\xF0\xC0\xB0", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{0xF0, 0xC0, 0xB0}));
    int waiting = -1;
    // Asked on the slave this is the unread input. Nobody reads here, so 0 means that the write
    // dropped it.
    ASSERT_EQ(::ioctl(m_port->m_hComm.load(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
}

TEST_F(SerialPortTest, AZeroLengthWriteSendsNothingAndLeavesNoTrace) {
    // Atomic because the hook runs on the monitor thread.
    std::atomic<int> wakes{0};
    m_port->SetWriteWakeHook([&] { ++wakes; });
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // The empty request is taken up on its own before the next one is queued:
    // a later request would replace it unwritten.
    m_port->QueueWrite(nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + test::kServeTimeout;
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One wake also shows that a request of length zero still signals the thread; it is not
    // filtered out when queued.
    ASSERT_EQ(wakes.load(), 1);
    // The hook runs when the thread has woken, before the request is dealt with, so the line may
    // be judged only when the thread waits again.
    ASSERT_TRUE(WaitForMonitorIdle());
    int waiting = -1;
    // Asked on the master this is what the port has written, here nothing.
    ASSERT_EQ(::ioctl(Master(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    m_port->QueueWrite("\x01\x02\x03", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{1, 2, 3}));
    // An empty write must not be taken for a failed one, which would show as a warning.
    for (const auto& line : m_trace.Lines()) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    }
}

TEST_F(SerialPortTest, TwoQueuedWritesGiveOneWriteOfTheSecond) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // Hold the monitor thread inside a delivery while both requests are queued.
    ASSERT_TRUE(Send({0x55}));
    // From here the monitor waits for its delivery to be served, so it cannot take up AAA before
    // BBB has replaced it.
    ASSERT_TRUE(m_owner.WaitForWakes(1));
    m_port->QueueWrite("AAA", 3);
    m_port->QueueWrite("BBB", 3);
    // The flag ends the delivery; after that the monitor is free to take up the request.
    ASSERT_TRUE(m_owner.ServeUntil([&] { return m_owner.Count(WM_PORT_RXFLAG) == 1; }));
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'B', 'B', 'B'}));
    // With CCC as the next bytes on the line, neither a late AAA nor a second BBB was written in
    // between.
    m_port->QueueWrite("CCC", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'C', 'C', 'C'}));
}

// An owner woken by the hook finds its request taken: a stop queued just as a start is
// taken up is waited for by its own number, not by a count of wakes that the start's
// wake already moved on.
TEST_F(SerialPortTest, TheWriteHookRunsOnceTheRequestsNumberIsTaken) {
    std::mutex lock;
    std::vector<std::uint64_t> seen;  // WritesTaken() at each hook
    m_port->SetWriteWakeHook([&] {
        const std::lock_guard guard(lock);
        seen.push_back(m_port->WritesTaken());
    });
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    const std::uint64_t first = m_port->QueueWrite("AAA", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'A', 'A', 'A'}));
    const std::uint64_t second = m_port->QueueWrite("BBB", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'B', 'B', 'B'}));
    EXPECT_GT(second, first);
    EXPECT_GE(m_port->WritesTaken(), second);
    const std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[0], first);
    EXPECT_GE(seen[1], second);
}

TEST_F(SerialPortTest, ARequestQueuedWhileTheThreadTakesUpTheLastOneIsWrittenOnce) {
    // The monitor thread is held right after it took A up while B is queued: B goes
    // out once (its purge takes what the line has not read of A), and no later wake
    // writes B again.
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;  // 1: the thread is held, 2: B is queued
    m_port->SetWriteWakeHook([&] {
        std::unique_lock guard(lock);
        if (stage == 0) {
            stage = 1;
            changed.notify_all();
            changed.wait_for(guard, test::kServeTimeout, [&] { return stage == 2; });
        }
    });
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    m_port->QueueWrite("AAA", 3);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, test::kServeTimeout, [&] { return stage == 1; }));
    }
    m_port->QueueWrite("BBB", 3);
    {
        std::lock_guard guard(lock);
        stage = 2;
        changed.notify_all();
    }
    // A goes out first, unless B's purge takes it before the line is read.
    Bytes got = test::ReadUpTo(Master(), 3);
    if (got == Bytes{'A', 'A', 'A'}) {
        got = test::ReadUpTo(Master(), 3);
    }
    EXPECT_EQ(got, (Bytes{'B', 'B', 'B'}));
    ASSERT_TRUE(WaitForMonitorIdle());
    int waiting = -1;
    ASSERT_EQ(::ioctl(Master(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    m_port->QueueWrite("CCC", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'C', 'C', 'C'}));
}

TEST_F(SerialPortTest, AWriteGoesOutWhileTheLineNeverFallsQuiet) {
    // Each delivered byte is answered with more input, so the input queue is never
    // found empty: the request, queued inside a delivery, must still be written
    // then, not after a pause. The flood ends when it came out, or at the time-out.
    ASSERT_EQ(::fcntl(Master(), F_SETFL, ::fcntl(Master(), F_GETFL) | O_NONBLOCK), 0);
    // Half the serving time, so that a write coming out only after the flood still arrives before
    // the other waits end, and is then recognised as late.
    const auto deadline = std::chrono::steady_clock::now() + test::kServeTimeout / 2;
    std::atomic<bool> written{false};
    Bytes line;
    // Reads on a thread of its own, as the test's thread is busy serving. WakeWaiter makes
    // ServeUntil look at written again even when no message comes.
    std::jthread reader([&] {
        line = test::ReadUpTo(Master(), 3, static_cast<int>(test::kServeTimeout.count()));
        written = true;
        m_owner.Owner()->WakeWaiter();
    });
    bool queued = false;
    // Runs on the serving thread, so queued needs no protection; written is set by the reader and
    // is atomic. One byte taken brings up to 64 new ones, which keeps the input queue filled until
    // the write is seen or the deadline passes.
    m_owner.onMessage = [&](const PortMessage& m) {
        if (m.message != WM_PORT_RXCHAR || written.load() ||
            std::chrono::steady_clock::now() > deadline) {
            return;
        }
        if (!queued) {
            m_port->QueueWrite("\xF0\xC1\xB1", 3);
            queued = true;
        }
        const std::array<char, 64> more{};
        // A refused or short write does no harm: the line is then full anyway.
        [[maybe_unused]] const ssize_t put = ::write(Master(), more.data(), more.size());
    };
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send(Pattern(64)));
    ASSERT_TRUE(m_owner.ServeUntil([&] { return written.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "written only once the flood ended";
    // line belongs to the reader until it has ended.
    reader.join();
    EXPECT_EQ(line, (Bytes{0xF0, 0xC1, 0xB1}));
    EXPECT_TRUE(CloseAndWait());
}

TEST_F(SerialPortTest, AStopRequestWinsOverAPendingWrite) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({0x55}));
    ASSERT_TRUE(m_owner.WaitForWakes(1));
    // Both requests are waiting when the delivery returns. The write was queued first, and the
    // stop must still be looked at first.
    m_port->QueueWrite("AAA", 3);
    m_port->RequestClose();
    ASSERT_TRUE(m_owner.ServeUntil([&] { return !m_port->IsOpen(); }));
    // The slave is closed: the master reads what was written, then EIO.
    char buffer[8];
    // If AAA had been written, this read would give 3.
    const ssize_t got = ::read(Master(), buffer, sizeof buffer);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(errno, EIO);
}

// ---- opening -----------------------------------------------------------------

struct OpenFailureCase {
    // One way in which opening fails, with the kind and the errno the port must remember.
    const char* name;
    const char* path;  // null: the pseudo-terminal's slave
    bool lockedByOther;
    OpenFailure kind;
    int error;
};

class OpenFailureTest : public SerialPortTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, GivesFalseWithTheReasonAndLeavesNothingOpen) {
    const OpenFailureCase& c = GetParam();
    const std::string path = c.path != nullptr ? c.path : m_pty->SlavePath();
    // Opened in every case, also where it is not locked, and before the descriptors are counted,
    // so it does not change the difference.
    CUniqueFd other(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(other.IsValid());
    if (c.lockedByOther) {
        // Another program holds the device the way the engine itself does.
        ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    }
    m_map.Assign(kPort, path);
    const std::size_t fds = test::OpenFds();
    EXPECT_EQ(Open(), FALSE);
    EXPECT_FALSE(m_port->IsOpen());
    EXPECT_EQ(m_port->LastOpenFailure(), c.kind);
    EXPECT_EQ(m_port->LastOpenErrno(), c.error);
    // The failure texts are the system's own; just a path that opens but is no terminal gets words
    // in front, as "not a serial device: " before the text for ENOTTY.
    EXPECT_EQ(m_port->LastOpenErrorText(),
              (c.kind == OpenFailure::NotATerminal ? std::string("not a serial device: ") : "") +
                  std::strerror(c.error));
    EXPECT_EQ(m_port->LastDevicePath(), path);
    EXPECT_TRUE(m_owner.reports.empty());  // the owner says it in its own words
    // Only the two request events stay, as they do after any OpenPort.
    EXPECT_EQ(test::OpenFds(), fds + 2);
}

// /dev/null can be opened but is no terminal. In the busy case the device is the slave itself,
// held through flock by the test's second descriptor.
INSTANTIATE_TEST_SUITE_P(Failures, OpenFailureTest,
                         ::testing::Values(OpenFailureCase{"Missing", "/dev/vemora-no-such-port",
                                                           false, OpenFailure::NotFound, ENOENT},
                                           OpenFailureCase{"Busy", nullptr, true, OpenFailure::Busy,
                                                           EBUSY},
                                           OpenFailureCase{"NotATerminal", "/dev/null", false,
                                                           OpenFailure::NotATerminal, ENOTTY}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened gives an empty text, which matches no lock text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PID in decimal, right-aligned in ten columns, with a newline: 1234 becomes six blanks,
// "1234" and the newline. The longest int PID has ten digits, so 16 characters are enough.
std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Who holds the device or seems to. The four process kinds leave a lock file with a PID in it;
// Flock locks the device itself and leaves no file.
enum class Holder { None, LiveProcess, DeadProcess, Zombie, StartedAfterTheFile, Flock };

struct LockCase {
    const char* name;
    Holder holder;
    bool viaSymlink;  // the port map names the device through a symlink
    bool opens;
};

class LockFileTest : public SerialPortTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockFileTest, OtherProgramsLocksStopUsAndOursIsThereWhileOpen) {
    const LockCase& c = GetParam();
    // Named after the slave in the symlink case too: the lock must follow the device, not the name
    // it was opened by, or programs using different names would not see each other's lock.
    const std::string lockFile = m_lockDir + "/" + CUucpLock::FileName(m_pty->SlavePath());
    CUniqueFd other;
    pid_t named = 0;
    switch (c.holder) {
        case Holder::LiveProcess:
            // The parent is a live process other than this one.
            named = ::getppid();
            break;
        case Holder::DeadProcess:
            named = ::fork();
            ASSERT_GE(named, 0);
            if (named == 0) {
                ::_exit(0);
            }
            // Once waited for, the child is gone from the process table and its PID names nobody.
            ASSERT_EQ(::waitpid(named, nullptr, 0), named);
            break;
        case Holder::Zombie:
            named = ::fork();  // ended and never waited for: still in the process table
            ASSERT_GE(named, 0);
            // The child leaves with _exit, so it does not run the test program's own exit work a
            // second time.
            if (named == 0) {
                ::_exit(0);
            }
            {
                siginfo_t info{};  // ended, left unreaped
                // The wait makes sure that the child has ended before the port looks; WNOWAIT
                // keeps it a zombie, which an ordinary wait would remove.
                ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(named), &info, WEXITED | WNOWAIT), 0);
            }
            break;
        case Holder::StartedAfterTheFile:
            // The PID of a stale file, taken again by a process that came later.
            named = ::fork();
            ASSERT_GE(named, 0);
            // The child must live through the whole test, so it sleeps until it is killed below.
            if (named == 0) {
                ::pause();
                ::_exit(0);
            }
            break;
        case Holder::Flock:
            other.Reset(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
            break;
        case Holder::None:
            break;
    }
    // No PID means no file: the None and Flock cases start with an empty folder.
    if (named != 0) {
        std::ofstream(lockFile) << LockText(named);
    }
    if (c.holder == Holder::StartedAfterTheFile) {
        // Sets access and modification time an hour back. The child was started just now, so it is
        // younger than the file and cannot have written it.
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, lockFile.c_str(), hourAgo, 0), 0);
    }
    // Cleans up the child on every way out, also when an ASSERT returns early. A zombie just has
    // to be waited for; the sleeping child must be killed first, or the wait would not end. pid
    // stays 0 for the parent, which is not ours to kill, and for the dead child, which was already
    // waited for.
    struct Reap {
        pid_t pid;
        bool kill;
        ~Reap() {
            if (pid > 0) {
                if (kill) {
                    ::kill(pid, SIGKILL);
                }
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{c.holder == Holder::Zombie || c.holder == Holder::StartedAfterTheFile ? named : 0,
           c.holder == Holder::StartedAfterTheFile};
    if (c.viaSymlink) {
        // The link lies in the lock folder and is removed with it.
        const std::string link = m_lockDir + "/sensor-link";
        std::filesystem::create_symlink(m_pty->SlavePath(), link);
        m_map.Assign(kPort, link);
    }
    ASSERT_EQ(Open(), c.opens ? TRUE : FALSE);
    if (!c.opens) {
        EXPECT_EQ(m_port->LastOpenFailure(), OpenFailure::Busy);
        EXPECT_EQ(m_port->LastOpenErrno(), EBUSY);
        // Theirs stays as it was; none of ours is left.
        EXPECT_EQ(std::filesystem::exists(lockFile), named != 0);
        // A refused open must not touch the other program's file, so its text is compared as well.
        if (named != 0) {
            EXPECT_EQ(ReadFile(lockFile), LockText(named));
        }
        return;
    }
    // A stale file is taken over: it now holds our PID in place of the old one.
    EXPECT_EQ(ReadFile(lockFile), LockText(::getpid()));
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(CloseAndWait());
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    // Opened again and ended by the destructor: gone as well.
    ASSERT_EQ(Open(), TRUE);
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    // No monitor was started this time, so the destructor alone has to remove the file.
    m_port.reset();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LockFileTest,
    ::testing::Values(LockCase{"Nobody", Holder::None, false, true},
                      LockCase{"NobodyThroughASymlink", Holder::None, true, true},
                      LockCase{"LiveProcess", Holder::LiveProcess, false, false},
                      LockCase{"DeadProcess", Holder::DeadProcess, false, true},
                      LockCase{"ZombieProcess", Holder::Zombie, false, true},
                      LockCase{"ProcessStartedAfterTheFile", Holder::StartedAfterTheFile, false,
                               true},
                      LockCase{"FlockHolder", Holder::Flock, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, WithoutALockFolderThePortOpensAndTheTraceSaysSoOnce) {
    m_port->SetLockDirectory(m_lockDir + "/missing");
    ASSERT_EQ(Open(), TRUE);
    // Without a lock folder the re-open works like the first one, but the notice is not repeated.
    ASSERT_EQ(Open(), TRUE);
    int said = 0;
    for (const auto& line : m_trace.Lines()) {
        // rfind with position 0 matches at the start of the line only, so this is a prefix test.
        said += line.rfind("No lock file in " + m_lockDir + "/missing", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
}

TEST_F(SerialPortTest, ConfiguresTheLineAndGivesTheOldSettingsBackOnClose) {
    termios before{};
    // On Linux the calls on the master read and set the line settings of the slave, so the test
    // can prepare them and look at them without a second slave descriptor.
    ASSERT_EQ(::tcgetattr(Master(), &before), 0);
    before.c_lflag |= ICANON | ECHO;  // something the engine will change
    ASSERT_EQ(::tcsetattr(Master(), TCSANOW, &before), 0);

    // A pseudo-terminal always keeps 8 bits without parity, so character size
    // and parity are checked on the termios record in LineSettingsTest.
    struct Row {
        UINT baud;
        char parity;
        UINT data;
        UINT stop;
        speed_t speed;
        bool twoStops;
    };
    // The port is re-opened for each row with no close in between. If a re-open took the previous
    // row's raw settings for the old ones, the check at the end would not find ICANON and ECHO
    // again. The 'e' shows that lower case is accepted here too.
    for (const Row& r : {Row{9600, 'N', 8, 1, B9600, false}, Row{57600, 'e', 7, 2, B57600, true},
                         Row{19200, 'O', 8, 1, B19200, false}}) {
        ASSERT_EQ(Open(kPort, r.baud, r.parity, r.data, r.stop), TRUE);
        termios now{};
        ASSERT_EQ(::tcgetattr(m_port->m_hComm.load(), &now), 0);
        EXPECT_EQ(::cfgetospeed(&now), r.speed);
        EXPECT_EQ((now.c_cflag & CSTOPB) != 0, r.twoStops);
        EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(now.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(now.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    }
    EXPECT_TRUE(m_owner.reports.empty());
    // A close request is carried out by the monitor thread, so one has to run before CloseAndWait.
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(CloseAndWait());
    termios after{};
    ASSERT_EQ(::tcgetattr(Master(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// The terminal calls as the system makes them, but the output queue reports bytes still
// waiting for its first `drainsAfter` looks (-1: always); looks and settings logged in order.
class CSlowQueueTermOps : public CSystemTermOps {
public:
    int drainsAfter = 0;
    std::vector<std::string> log;

    int SetAttr(int fd, const termios* t) override {
        log.emplace_back("SetAttr");
        return CSystemTermOps::SetAttr(fd, t);
    }
    int Ioctl(int fd, unsigned long request, int* arg) override {
        // Just the question for the output queue is answered here; the other requests go to the
        // system and are not logged.
        if (request != TIOCOUTQ) {
            return CSystemTermOps::Ioctl(fd, request, arg);
        }
        log.emplace_back("OUTQ");
        // Counted before the comparison: with drainsAfter 3, looks 1 to 3 report bytes waiting and
        // look 4 reports none; with 0 the first look already finds the queue empty.
        ++m_looks;
        *arg = drainsAfter < 0 || m_looks <= drainsAfter ? 3 : 0;
        return 0;
    }

private:
    int m_looks = 0;
};

struct DrainCase {
    const char* name;
    int drainsAfter;
};

class CloseDrainTest : public SerialPortTest, public ::testing::WithParamInterface<DrainCase> {};

// The last command must leave at the line's speed before the saved settings (perhaps
// another speed) come back; a queue that never empties must not hold the close.
TEST_P(CloseDrainTest, TheSavedSettingsComeBackOnceTheOutputQueueIsEmptyOrTheWaitIsOver) {
    CSlowQueueTermOps ops;
    ops.drainsAfter = GetParam().drainsAfter;
    m_port->SetTermOps(&ops);
    ASSERT_EQ(Open(kPort, 57600), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    m_port->QueueWrite("\xF0\xC1\xB1", 3);
    ASSERT_TRUE(CloseAndWait());
    m_port.reset();  // the thread has ended: the log is complete
    // Cuts off what OpenPort logged, since its own SetAttr calls would be mistaken for the
    // restored settings.
    const auto firstLook = std::find(ops.log.begin(), ops.log.end(), "OUTQ");
    ASSERT_NE(firstLook, ops.log.end()) << "the close never looked at the output queue";
    const std::vector<std::string> tail(firstLook, ops.log.end());
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail.back(), "SetAttr");  // the saved settings, last
    const auto looks = static_cast<int>(std::count(tail.begin(), tail.end(), "OUTQ"));
    // The last entry is the SetAttr and the others are looks, so the settings were not touched
    // while bytes were still waiting.
    EXPECT_EQ(looks, static_cast<int>(tail.size()) - 1);
    if (GetParam().drainsAfter >= 0) {
        EXPECT_EQ(looks, GetParam().drainsAfter + 1);  // until it said empty, and no longer
    } else {
        EXPECT_GE(looks, 2);  // waited, then gave up
    }
}

INSTANTIATE_TEST_SUITE_P(Queues, CloseDrainTest,
                         ::testing::Values(DrainCase{"AlreadyEmpty", 0},
                                           DrainCase{"EmptyAfterThreeLooks", 3},
                                           DrainCase{"NeverEmpty", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// One configuration run of OpenPort: which step fails, how it is reported and which terminal calls
// are made up to the end.
struct StepCase {
    const char* name;
    const char* call;  // the failing call as the report names it, or "" for none
    std::string failOp;
    int failCall;
    UINT baud;
    char parity;
    DWORD mask;
    // The error the report must name. The replaced calls return it when failCall picks one; with
    // failCall 0 it comes from the port's own check, as EINVAL does for a refused mask, parity or
    // rate.
    int error;
    std::vector<std::string> calls;  // terminal calls made by OpenPort, in order
};

class ConfigStepTest : public SerialPortTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ConfigStepTest, TheFirstFailingStepIsReportedOnceAndTheRestSkipped) {
    const StepCase& c = GetParam();
    CFaultyTermOps ops;
    ops.failOp = c.failOp;
    ops.failCall = c.failCall;
    ops.failErrno = c.error;
    m_port->SetTermOps(&ops);
    EXPECT_EQ(Open(kPort, c.baud, c.parity, 8, 1, c.mask), TRUE);
    EXPECT_TRUE(m_port->IsOpen());  // a configuration failure leaves the port open
    // No monitor has been started, so the log holds OpenPort's calls and nothing else. An extra
    // entry would mean that a step after the failed one was still tried.
    EXPECT_EQ(ops.log, c.calls);
    if (*c.call == '\0') {
        EXPECT_TRUE(m_owner.reports.empty());
    } else {
        // A later step that also reported would make this 2.
        ASSERT_EQ(m_owner.reports.size(), 1u);
        EXPECT_EQ(m_owner.reports[0], FormatCommReport(c.call, std::strerror(c.error), kPort));
        EXPECT_NE(m_owner.reports[0].find(std::string("Port: ") + std::to_string(kPort) + "\n"),
                  std::string::npos);
    }
    m_port.reset();  // before ops goes
}

// How an opening begins: the old settings are read, the device is made exclusive and the line is
// made raw. These count for failCall, so the first SetAttr is the raw setting, the second the
// time-outs and the third the line state; the second GetAttr is the one for the line state.
const std::vector<std::string> kOpen{"GetAttr", "Ioctl:EXCL", "SetAttr"};
std::vector<std::string> Calls(std::initializer_list<const char*> more) {
    std::vector<std::string> all = kOpen;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Each list ends with Flush, so the queues are flushed after a failed step too. A refused mask
// fails without a terminal call of its own: its list is the same as for the time-outs. The rate
// 12345 is refused between GetAttr and the third SetAttr, so the line keeps its raw settings.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConfigStepTest,
    ::testing::Values(StepCase{"AllSucceed", "", "", 0, 9600, 'N', kMask, 0,
                               Calls({"SetAttr", "GetAttr", "SetAttr", "Ioctl:MBIS", "Flush"})},
                      StepCase{"Timeouts", "SetCommTimeouts()", "SetAttr", 2, 9600, 'N', kMask, EIO,
                               Calls({"SetAttr", "Flush"})},
                      StepCase{"Mask", "SetCommMask()", "", 0, 9600, 'N', 0x8000, EINVAL,
                               Calls({"SetAttr", "Flush"})},
                      StepCase{"GetState", "GetCommState()", "GetAttr", 2, 9600, 'N', kMask, EIO,
                               Calls({"SetAttr", "GetAttr", "Flush"})},
                      StepCase{"BadText", "BuildCommDCB()", "", 0, 9600, 'X', kMask, EINVAL,
                               Calls({"SetAttr", "GetAttr", "Flush"})},
                      StepCase{"SetState", "SetCommState()", "SetAttr", 3, 9600, 'N', kMask, EIO,
                               Calls({"SetAttr", "GetAttr", "SetAttr", "Flush"})},
                      StepCase{"RateRejected", "SetCommState()", "", 0, 12345, 'N', kMask, EINVAL,
                               Calls({"SetAttr", "GetAttr", "Flush"})},
                      StepCase{"RtsFails", "SetCommState()", "Ioctl:MBIS", 1, 9600, 'N', kMask, EIO,
                               Calls({"SetAttr", "GetAttr", "SetAttr", "Ioctl:MBIS", "Flush"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, ALineThatCannotBeMadeRawIsNotOpened) {
    CFaultyTermOps ops;
    ops.failOp = "SetAttr";
    // The first SetAttr makes the line raw. Unlike the later steps, its failure fails the whole
    // opening.
    ops.failCall = 1;
    ops.failErrno = EIO;
    m_port->SetTermOps(&ops);
    EXPECT_EQ(Open(), FALSE);
    EXPECT_FALSE(m_port->IsOpen());
    EXPECT_EQ(m_port->LastOpenErrno(), EIO);
    // The exclusive mode must be given back, or the device would stay barred to others after a
    // failed opening.
    EXPECT_EQ(ops.log,
              (std::vector<std::string>{"GetAttr", "Ioctl:EXCL", "SetAttr", "Ioctl:NXCL"}));
    // The owner learns of this failure from the return value, not from a report.
    EXPECT_TRUE(m_owner.reports.empty());
    m_port.reset();
}

// A configuration step that fails after the line was made raw.
struct RawCase {
    const char* name;
    std::string failOp;
    int failCall;
    char parity;
    bool reads;  // the mask was taken before the failing step
};

class RawLineTest : public SerialPortTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawLineTest, AFailedStepLeavesTheLineRaw) {
    const RawCase& c = GetParam();
    // What a previous program may leave: lines, echo, CR made LF, reads that return 0.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(Master(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cc[VMIN] = 0;
    cooked.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(Master(), TCSANOW, &cooked), 0);
    CFaultyTermOps ops;
    ops.failOp = c.failOp;
    ops.failCall = c.failCall;
    m_port->SetTermOps(&ops);
    // The opening succeeds with one report, although the line state was never set.
    ASSERT_EQ(Open(kPort, 9600, c.parity), TRUE);
    EXPECT_EQ(m_owner.reports.size(), 1u);
    termios now{};
    ASSERT_EQ(::tcgetattr(m_port->m_hComm.load(), &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    // With VMIN at 1 a read waits for at least one byte; at the 0 set above it would return 0 with
    // nothing waiting.
    EXPECT_EQ(now.c_cc[VMIN], 1);
    if (c.reads) {
        ASSERT_EQ(m_port->StartMonitor(), TRUE);
        // The carriage return would arrive as a newline under ICRNL, and under ICANON the bytes
        // would be held back until a line ended.
        ASSERT_TRUE(Send({'a', '\r', 'b'}));
        ASSERT_TRUE(ServeBytes(3));
        EXPECT_EQ(m_owner.Bytes(), (Bytes{'a', '\r', 'b'}));
        ASSERT_TRUE(CloseAndWait());
        EXPECT_EQ(m_owner.Count(WM_PORT_LOST), 0u);
        EXPECT_EQ(m_owner.reports.size(), 1u);
    }
    m_port.reset();  // before ops goes
}

// The time-outs come before the mask, so when they fail no events are enabled and nothing is read.
// The other three fail after the mask was set, and the monitor reads as usual.
INSTANTIATE_TEST_SUITE_P(Steps, RawLineTest,
                         ::testing::Values(RawCase{"Timeouts", "SetAttr", 2, 'N', false},
                                           RawCase{"GetState", "GetAttr", 2, 'N', true},
                                           RawCase{"BadText", "", 0, 'X', true},
                                           RawCase{"SetState", "SetAttr", 3, 'N', true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, AReadOfNothingOnALineThatWasNotHungUpIsNoLoss) {
    ASSERT_EQ(Open(), TRUE);
    // Another program sets the line so that read() gives 0 when nothing waits.
    termios line{};
    ASSERT_EQ(::tcgetattr(Master(), &line), 0);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    // Done after the opening, which sets VMIN to 1 and would undo it.
    ASSERT_EQ(::tcsetattr(Master(), TCSANOW, &line), 0);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({1, 2}));
    ASSERT_TRUE(ServeBytes(2));
    // A second round shows that the monitor is still at work after the first, when a further read
    // may have found nothing.
    ASSERT_TRUE(Send({3}));
    ASSERT_TRUE(ServeBytes(3));
    EXPECT_TRUE(m_port->IsOpen());
    EXPECT_TRUE(m_owner.reports.empty());
    EXPECT_EQ(m_owner.Count(WM_PORT_LOST), 0u);
}

// ---- stopping, re-opening, losing the device ----------------------------------

TEST_F(SerialPortTest, ReopenWhileTheMonitorIsInsideADeliveryDropsItsPendingWrite) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({0x55}));
    ASSERT_TRUE(m_owner.WaitForWakes(1));  // inside a delivery, which only we can finish
    m_port->QueueWrite("AAA", 3);
    ASSERT_EQ(Open(), TRUE);  // the handshake serves the delivery and ends
    // The byte in the delivery is handed over during the re-open, not dropped with the old thread.
    EXPECT_EQ(m_owner.Bytes(), (Bytes{0x55}));
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // If AAA had survived the re-open, it would be on the line before CCC.
    m_port->QueueWrite("CCC", 3);
    EXPECT_EQ(test::ReadUpTo(Master(), 3), (Bytes{'C', 'C', 'C'}));
    ASSERT_TRUE(Send({1, 2}));
    // Three, because the 0x55 from before the re-open still counts.
    ASSERT_TRUE(ServeBytes(3));
    EXPECT_EQ(m_owner.Bytes(), (Bytes{0x55, 1, 2}));
    const auto lines = m_trace.Lines();
    const std::string device = "Communicationport 3 is " + m_pty->SlavePath() + "\n";
    // The order matters as much as the lines: the first thread has ended before the second opening
    // names its device.
    const std::vector<std::string> expected{
        device,
        "Initialisation for communicationport 3 completed.\nUse Startmonitor to communicate.\n",
        "Thread started\n",
        "Thread ended\n",
        device,
        "Initialisation for communicationport 3 completed.\nUse Startmonitor to communicate.\n",
        "Thread started\n"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SerialPortTest, ACloseRequestBeforeStartMonitorEndsTheNextThreadAtOnce) {
    ASSERT_EQ(Open(), TRUE);
    // No thread is there to take the request, so it has to stay set until the next one starts.
    m_port->RequestClose();
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    EXPECT_TRUE(m_owner.ServeUntil([&] { return !m_port->IsOpen(); }));
    // An OpenPort in between clears the request.
    ASSERT_EQ(Open(), TRUE);
    m_port->RequestClose();
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // A byte that gets through shows that this thread did not stop at once like the one before.
    ASSERT_TRUE(Send({9}));
    EXPECT_TRUE(ServeBytes(1));
    EXPECT_TRUE(m_port->IsOpen());
}

TEST_F(SerialPortTest, HangUpMidStreamIsReportedOnceAndLeavesNothingBehind) {
    // Counted while the test still holds the master and before the port has made anything of its
    // own.
    const std::size_t fds = test::OpenFds();
    const std::size_t threads = test::Threads();
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    // The bytes are served before the hang-up, so the loss falls on a monitor that has already
    // been reading.
    ASSERT_TRUE(Send(Pattern(100)));
    ASSERT_TRUE(ServeBytes(100));
    m_pty->Hangup();
    ASSERT_TRUE(m_owner.ServeUntil([&] { return m_owner.Count(WM_PORT_LOST) >= 1; }));
    EXPECT_FALSE(m_port->IsOpen());         // already closed when the owner hears of it
    m_port->QueueWrite("\xF0\xC0\xB0", 3);  // an owner that checked just before: dropped, no stop
    m_port.reset();
    // Counted after the port is gone, so a second notice sent while it was ending would be seen.
    EXPECT_EQ(m_owner.Count(WM_PORT_LOST), 1u);
    ASSERT_EQ(m_owner.reports.size(), 1u);
    EXPECT_EQ(
        m_owner.reports[0].rfind("WARNING:  ReadFile() Failed with the following error: \n", 0),
        0u);
    // The error report comes first and the lost notice is the last message.
    EXPECT_EQ(m_owner.messages.back().message, WM_PORT_LOST);
    EXPECT_EQ(m_owner.messages.back().lParam, static_cast<LPARAM>(kPort));
    // The pty's master was ours and is closed too.
    EXPECT_EQ(test::OpenFds(), fds - 1);
    EXPECT_EQ(test::Threads(), threads);
}

TEST_F(SerialPortTest, HandshakeEndsWhileTheMonitorIsInsideAnErrorReport) {
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    m_pty->Hangup();
    ASSERT_TRUE(m_owner.WaitForWakes(1));  // the monitor waits in its "ReadFile()" report
    std::string error;
    // The first pseudo-terminal has lost its master and cannot be used again, so the port number
    // gets a new one before the re-open.
    auto other = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(other.has_value()) << error;
    m_map.Assign(kPort, other->SlavePath());
    EXPECT_EQ(Open(), TRUE);  // serves the report and the lost notice, then re-opens
    EXPECT_EQ(m_owner.reports.size(), 1u);
    EXPECT_EQ(m_owner.Count(WM_PORT_LOST), 1u);
    EXPECT_TRUE(m_port->IsOpen());
    m_port.reset();
}

TEST_F(SerialPortTest, DestroyingANeverOpenedPortOnlyTraces) {
    const std::size_t fds = test::OpenFds();
    m_port.reset();
    // The destructor traces this line even though there was no thread to end.
    EXPECT_EQ(m_trace.Lines(), std::vector<std::string>{"Thread ended\n"});
    EXPECT_EQ(test::OpenFds(), fds);
}

TEST_F(SerialPortTest, DestroyingARunningPortEndsItsThreadAndClosesEverything) {
    const std::size_t fds = test::OpenFds();
    const std::size_t threads = test::Threads();
    ASSERT_EQ(Open(), TRUE);
    ASSERT_EQ(m_port->StartMonitor(), TRUE);
    ASSERT_TRUE(Send({0x55}));
    ASSERT_TRUE(m_owner.WaitForWakes(1));  // destroyed while inside a delivery
    // The monitor waits for the owner and the destructor waits for the monitor, so the destructor
    // has to serve the delivery itself or neither would go on.
    m_port.reset();
    EXPECT_EQ(test::OpenFds(), fds);
    EXPECT_EQ(test::Threads(), threads);
}

// ---- preconditions -------------------------------------------------------------

struct DeathCase {
    const char* name;
    std::function<void(CSerialPort&, IPortOwner*)> call;
    // EXPECT_DEATH takes this as a regular expression and looks for it in what the child writes to
    // the error output; a text with brackets, for example, would need them escaped.
    const char* text;
};

class PreconditionDeathTest : public ::testing::TestWithParam<DeathCase> {};

// In the threadsafe style the child runs the test program anew up to this statement, instead of
// going on from a fork in the middle of the test.
TEST_P(PreconditionDeathTest, StopsWithTheExpressionText) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const DeathCase& c = GetParam();
    // Owner and port are made inside the statement, so they exist in the child that is to die and
    // not in the parent.
    EXPECT_DEATH(
        {
            CTestOwner owner;
            CSerialPort port;
            c.call(port, owner.Owner());
        },
        c.text);
}

// 0 and 17 lie just outside the valid range of 1 to 16. The last case writes on a port that was
// never opened, which stops the program, whereas a write after a lost device is dropped.
INSTANTIATE_TEST_SUITE_P(
    Assertions, PreconditionDeathTest,
    ::testing::Values(
        DeathCase{"PortZero",
                  [](CSerialPort& p, IPortOwner* o) { p.OpenPort(o, 0, 9600, 'N', 8, 1, 3, 512); },
                  "portnr > 0 && portnr < 17"},
        DeathCase{"Port17",
                  [](CSerialPort& p, IPortOwner* o) { p.OpenPort(o, 17, 9600, 'N', 8, 1, 3, 512); },
                  "portnr > 0 && portnr < 17"},
        DeathCase{
            "NoOwner",
            [](CSerialPort& p, IPortOwner*) { p.OpenPort(nullptr, 1, 9600, 'N', 8, 1, 3, 512); },
            "pPortOwner != NULL"},
        DeathCase{"WriteWhileClosed", [](CSerialPort& p, IPortOwner*) { p.QueueWrite("abc", 3); },
                  "m_hComm != 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
