// SPDX-License-Identifier: MIT
// CHeadlessMonitor against the sensor model on a real pseudo-terminal, recording to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless/HeadlessMonitor.h"
#include "record/CsvRecorder.h"
#include "sensor/SensorThread.h"
#include "serial/EventFd.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;

// Runs a headless monitor against a simulated sensor and judges it by the CSV record it leaves,
// the status Run returns and the messages it reports. Where a test must act during the run, Run
// sits on a second thread while the test polls the record or the sensor's counters, signals m_stop
// and joins before it reads the status. Where the run must end by itself, Run is called directly.
// ReadRecord reads the whole file anew at each call, also while it is growing: a line not yet
// ended by '\r' becomes a row of one field.
std::vector<std::vector<std::string>> ReadRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.back() != '\r') {
            rows.push_back({"incomplete: " + line});
            continue;
        }
        line.pop_back();
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ',');) {
            fields.push_back(field);
        }
        // std::getline yields nothing after a trailing comma: "a,b," would give two fields. The
        // empty last one is added here so that the column count stays right.
        if (line.back() == ',') {
            fields.emplace_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

// Rows without exactly nine fields, such as a half-written last line, are passed over, so polling
// a growing file counts whole records only. The size test comes first because row[4] need not
// exist.
std::size_t Count(const std::vector<std::vector<std::string>>& rows, const std::string& kind) {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += row.size() == 9 && row[4] == kind ? 1 : 0;
    }
    return n;
}

// Each test gets a temporary directory of its own, which holds the record and also serves as the
// lock directory.
class HeadlessMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vemora-headless-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/record.csv";
        ASSERT_EQ(m_stop.Create(), 0);
    }
    void TearDown() override {
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }
    // A monitor recording into m_path and telling m_said, for the sensor model on COM1
    // (none when sensor is null: COM1 is whatever m_map says).
    CHeadlessMonitor& MakeMonitor(const CSensorThread* sensor) {
        if (sensor != nullptr) {
            m_map.Assign(1, sensor->SlavePath());
        }
        std::string error;
        // A fatal assertion needs a function that returns void; a failed open is therefore noted
        // here and the test goes on.
        EXPECT_TRUE(m_recorder.Open(m_path, &error)) << error;
        m_monitor = std::make_unique<CHeadlessMonitor>(
            Settings(), m_recorder, &m_recorder,
            [this](const std::string& text) { m_said.push_back(text); });
        return *m_monitor;
    }
    CHeadlessMonitor::SSettings Settings() {
        CHeadlessMonitor::SSettings settings;
        settings.portMap = &m_map;
        settings.lockDirectory = m_dir;
        return settings;
    }
    // Waits (bounded) until the record holds n lines of that kind.
    bool WaitForLines(const std::string& kind, std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The deadline is looked at only after a read that fell short, so the record is read at
        // least once.
        while (Count(ReadRecord(m_path), kind) < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string m_dir;
    std::string m_path;
    CPortMap m_map;
    CEventFd m_stop;
    // The tests read this only after Run has returned.
    std::vector<std::string> m_said;
    CCsvRecorder m_recorder;
    // Declared last and so destroyed first, while the port map, the recorder and the message list
    // it was built with still exist.
    std::unique_ptr<CHeadlessMonitor> m_monitor;
};

TEST_F(HeadlessMonitorTest, RecordsEachFrameOnceWithRisingElapsedTimes) {
    constexpr std::size_t kFrames = 10;
    SSensorOptions options;
    options.frameRate = 25;
    options.count = kFrames;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CHeadlessMonitor& monitor = MakeMonitor(&sensor);
    // No test expects -1, so a status that Run never set stands out. The other thread writes it,
    // and the join orders that write before the reads below.
    int status = -1;
    std::thread run([&] { status = monitor.Run(m_stop.Fd()); });
    const bool all = WaitForLines("temperature", kFrames / 2) && WaitForLines("pulse", kFrames / 2);
    // Stop and join come before the first assertion on the outcome: a fatal one would return while
    // the thread is still joinable, and its destructor would end the program.
    m_stop.Signal();
    run.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(status, 0);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(m_said.empty()) << m_said.front();

    const auto counters = sensor.Counters();
    EXPECT_EQ(counters.startCommands, 1u);
    EXPECT_EQ(counters.framesSent, kFrames);
    const auto rows = ReadRecord(m_path);
    ASSERT_EQ(rows.size(),
              1 + 2 + kFrames + 2);  // header, opened, started, frames, stopped, closed
    EXPECT_EQ(rows.front()[0], "time");
    EXPECT_EQ(rows[1][8], "port-opened");
    EXPECT_EQ(rows[2][8], "test-started");
    // Starts below zero so that a first frame at 0 ms passes. Neighbours may share a time; the
    // check after the loop asks that the last frame be later than the first.
    long last = -1;
    for (std::size_t i = 3; i < 3 + kFrames; ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 9u);
        EXPECT_EQ(row[2], "COM1");
        EXPECT_EQ(row[3], sensor.SlavePath());
        const bool temperature = row[4] == "temperature";
        EXPECT_EQ(row[5], temperature ? "36.5" : "72") << i;
        EXPECT_EQ(row[6], temperature ? "°C" : "/min");
        // Frames read in one batch are decoded in the same millisecond: never earlier.
        const long elapsed = std::stol(row[1]);
        EXPECT_GE(elapsed, last) << i;
        last = elapsed;
    }
    EXPECT_GT(last, std::stol(rows[3][1]));  // the frames came 40 ms apart
    EXPECT_EQ(rows[3 + kFrames][8], "test-stopped");
    EXPECT_EQ(rows[4 + kFrames][8], "port-closed");
    EXPECT_EQ(rows[4 + kFrames][1], "");  // outside a test
}

