// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "sensor/SensorThread.h"
#include "tests/sensor/FrameKit.h"
#include "tests/support/PollIo.h"

namespace vemora {
namespace {

using test::DecodeFrames;
using test::OpenLine;
using test::SFrame;

// Checks what CSensorThread adds around the model: refusing bad options, stopping on request,
// keeping the line open while clients come and go, sharing its counters with other threads,
// falling silent, and coming back on a new line behind a symbolic link. Each test builds its own
// sensor and checks IsOk before anything else, because construction is where options and link are
// accepted or refused. After that the tests follow the counters and states that the sensor
// reports, with kWait as the upper bound of a wait. The tests that need a link keep it in a
// scratch folder of their own.
constexpr std::chrono::milliseconds kWait{test::kWaitMs};

TEST(SensorThread, RefusesBadOptions) {
    struct Case {
        const char* name;
        // Changes one field of otherwise default options, so that the refusal can only come from
        // that field. The lambdas capture nothing, which lets them convert to a plain function
        // pointer.
        void (*spoil)(SSensorOptions&);
    };
    // 7000 degrees would be 70000 tenths, more than the 65535 a frame can carry. NaN needs a case
    // of its own because every ordered comparison with it is false, so a test for too low or too
    // high alone lets it through.
    const std::vector<Case> cases{
        {"negative rate", [](SSensorOptions& o) { o.frameRate = -1; }},
        {"temperature too high", [](SSensorOptions& o) { o.temperature = 7000; }},
        {"negative pulse", [](SSensorOptions& o) { o.pulse = -5; }},
        {"not a number", [](SSensorOptions& o) { o.drift = std::nan(""); }},
        {"probability above one", [](SSensorOptions& o) { o.dropProbability = 1.5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SSensorOptions options;
        c.spoil(options);
        CSensorThread sensor(options);
        EXPECT_FALSE(sensor.IsOk());
        EXPECT_FALSE(sensor.Error().empty());
        EXPECT_TRUE(sensor.SlavePath().empty());
        // A refused sensor never counts as finished, so callers have to look at IsOk before they
        // wait for an end.
        EXPECT_FALSE(sensor.WaitFinished(std::chrono::milliseconds(0)));
    }
}

// The next frame is 1000 s away: only the stop event can end the wait, and it must.
TEST(SensorThread, StopEndsASlowModelAtOnce) {
    SSensorOptions options;
    options.frameRate = 0.001;
    options.autostart = true;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    // After the first frame the model is in its long pause, which is the state that Stop has to
    // interrupt.
    ASSERT_TRUE(
        sensor.WaitUntil([](const SSensorCounters& c) { return c.framesSent == 1; }, kWait));
    sensor.Stop();
    // Read without a further wait: the end reason must be there as soon as Stop returns.
    EXPECT_EQ(sensor.EndReason(), CSensorModel::EEnd::Stopped);
    sensor.Stop();  // again: nothing left to do
    EXPECT_EQ(sensor.Counters().framesSent, 1u);
}

// A port that is closed and opened again finds the sensor still there and still streaming.
TEST(SensorThread, ClientsMayCloseAndReopenTheLine) {
    SSensorOptions options;
    options.frameRate = 500;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    {
        // Closed by the end of this block, which leaves the line without a client for a moment.
        CUniqueFd first = OpenLine(sensor.SlavePath());
        ASSERT_TRUE(first.IsValid());
        ASSERT_TRUE(test::WriteAll(first.Get(), test::kStartCommand));
        ASSERT_EQ(test::ReadUpTo(first.Get(), 5).size(), 5u);
    }
    CUniqueFd second = OpenLine(sensor.SlavePath());
    ASSERT_TRUE(second.IsValid());
    ::tcflush(second.Get(), TCIFLUSH);  // what piled up meanwhile
    // Taken after the reopening, so four more frames show that the sensor still sends. The start
    // count of 1 below shows that it needed no second command.
    const std::uint64_t before = sensor.Counters().framesSent;
    ASSERT_TRUE(sensor.WaitUntil(
        [&](const SSensorCounters& c) { return c.framesSent >= before + 4; }, kWait));
    EXPECT_FALSE(sensor.EndReason().has_value());
    EXPECT_EQ(sensor.Counters().startCommands, 1u);
    ASSERT_TRUE(test::WriteAll(second.Get(), test::kStopCommand));
    // The stop has to be counted before the state is read, or IsStreaming could still answer for
    // the time before it.
    ASSERT_TRUE(
        sensor.WaitUntil([](const SSensorCounters& c) { return c.stopCommands == 1; }, kWait));
    EXPECT_FALSE(sensor.IsStreaming());
}

// Another thread follows the counters while frames go out; the sanitizers watch.
TEST(SensorThread, CountersCanBeFollowedFromAnotherThread) {
    constexpr std::uint64_t kFrames = 2000;
    SSensorOptions options;
    options.frameRate = 0;
    options.autostart = true;
    options.count = kFrames;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CUniqueFd line = OpenLine(sensor.SlavePath());
    ASSERT_TRUE(line.IsValid());

    // Both variables are plain, not atomic: only the watcher touches them while it runs, and the
    // test reads them after the join.
    std::uint64_t seen = 0;
    bool monotonic = true;
    std::thread watcher([&] {
        while (seen < kFrames) {
            const std::uint64_t last = seen;
            // A wait that times out ends the watcher, so the join cannot hang; seen then stays
            // below kFrames and fails the check at the end.
            if (!sensor.WaitUntil([&](const SSensorCounters& c) { return c.framesSent > last; },
                                  kWait)) {
                return;
            }
            // Frames may go out between the wait and this read, so the watcher can skip numbers,
            // from 10 to 14 for example. It still ends at exactly 2000, where the model stops.
            seen = sensor.Counters().framesSent;
            monotonic = monotonic && seen > last;
        }
    });
    // Reading keeps room on the line for the model, as 2000 frames are 10000 bytes.
    const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 5 * kFrames));
    watcher.join();

    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), kFrames);
    EXPECT_EQ(seen, kFrames);
    EXPECT_TRUE(monotonic);
    ASSERT_TRUE(sensor.WaitFinished(kWait));
    EXPECT_EQ(sensor.EndReason(), CSensorModel::EEnd::CountReached);
    const SSensorCounters c = sensor.Counters();
    EXPECT_EQ(c.temperatureFrames, kFrames / 2);
    EXPECT_EQ(c.pulseFrames, kFrames / 2);
}

