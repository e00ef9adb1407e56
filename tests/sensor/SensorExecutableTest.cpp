// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "sensor/PseudoTerminal.h"
#include "tests/sensor/FrameKit.h"
#include "tests/support/PollIo.h"

namespace vemora {
namespace {

using test::Bytes;
using test::DecodeFrames;
using test::OpenLine;
using test::SFrame;

// vemora-sensor as a child process with its output on pipes; killed if still there at the end.
class CSensorProcess {
public:
    struct SOutcome {
        int status = -1;  // exit status; -1 when it had to be killed
        std::string out;
        std::string err;
    };

    // Starts the program with its stdout and stderr on two pipes. The parent keeps the read ends
    // in m_out and m_err, from which FirstLine() and Finish() read.
    explicit CSensorProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // O_CLOEXEC keeps the pipe descriptors themselves out of the new program. The copies made
        // by dup2 do not inherit the flag, so just stdout and stderr survive the exec.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2";
            return;
        }
        m_out.Reset(out[0]);
        m_err.Reset(err[0]);
        // The parent's write ends close when the constructor returns. If they stayed open,
        // Finish() would not see the end of the output after the child exits.
        CUniqueFd outWrite(out[1]);
        CUniqueFd errWrite(err[1]);
        std::vector<std::string> all{VEMORA_SENSOR_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of all, so that vector must not change from here on.
        // The array is built before the fork because allocating memory is not async-signal-safe.
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        m_pid = ::fork();
        // If execv fails, the child leaves with 127, a status none of the tests expects, and _exit
        // skips the exit handlers and stream buffers copied from the parent.
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::dup2(outWrite.Get(), STDOUT_FILENO);
            ::dup2(errWrite.Get(), STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        EXPECT_GT(m_pid, 0) << "fork";
    }

    // Covers tests that leave early through an ASSERT: the child is killed and then reaped, so no
    // zombie stays. After Finish() m_pid is -1 and nothing is done.
    ~CSensorProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // A copy would kill and reap the same process a second time.
    CSensorProcess(const CSensorProcess&) = delete;
    CSensorProcess& operator=(const CSensorProcess&) = delete;

    // The first line on stdout, without its newline; nothing if none came in time.
    std::optional<std::string> FirstLine() {
        std::string line;
        for (;;) {
            // Reads a single byte at a time so that nothing after the newline is taken. A second
            // call can then return the next line, and Finish() gets whatever follows.
            const Bytes b = test::ReadUpTo(m_out.Get(), 1);
            if (b.empty()) {
                return std::nullopt;
            }
            if (b[0] == '\n') {
                return line;
            }
            line.push_back(static_cast<char>(b[0]));
        }
    }

    void Signal(int sig) { ::kill(m_pid, sig); }

    // Collects the rest of the output until the process closes it, then its exit status.
    SOutcome Finish() {
        SOutcome outcome;
        // One deadline covers the whole collection. Each poll gets only the time left, so a child
        // that keeps printing cannot extend the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kWaitMs);
        // Both pipes are polled together. Reading one to its end first could leave the child
        // blocked on the other once that pipe is full. The sinks below use the same index as these
        // entries.
        std::array<pollfd, 2> fds{{{m_out.Get(), POLLIN, 0}, {m_err.Get(), POLLIN, 0}}};
        std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
        int open = 2;
        while (open > 0) {
            // A timeout or a poll error ends the loop with open still above zero, which leads to
            // the kill below.
            if (::poll(fds.data(), fds.size(), test::MsLeft(deadline)) <= 0) {
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                char buf[512];
                // A hang-up also sets revents, so output still in the pipe is read first. Only
                // then does read return 0, which marks this pipe as finished.
                const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(got));
                } else {
                    fds[i].fd = -1;  // poll skips it from now on
                    --open;
                }
            }
        }
        if (open > 0) {
            ::kill(m_pid, SIGKILL);  // it hung: the test fails on the status
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // The pid has been reaped and the system may give it to another process, so the destructor
        // must not signal it.
        m_pid = -1;
        // The status also stays -1 when the child died of a signal by itself, since WIFEXITED is
        // false then.
        if (open == 0 && WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        }
        return outcome;
    }

private:
    pid_t m_pid = -1;
    CUniqueFd m_out;
    CUniqueFd m_err;
};

// ---- arguments ----------------------------------------------------------------------------

struct SBadCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SBadCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorExecutableBadArguments : public ::testing::TestWithParam<SBadCase> {};

TEST_P(SensorExecutableBadArguments, ExitTwoWithAMessage) {
    CSensorProcess sensor(GetParam().args);
    const auto outcome = sensor.Finish();
    // Status 2 means bad arguments; a device that cannot be served gives 1 in a later test.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    // The message must come directly after the program name, which is stricter than the search for
    // a part in the parser's own tests.
    EXPECT_NE(outcome.err.find("vemora-sensor: " + GetParam().message), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SensorExecutableBadArguments,
    ::testing::Values(SBadCase{"Unknown", {"--bogus"}, "unknown option '--bogus'"},
                      SBadCase{"NotANumber", {"--rate", "x"}, "--rate x: not a valid value"},
                      SBadCase{"MissingValue", {"--count"}, "--count needs a value"},
                      SBadCase{"OutOfRange", {"--garbage", "2"}, "fault probabilities"},
                      SBadCase{"BaudWithoutDevice", {"--baud", "9600"}, "--baud applies only"}),
    [](const auto& info) { return info.param.name; });

TEST(SensorExecutable, HelpAndVersionGoToStdout) {
    struct Case {
        const char* arg;
        const char* text;
    };
    for (const Case c :
         {Case{"--help", "Usage: vemora-sensor"}, Case{"--version", "vemora-sensor "}}) {
        SCOPED_TRACE(c.arg);
        CSensorProcess sensor({c.arg});
        const auto outcome = sensor.Finish();
        EXPECT_EQ(outcome.status, 0);
        // Searching backwards from position 0 can match only there, so this is a test for how the
        // output starts.
        EXPECT_EQ(outcome.out.rfind(c.text, 0), 0u) << outcome.out;
        EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    }
}

TEST(SensorExecutable, DeviceThatCannotServeIsAFailure) {
    struct Case {
        const char* device;
        const char* message;
    };
    // The first device fails at opening. The second can be opened but is no terminal, so it must
    // be refused by a separate check.
    for (const Case c : {Case{"/nonexistent/ttyX", "/nonexistent/ttyX: No such file"},
                         Case{"/dev/null", "/dev/null: not a serial line"}}) {
        SCOPED_TRACE(c.device);
        CSensorProcess sensor({"--device", c.device});
        const auto outcome = sensor.Finish();
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

// ---- serving a line -----------------------------------------------------------------------

class SensorExecutableSignals : public ::testing::TestWithParam<int> {};

TEST_P(SensorExecutableSignals, PrintsTheLineStreamsOnStartAndEndsOnSignal) {
    CSensorProcess sensor({"--rate", "100"});
    const auto path = sensor.FirstLine();
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->rfind("/dev/pts/", 0), 0u) << *path;
    CUniqueFd line = OpenLine(*path);
    ASSERT_TRUE(line.IsValid()) << *path;

    // The 0x00 before the start command is noise that the program has to skip.
    ASSERT_TRUE(test::WriteAll(line.Get(), Bytes{0x00, 0xF0, 0xC0, 0xB0}));
    // Ten bytes are two frames of five, and DecodeFrames returns nothing for a length that is not
    // a multiple of five.
    const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 10));
    ASSERT_TRUE(frames.has_value());
    // The temperature travels in tenths of a degree: the default 36.5 is sent as 365, or 0x016D,
    // in the bytes FC C0 01 6D 2A. The last byte is the low byte of the sum of the first four,
    // 0x22A. The pulse of 72 is sent as it is.
    EXPECT_EQ(*frames, (std::vector<SFrame>{{true, 365}, {false, 72}}));
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStopCommand));

    sensor.Signal(GetParam());
    const auto outcome = sensor.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("commands seen"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, SensorExecutableSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

TEST(SensorExecutable, HangupAfterFramesEndsTheLineAndTheProgram) {
    CSensorProcess sensor({"--rate", "100", "--hangup-after", "2"});
    const auto path = sensor.FirstLine();
    ASSERT_TRUE(path.has_value());
    CUniqueFd line = OpenLine(*path);
    ASSERT_TRUE(line.IsValid());
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));

    // The frames come first, then the end of the line; the frames are not asserted, since a
    // hang-up discards anything not yet read.
    test::ReadUpTo(line.Get(), 11);
    // The read above asks for 11 bytes, one more than two frames hold, so the frames alone cannot
    // satisfy it. POLLHUP is reported without being asked for in the events.
    pollfd p{line.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    const auto outcome = sensor.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("2 frames sent"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("hung up"), std::string::npos) << outcome.err;
}