TEST_F(HeadlessMonitorTest, AStopSendsTheStopCommandBeforeThePortCloses) {
    SSensorOptions options;
    options.frameRate = 50;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CHeadlessMonitor& monitor = MakeMonitor(&sensor);
    int status = -1;
    std::thread run([&] { status = monitor.Run(m_stop.Fd()); });
    const bool streaming = WaitForLines("pulse", 3);
    m_stop.Signal();
    run.join();
    ASSERT_TRUE(streaming);
    EXPECT_EQ(status, 0);
    // The command crosses the pseudo-terminal and may be counted only after Run has returned,
    // hence a bounded wait and not a plain read of the counter.
    EXPECT_TRUE(
        sensor.WaitUntil([](const SSensorCounters& c) { return c.stopCommands == 1; }, 10s));
    EXPECT_FALSE(sensor.IsStreaming());
    EXPECT_EQ(ReadRecord(m_path).back()[8], "port-closed");
}

TEST_F(HeadlessMonitorTest, APortThatCannotBeOpenedEndsWithStatusOneAndSaysWhy) {
    // Set before MakeMonitor, which leaves COM1 alone when it gets no sensor.
    m_map.Assign(1, m_dir + "/no-such-device");
    CHeadlessMonitor& monitor = MakeMonitor(nullptr);
    EXPECT_EQ(monitor.Run(m_stop.Fd()), 1);
    ASSERT_EQ(m_said.size(), 1u);
    EXPECT_NE(m_said[0].find("cannot open COM1"), std::string::npos) << m_said[0];
    EXPECT_NE(m_said[0].find("no-such-device"), std::string::npos) << m_said[0];
    // No rows at all means that even the header line is absent.
    EXPECT_TRUE(ReadRecord(m_path).empty());  // nothing happened, nothing recorded
}

TEST_F(HeadlessMonitorTest, ALostDeviceIsRecordedAndEndsTheRunWithStatusOne) {
    SSensorOptions options;
    options.frameRate = 50;
    options.hangupAfter = 4;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CHeadlessMonitor& monitor = MakeMonitor(&sensor);
    // Nobody signals m_stop here: the sensor's hang-up alone must end the run. The last row is
    // then port-lost, where a stop leaves port-closed.
    EXPECT_EQ(monitor.Run(m_stop.Fd()), 1);
    const auto rows = ReadRecord(m_path);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[8], "port-lost");
    EXPECT_FALSE(m_said.empty());
}

// vemora --headless | head -3: once the reader has gone and the record is the only sink,
// the run ends as on a stop, with the stop command, instead of holding the port for nobody.
TEST_F(HeadlessMonitorTest, ARecordPipeWhoseReaderLeftEndsTheRunWithTheStopCommand) {
    struct sigaction ignore {};
    struct sigaction old {};
    // By default, writing to a pipe without a reader kills the process. With the signal ignored
    // the write fails with EPIPE instead, whose text is looked for at the end.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    SSensorOptions options;
    options.frameRate = 50;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    m_map.Assign(1, sensor.SlavePath());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    CCsvRecorder recorder;
    std::string error;
    // The recorder takes a path, so it gets the pipe by its /proc name and opens a write
    // descriptor of its own; ends[1] can then be closed.
    ASSERT_TRUE(recorder.Open("/proc/self/fd/" + std::to_string(ends[1]), &error)) << error;
    ::close(ends[1]);
    std::vector<std::string> said;
    // Recorder errors and monitor messages share one list, so said[0] is whichever came first, and
    // it must name the broken pipe.
    recorder.SetErrorHandler([&](const std::string& text) { said.push_back(text); });
    CHeadlessMonitor::SSettings settings = Settings();
    settings.endWithRecord = true;
    CHeadlessMonitor monitor(settings, recorder, &recorder,
                             [&](const std::string& text) { said.push_back(text); });
    int status = -1;
    std::thread run([&] { status = monitor.Run(m_stop.Fd()); });
    // The reader takes the first lines, then leaves.
    char some[64];
    // Blocks until the recorder has written something, so the reader leaves only once recording
    // has begun.
    const bool read = ::read(ends[0], some, sizeof some) > 0;
    ::close(ends[0]);
    const bool ended =
        sensor.WaitUntil([](const SSensorCounters& c) { return c.stopCommands == 1; }, 20s);
    m_stop.Signal();  // bounds the test where the run would go on
    run.join();
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(ended);
    // The sensor gets its stop command as on a requested stop, but the status is 1 and not 0.
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said[0].find("Broken pipe"), std::string::npos) << said[0];
}

}  // namespace
}  // namespace vemora