// A private folder for links, removed with everything in it.
class CScratchFolder {
public:
    CScratchFolder() {
        // mkdtemp replaces the six X in place, so it needs a writable string. The path is stored
        // only when the folder was made.
        std::string pattern = (std::filesystem::temp_directory_path() / "vemora-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~CScratchFolder() {
        // The error_code form reports a failure without throwing, which a destructor must not do.
        // remove_all deletes a link itself and leaves its target alone.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Gives an empty string when the link is missing or is not a link, so that a comparison fails
// instead of an exception ending the test.
std::string LinkTarget(const std::string& link) {
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
}

// Hangs up on time, is gone for a while, then serves a new line that the link names and
// that waits for its own start command, as a sensor plugged in again does.
TEST(SensorThread, HangsUpOnTimeAndComesBackWhereTheLinkPoints) {
    // Declared before the sensor and so destroyed after it: the folder still exists while the
    // sensor shuts down.
    const CScratchFolder folder;
    SSensorOptions options;
    options.frameRate = 50;
    options.hangupAfterSeconds = 0.3;
    options.comeBackAfter = 0.3;
    options.link = folder / "sensor";
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    const std::string first = sensor.SlavePath();
    EXPECT_EQ(LinkTarget(options.link), first);

    CUniqueFd line = OpenLine(options.link);
    ASSERT_TRUE(line.IsValid());
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
    ASSERT_EQ(test::ReadUpTo(line.Get(), 5).size(), 5u);
    // The hang-up: the line ends for whoever has it open.
    ASSERT_TRUE(test::DrainUntilHangup(line.Get()));
    // The old descriptor stays tied to the line that ended, so the client has to open the link
    // again to reach the new one.
    line.Reset();

    ASSERT_TRUE(sensor.WaitForComebacks(1, kWait));
    // Not compared with the first path, since the system may give the same pseudo-terminal number
    // out again.
    const std::string second = sensor.SlavePath();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(LinkTarget(options.link), second);
    EXPECT_FALSE(sensor.EndReason().has_value());
    EXPECT_FALSE(sensor.IsStreaming());

    line = OpenLine(options.link);
    ASSERT_TRUE(line.IsValid());
    ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
    const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 10));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), 2u);
    // The counters go on across the comeback: one start on the first line and one on the second.
    EXPECT_EQ(sensor.Counters().startCommands, 2u);

    sensor.Stop();
    // symlink_status looks at the link and not at its target, so a link left dangling would still
    // be found here.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(options.link)));
}

// Quiet after the given time of a test; back by itself after silenceFor, or on a start.
TEST(SensorThread, FallsSilentDuringATest) {
    for (const double silenceFor : {0.0, 0.3}) {
        SCOPED_TRACE(silenceFor);
        SSensorOptions options;
        options.frameRate = 100;
        options.silenceAfter = 0.2;
        options.silenceFor = silenceFor;
        CSensorThread sensor(options);
        ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
        CUniqueFd line = OpenLine(sensor.SlavePath());
        ASSERT_TRUE(line.IsValid());
        ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
        ASSERT_TRUE(
            sensor.WaitUntil([&](const SSensorCounters&) { return sensor.IsSilent(); }, kWait));
        const std::uint64_t sent = sensor.Counters().framesSent;
        EXPECT_GT(sent, 0u);
        // Takes exactly what was sent before the silence, so that the frames read further down
        // start at a frame boundary.
        EXPECT_EQ(test::ReadUpTo(line.Get(), 5 * sent).size(), 5 * sent);
        if (silenceFor == 0.0) {
            EXPECT_TRUE(test::ReadUpTo(line.Get(), 1, 300).empty());
            // Silence is not a stop: the sensor still counts as streaming while it sends nothing.
            EXPECT_TRUE(sensor.IsStreaming());
            ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));
        }
        // With 0.3 nothing has been written since the silence began, so these frames show that the
        // sensor resumed by itself.
        const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 10));
        ASSERT_TRUE(frames.has_value());
        EXPECT_EQ(frames->size(), 2u);
        EXPECT_FALSE(sensor.IsSilent());
    }
}

// --link never replaces a file that is not a link.
TEST(SensorThread, LinkRefusesToReplaceAFile) {
    const CScratchFolder folder;
    const std::string file = folder / "notes";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the sensor looks at the path.
    std::ofstream(file) << "keep";
    SSensorOptions options;
    options.link = file;
    CSensorThread sensor(options);
    EXPECT_FALSE(sensor.IsOk());
    EXPECT_NE(sensor.Error().find("not a symbolic link"), std::string::npos) << sensor.Error();
    std::ifstream in(file);
    std::string text;
    in >> text;
    // The old text shows that the file was neither replaced nor emptied.
    EXPECT_EQ(text, "keep");
}

}  // namespace
}  // namespace vemora
