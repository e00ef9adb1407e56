// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "tests/sensor/FrameKit.h"
#include "tests/support/PollIo.h"
#include "sensor/PseudoTerminal.h"
#include "sensor/SensorModel.h"
#include "sensor/SensorThread.h"

namespace vemora {
namespace {

using test::Bytes;
using test::DecodeFrames;
using test::OpenLine;
using test::SFrame;
using EEnd = CSensorModel::EEnd;

// Runs the sensor model on a pseudo-terminal and compares the bytes that come out of the line with
// the counters the model keeps. Most tests let CSensorThread run the model and open its slave path
// as a client would, then either write commands or let an autostarted batch run to its frame
// limit. For batches RunToEnd collects the whole output, and DecodeFrames turns it into readings
// that alternate between temperature and pulse, temperature first. The last test runs CSensorModel
// directly on a thread of its own, so that the test holds both ends of the line.
constexpr std::chrono::milliseconds kWait{test::kWaitMs};

// Runs a model to its own end and returns every byte it put on the line, read as it
// comes, since a long run does not fit into the line at once.
Bytes RunToEnd(const SSensorOptions& options, SSensorCounters* counters = nullptr) {
    CSensorThread sensor(options);
    // EXPECT and not ASSERT in this function: a fatal assertion returns without a value, which
    // does not compile in a function that returns bytes.
    EXPECT_TRUE(sensor.IsOk()) << sensor.Error();
    CUniqueFd line = OpenLine(sensor.SlavePath());
    EXPECT_TRUE(line.IsValid());
    Bytes bytes;
    // Bounds the loop, so that options without an end of their own make the check after it fail
    // instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 4 * kWait;
    while (!sensor.WaitFinished(std::chrono::milliseconds(0)) &&
           std::chrono::steady_clock::now() < deadline) {
        const Bytes chunk = test::ReadUpTo(line.Get(), 4096, 20);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    EXPECT_TRUE(sensor.WaitFinished(std::chrono::milliseconds(0))) << "the model never ended";
    const SSensorCounters c = sensor.Counters();
    if (counters != nullptr) {
        *counters = c;
    }
    // A frame is 5 bytes. A dropped byte shortens the stream and an extra one lengthens it, while
    // a garbled byte only changes its value and so has no term here. With 200 frames and every
    // byte lost this gives 1000 - 1000 + 0 = 0.
    const std::size_t expected = 5 * c.framesSent - c.droppedBytes + c.extraBytes;
    // The model can end after the last read of the loop, with bytes still on the line. The
    // comparison also keeps the unsigned subtraction from wrapping when more than the expected
    // bytes have come.
    if (bytes.size() < expected) {
        const Bytes rest = test::ReadUpTo(line.Get(), expected - bytes.size());
        bytes.insert(bytes.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(bytes.size(), expected);
    return bytes;
}

// Options for RunToEnd: the model starts without a command, sends unpaced and ends by itself after
// this many frames. The count is of single frames, so 6 means three temperatures and three pulses.
SSensorOptions Batch(std::uint64_t frames) {
    SSensorOptions o;
    o.frameRate = 0;
    o.autostart = true;
    o.count = frames;
    return o;
}

// ---- start and stop commands --------------------------------------------------------------

struct SCommandCase {
    // Also becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    std::string name;
    std::vector<Bytes> writes;  // each one write() on the line
    // Complete commands the model must have counted once all the writes are through, whatever
    // surrounds them.
    std::uint64_t starts;
    std::uint64_t stops;
    // The state after the last write. It also picks the second half of the test: true reads
    // frames, false looks for silence.
    bool streaming;
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SCommandCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorModelCommands : public ::testing::TestWithParam<SCommandCase> {};

TEST_P(SensorModelCommands, FollowsStartAndStopInAnyStream) {
    const SCommandCase& c = GetParam();
    SSensorOptions options;
    options.frameRate = 1000;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CUniqueFd line = OpenLine(sensor.SlavePath());
    ASSERT_TRUE(line.IsValid());

    // The number of bytes written tells the wait below when the model has taken in all of the
    // input, garbage after the last command included.
    std::uint64_t total = 0;
    for (const Bytes& chunk : c.writes) {
        ASSERT_TRUE(test::WriteAll(line.Get(), chunk));
        total += chunk.size();
    }
    // All three counts must hold in the same snapshot. For NearMissesOnly both command counts are
    // right from the beginning, so only the nine received bytes show that the input has been
    // looked at.
    ASSERT_TRUE(sensor.WaitUntil(
        [&](const SSensorCounters& n) {
            return n.bytesReceived == total && n.startCommands == c.starts &&
                   n.stopCommands == c.stops;
        },
        kWait))
        << "received " << sensor.Counters().bytesReceived << " of " << total;
    EXPECT_EQ(sensor.IsStreaming(), c.streaming);

    if (c.streaming) {
        // Ten bytes are two whole frames. With the default options they carry the temperature in
        // tenths, 36.5 as 365, and then a pulse of 72.
        const auto frames = DecodeFrames(test::ReadUpTo(line.Get(), 10));
        ASSERT_TRUE(frames.has_value());
        EXPECT_EQ(*frames, (std::vector<SFrame>{{true, 365}, {false, 72}}));
        return;
    }
    // One more byte through the model's loop; a sensor that still sent would show it here.
    ASSERT_TRUE(test::WriteAll(line.Get(), Bytes{0x00}));
    ASSERT_TRUE(sensor.WaitUntil(
        [&](const SSensorCounters& n) { return n.bytesReceived == total + 1; }, kWait));
    const std::uint64_t sent = sensor.Counters().framesSent;
    // Asks for one byte more than the counted frames hold, so that a surplus would show: after 2
    // frames it asks for 11 bytes and must get 10. A sensor that never started must yield none,
    // which DecodeFrames has to accept as an empty list.
    const Bytes bytes = test::ReadUpTo(line.Get(), 5 * sent + 1, 100);
    EXPECT_EQ(bytes.size(), 5 * sent) << "frames after the stop command";
    EXPECT_TRUE(DecodeFrames(bytes).has_value()) << "a frame cut short by the stop";
}

// GarbageLaden cuts commands at the ends of writes: F0 closes the first write and C0 B0 open the
// second, which makes the first start. The stop is split the same way before its B1. In F0 F0 C0
// B0 the second F0 must begin a command although the first one led nowhere, which makes the second
// start. NearMissesOnly pairs the middle byte of one command with the last byte of the other, and
// neither may count. StopWhileIdle shows that a stop is counted even when nothing is streaming.
INSTANTIATE_TEST_SUITE_P(
    Streams, SensorModelCommands,
    ::testing::Values(
        SCommandCase{"Start", {{0xF0, 0xC0, 0xB0}}, 1, 0, true},
        SCommandCase{"StartThenStop", {{0xF0, 0xC0, 0xB0}, {0xF0, 0xC1, 0xB1}}, 1, 1, false},
        SCommandCase{"StartByteByByte", {{0xF0}, {0xC0}, {0xB0}}, 1, 0, true},
        SCommandCase{
            "StopSplitAcrossWrites", {{0xF0, 0xC0, 0xB0, 0xF0}, {0xC1}, {0xB1}}, 1, 1, false},
        SCommandCase{"GarbageLaden",
                     {{0x00, 0xFF, 0xF0},
                      {0xC0, 0xB0, 0x0D, 0x0A},
                      {0x7F, 0xF0, 0xC1},
                      {0xB1, 0x13, 0x11, 0xF0, 0xF0, 0xC0, 0xB0, 0x03}},
                     2,
                     1,
                     true},
        SCommandCase{"NearMissesOnly",
                     {{0xF0, 0xC0, 0xB1, 0xF0, 0xC1, 0xB0, 0xFC, 0xC0, 0x01}},
                     0,
                     0,
                     false},
        SCommandCase{"StopWhileIdle", {{0xF0, 0xC1, 0xB1}}, 0, 1, false}),
    [](const auto& info) { return info.param.name; });

// ---- readings -----------------------------------------------------------------------------

struct SReadingCase {
    std::string name;
    double temperature;
    double pulse;
    // What the frame must carry: the temperature in tenths, rounded to a whole number. The pulse
    // next to it is rounded to whole beats.
    std::uint16_t tenths;
    std::uint16_t beats;
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SReadingCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorModelReadings : public ::testing::TestWithParam<SReadingCase> {};

TEST_P(SensorModelReadings, FramesCarryTheConfiguredValues) {
    const SReadingCase& c = GetParam();
    SSensorOptions options = Batch(6);
    options.temperature = c.temperature;
    options.pulse = c.pulse;
    SSensorCounters counters;
    const auto frames = DecodeFrames(RunToEnd(options, &counters));
    ASSERT_TRUE(frames.has_value());
    const SFrame t{true, c.tenths};
    const SFrame p{false, c.beats};
    EXPECT_EQ(*frames, (std::vector<SFrame>{t, p, t, p, t, p}));
    EXPECT_EQ(counters.temperatureFrames, 3u);
    EXPECT_EQ(counters.pulseFrames, 3u);
}

// Largest fills the 16 bits of both readings, as 6553.5 is 65535 tenths. Rounded goes both ways:
// 37.04 is 370.4 tenths and becomes 370, while 30.6 becomes 31. In HighByteUsed 419 and 300 are
// both above 255, so a reading that kept only its low byte would fail.
INSTANTIATE_TEST_SUITE_P(Values, SensorModelReadings,
                         ::testing::Values(SReadingCase{"Typical", 36.5, 72, 365, 72},
                                           SReadingCase{"Zero", 0, 0, 0, 0},
                                           SReadingCase{"Largest", 6553.5, 65535, 65535, 65535},
                                           SReadingCase{"Rounded", 37.04, 30.6, 370, 31},
                                           SReadingCase{"HighByteUsed", 41.9, 300, 419, 300}),
                         [](const auto& info) { return info.param.name; });

TEST(SensorModel, AlarmExcursionsComeAtTheirCadence) {
    struct Case {
        std::uint64_t every;
        std::vector<std::uint16_t> pulses;
    };
    const std::uint16_t fast = CSensorSignal::kTooFastPulse;
    const std::uint16_t slow = CSensorSignal::kTooSlowPulse;
    // The cadence counts pulse frames, not all frames, and 8 frames hold 4 pulses. Every 2nd pulse
    // therefore changes numbers 2 and 4, first too fast and then too slow, with 72 between them.
    // Every 3rd changes only number 3, which is the fast one.
    for (const Case& c : {Case{1, {fast, slow, fast, slow}}, Case{2, {72, fast, 72, slow}},
                          Case{3, {72, 72, fast, 72}}}) {
        SCOPED_TRACE(c.every);
        SSensorOptions options = Batch(8);
        options.alarmEvery = c.every;
        const auto frames = DecodeFrames(RunToEnd(options));
        ASSERT_TRUE(frames.has_value());
        std::vector<std::uint16_t> pulses;
        for (const SFrame& f : *frames) {
            if (f.temperature) {
                // An excursion changes the pulse only; the temperature keeps its configured value.
                EXPECT_EQ(f.reading, 365);
            } else {
                pulses.push_back(f.reading);
            }
        }
        EXPECT_EQ(pulses, c.pulses);
    }
}

TEST(SensorModel, DriftWandersNearTheBase) {
    SSensorOptions options = Batch(400);
    options.drift = 2;
    const auto frames = DecodeFrames(RunToEnd(options));
    ASSERT_TRUE(frames.has_value());
    // Starting at the opposite ends of the range lets the first temperature replace both values.
    std::uint16_t low = 0xFFFF;
    std::uint16_t high = 0;
    for (const SFrame& f : *frames) {
        const int base = f.temperature ? 365 : 72;
        // The margin is in the units of the frame, so 30 allows 3.0 degrees for a temperature but
        // 30 beats for a pulse.
        EXPECT_NEAR(f.reading, base, 30);
        if (f.temperature) {
            low = std::min(low, f.reading);
            high = std::max(high, f.reading);
        }
    }
    // Needed beside the margin above, which a constant signal would pass as well.
    EXPECT_LT(low, high) << "the temperature never moved";
}

// More than the line holds at once: the model must wait for room and lose nothing.
TEST(SensorModel, UnpacedStreamFillsTheLineWithoutLoss) {
    constexpr std::uint64_t kFrames = 20000;  // 100 kB
    SSensorCounters counters;
    const auto frames = DecodeFrames(RunToEnd(Batch(kFrames), &counters));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), kFrames);
    EXPECT_EQ(counters.framesSent, kFrames);
}

// ---- seeds and faults ---------------------------------------------------------------------

SSensorOptions Noisy(std::uint64_t seed) {
    // 300 frames are 1500 bytes, so at 0.05 each kind of fault hits about 75 of them. That leaves
    // two different seeds practically no chance of giving the same stream.
    SSensorOptions options = Batch(300);
    options.seed = seed;
    options.drift = 3;
    options.alarmEvery = 5;
    options.garbageProbability = 0.05;
    options.dropProbability = 0.05;
    options.extraProbability = 0.05;
    return options;
}

TEST(SensorModel, SameSeedSameBytes) {
    const Bytes first = RunToEnd(Noisy(7));
    // Each run builds a new sensor, so equal streams mean that the random choices follow from the
    // seed and not from timing or an earlier run.
    EXPECT_EQ(RunToEnd(Noisy(7)), first);
    EXPECT_NE(RunToEnd(Noisy(8)), first);
}

// How many bytes a fault must hit: none, at least one but not every one, or every one. A
// probability between 0 and 1 allows no exact count.
enum class EHow { None, Some, All };

struct SFaultCase {
    std::string name;
    double garbage;
    double drop;
    double extra;
    EHow garbageBytes;
    EHow droppedBytes;
    EHow extraBytes;
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorModelFaults : public ::testing::TestWithParam<SFaultCase> {};

// The trace names the kind of fault, since the calls for all three kinds fail on the same lines.
void ExpectHow(std::uint64_t count, EHow how, std::uint64_t all, const char* what) {
    SCOPED_TRACE(what);
    switch (how) {
        case EHow::None:
            EXPECT_EQ(count, 0u);
            break;
        case EHow::Some:
            EXPECT_GT(count, 0u);
            EXPECT_LT(count, all);
            break;
        case EHow::All:
            EXPECT_EQ(count, all);
            break;
    }
}

TEST_P(SensorModelFaults, CountsMatchWhatTheLineCarries) {
    const SFaultCase& c = GetParam();
    constexpr std::uint64_t kFrames = 200;
    SSensorOptions options = Batch(kFrames);
    // Both runs share the seed and the default readings, which stay constant, so the faults are
    // all that differs between them. The clean run has to come before the probabilities are set.
    options.seed = 3;
    const Bytes clean = RunToEnd(options);
    options.garbageProbability = c.garbage;
    options.dropProbability = c.drop;
    options.extraProbability = c.extra;
    SSensorCounters n;
    const Bytes noisy = RunToEnd(options, &n);  // checks the length: 5 frames - dropped + extra

    const std::uint64_t all = 5 * kFrames;
    // A frame counts as sent even when every one of its bytes is lost.
    EXPECT_EQ(n.framesSent, kFrames);
    ExpectHow(n.garbageBytes, c.garbageBytes, all, "garbage");
    ExpectHow(n.droppedBytes, c.droppedBytes, all, "dropped");
    ExpectHow(n.extraBytes, c.extraBytes, all, "extra");
    // Garbling neither adds nor removes bytes, so the two streams can be compared place by place.
    // The size check comes first because the loop indexes both.
    if (c.garbageBytes == EHow::All) {
        ASSERT_EQ(noisy.size(), clean.size());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            ASSERT_NE(noisy[i], clean[i]) << "byte " << i << " came through unchanged";
        }
    }
    // Each clean byte is followed by its extra one, so clean byte i lands at 2 * i: byte 3 is
    // found at index 6. The values of the extra bytes are not checked.
    if (c.extraBytes == EHow::All) {
        ASSERT_EQ(noisy.size(), 2 * clean.size());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            ASSERT_EQ(noisy[2 * i], clean[i]) << "byte " << i;
        }
    }
}

// Probabilities of 0 and 1 give exact counts. At 0.1 about 100 of the 1000 bytes are hit, far from
// both limits that Some excludes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SensorModelFaults,
    ::testing::Values(SFaultCase{"NoFaults", 0, 0, 0, EHow::None, EHow::None, EHow::None},
                      SFaultCase{"SomeOfEach", 0.1, 0.1, 0.1, EHow::Some, EHow::Some, EHow::Some},
                      SFaultCase{"EveryByteGarbled", 1, 0, 0, EHow::All, EHow::None, EHow::None},
                      SFaultCase{"EveryByteLost", 0, 1, 0, EHow::None, EHow::All, EHow::None},
                      SFaultCase{"ExtraAfterEveryByte", 0, 0, 1, EHow::None, EHow::None,
                                 EHow::All}),
    [](const auto& info) { return info.param.name; });

// ---- ends ---------------------------------------------------------------------------------

TEST(SensorModel, CountLimitEndsTheModel) {
    SSensorCounters counters;
    const auto frames = DecodeFrames(RunToEnd(Batch(5), &counters));
    ASSERT_TRUE(frames.has_value());
    // An odd limit ends the run between a temperature and its pulse, so a model that sent only
    // whole pairs would fail.
    EXPECT_EQ(frames->size(), 5u);
    EXPECT_EQ(counters.framesSent, 5u);
}

// A hang-up discards what the client has not read, so the frames are counted, not read.
TEST(SensorModel, InjectedHangupEndsTheLineAfterItsFrames) {
    // Unpaced and paced sending must both reach the hang-up.
    for (const double rate : {0.0, 200.0}) {
        SCOPED_TRACE(rate);
        SSensorOptions options;
        options.frameRate = rate;
        options.hangupAfter = 3;
        CSensorThread sensor(options);
        ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
        CUniqueFd line = OpenLine(sensor.SlavePath());
        ASSERT_TRUE(line.IsValid());
        ASSERT_TRUE(test::WriteAll(line.Get(), test::kStartCommand));

        ASSERT_TRUE(sensor.WaitFinished(kWait));
        EXPECT_EQ(sensor.EndReason(), EEnd::HangupInjected);
        EXPECT_EQ(sensor.Counters().framesSent, 3u);
        test::ReadUpTo(line.Get(), 15);  // whatever is left before the end of the line
        // poll reports POLLHUP without being asked for it, and POLLIN may be set beside it, so the
        // test looks at the one bit.
        pollfd p{line.Get(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, test::kWaitMs), 1);
        EXPECT_NE(p.revents & POLLHUP, 0);
    }
}

// The model on a device (here a pty slave) whose far end goes away.
TEST(SensorModel, DeviceThatGoesAwayEndsTheModel) {
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(pty) << error;
    CUniqueFd device = OpenLine(pty->SlavePath());
    ASSERT_TRUE(device.IsValid());
    CUniqueFd stop(eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(stop.IsValid());

    SSensorOptions options;
    options.autostart = true;
    options.frameRate = 200;
    CSensorModel model(device.Get(), options);
    std::promise<EEnd> ended;
    std::future<EEnd> end = ended.get_future();
    // From here to the join no ASSERT may be used: it would return with the thread still joinable,
    // and destroying such a thread ends the whole program. The thread also works on locals of this
    // test by reference, so they must outlive it.
    std::thread runner([&] { ended.set_value(model.Run(stop.Get())); });
    // Readings reach the master, so the model is under way before the line goes.
    const auto frames = DecodeFrames(test::ReadUpTo(pty->MasterFd(), 10));
    pty->Hangup();

    const bool finished = end.wait_for(kWait) == std::future_status::ready;
    if (!finished) {
        // An eventfd takes an 8-byte integer. This wakes a model that missed the hang-up, so that
        // the join below returns and the failure can be reported.
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(stop.Get(), &one, sizeof one), 8);
    }
    runner.join();
    ASSERT_TRUE(finished) << "the model did not notice the hang-up";
    // LineHungUp sets the loss of the device apart from a stop through the event and from an
    // injected hang-up.
    EXPECT_EQ(end.get(), EEnd::LineHungUp);
    EXPECT_FALSE(model.Error().empty());
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), 2u);
}

}  // namespace
}  // namespace vemora