// Hung up on time and back on a new pseudo-terminal: its path is the next line, the link
// follows it, and the new line waits for its own start command. The link goes at the end.
TEST(SensorExecutable, ComesBackBehindTheLinkAfterAHangupInSeconds) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vemora-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/sensor";
    CSensorProcess sensor(
        {"--rate", "50", "--hangup-after", "0.3s", "--come-back-after", "0.2", "--link", link});
    const auto first = sensor.FirstLine();
    ASSERT_TRUE(first.has_value());
    // Opened through the link as soon as the path is printed, so the link must already be in place
    // by then.
    CUniqueFd line = OpenLine(link);
    ASSERT_TRUE(line.IsValid());
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
    ASSERT_TRUE(test::DrainUntilHangup(line.Get()));
    line.Reset();
    const auto second = sensor.FirstLine();
    ASSERT_TRUE(second.has_value());
    // readlink adds no terminator. The zeroed array and the size less one leave a zero after the
    // target, which the string built below depends on.
    std::array<char, 256> target{};
    ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0);
    EXPECT_EQ(std::string(target.data()), *second);
    line = OpenLine(link);
    ASSERT_TRUE(line.IsValid());
    // At 50 frames a second a frame is due after 20 ms, so a stream carried over from the old line
    // would show well within these 200 ms.
    EXPECT_TRUE(test::ReadUpTo(line.Get(), 1, 200).empty());  // idle until started
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
    const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 10));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), 2u);

    sensor.Signal(SIGTERM);
    const auto outcome = sensor.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("back in 0.2 s"), std::string::npos) << outcome.err;
    struct stat st {};
    // lstat looks at the link itself. With stat, a link left behind and pointing to a vanished
    // terminal would pass for a removed one. The rmdir after it also needs the folder to be empty.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
    ::rmdir(folder);
}

TEST(SensorExecutable, CountKeepsAPseudoTerminalOpenUntilASignal) {
    // With --autostart the frames come without a start command, so this test writes nothing to the
    // line.
    CSensorProcess sensor({"--rate", "0", "--autostart", "--count", "4"});
    const auto path = sensor.FirstLine();
    ASSERT_TRUE(path.has_value());
    CUniqueFd line = OpenLine(*path);
    ASSERT_TRUE(line.IsValid());
    const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 20));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), 4u);
    // Having sent its four frames, the program is still expected to wait on a pseudo-terminal, so
    // the signal is what ends it. On a device the count alone does, as the next test shows.
    sensor.Signal(SIGTERM);
    const auto outcome = sensor.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("4 frames sent"), std::string::npos) << outcome.err;
}

// A pty slave stands in for a serial device: the program speaks on it, we on the master.
TEST(SensorExecutable, ServesAnExistingDevice) {
    std::string error;
    // Declared before the sensor and so destroyed after it: the master stays open for as long as
    // the child may use the slave.
    auto pty = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(pty) << error;
    CSensorProcess sensor(
        {"--device", pty->SlavePath(), "--baud", "19200", "--rate", "0", "--count", "3"});
    // A given device is announced on stdout in the same way as a new pseudo-terminal. An optional
    // without a value compares unequal, so a missing line fails here too.
    ASSERT_EQ(sensor.FirstLine(), pty->SlavePath());
    ASSERT_TRUE(test::WriteAll(pty->MasterFd(), test::kStartCommand));

    const auto frames = DecodeFrames(test::ReadUpTo(pty->MasterFd(), 15));
    ASSERT_TRUE(frames.has_value());
    // Temperature and pulse alternate, beginning with temperature, so an odd count of three ends
    // on a second temperature frame.
    EXPECT_EQ(*frames, (std::vector<SFrame>{{true, 365}, {false, 72}, {true, 365}}));
    const auto outcome = sensor.Finish();  // the count ends it by itself
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("3 frames sent"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace vemora
