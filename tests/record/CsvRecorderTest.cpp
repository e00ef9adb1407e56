// SPDX-License-Identifier: MIT
// CCsvRecorder: the lines, the quoting, appending, the lock, the sync timer, write errors.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/CsvFields.h"
#include "record/CsvRecorder.h"

namespace vemora {
namespace {

struct QuoteRow {
    const char* name;
    std::string field;
    std::string quoted;
};

class CsvQuoting : public ::testing::TestWithParam<QuoteRow> {};

TEST_P(CsvQuoting, QuotesAsRfc4180Says) {
    EXPECT_EQ(CCsvFields::Quote(GetParam().field), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvQuoting,
    ::testing::Values(QuoteRow{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"}, QuoteRow{"Empty", "", ""},
                      QuoteRow{"Comma", "/dev/serial/by-id/a,b", "\"/dev/serial/by-id/a,b\""},
                      QuoteRow{"Quote", "/tmp/say \"hi\"", "\"/tmp/say \"\"hi\"\"\""},
                      QuoteRow{"LineEnd", "a\nb", "\"a\nb\""},
                      QuoteRow{"CarriageReturn", "a\rb", "\"a\rb\""},
                      QuoteRow{"Unicode", "°C", "°C"}, QuoteRow{"Spaces", " a b ", " a b "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvRecorder, TimestampIsLocalIso8601WithMillisecondsAndOffset) {
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "XYZ-5:30", 1);  // POSIX: 5:30 east of UTC
    ::tzset();
    const auto when = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1781600000042));  // 2026-06-16T08:53:20.042Z
    const std::string text = CCsvFields::LocalTimestamp(when);
    if (old != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(text, "2026-06-16T14:23:20.042+05:30");
}

class CsvRecorderFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemora-record-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/record.csv";
    }
    void TearDown() override {
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string Contents() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The lines without their time field.
    std::vector<std::string> LinesWithoutTime() const {
        std::vector<std::string> lines;
        std::istringstream in(Contents());
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
            line.pop_back();
            lines.push_back(line.starts_with("time,") ? line : line.substr(line.find(',') + 1));
        }
        return lines;
    }

    static SMonitorEvent Event(EMonitorEvent kind, UINT port, std::string_view device,
                               bool inTest = false, DWORD elapsed = 0) {
        SMonitorEvent e;
        e.event = kind;
        e.port = port;
        e.device = device;
        e.inTest = inTest;
        e.elapsedMs = elapsed;
        return e;
    }
    static SReading Reading(SReading::EKind kind, std::string_view text, SReading::EAlarm alarm,
                            bool inTest, DWORD elapsed) {
        SReading r;
        r.kind = kind;
        r.valueText = text;
        r.alarm = alarm;
        r.inTest = inTest;
        r.elapsedMs = elapsed;
        return r;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(CsvRecorderFile, WritesTheHeaderOnceThenAppendsEveryLine) {
    using K = SReading::EKind;
    using A = SReading::EAlarm;
    {
        CCsvRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(m_path, &error)) << error;
        recorder.OnEvent(Event(EMonitorEvent::PortOpened, 3, "/dev/serial/by-id/usb-a,\"b\""));
        recorder.OnReading(Reading(K::Temperature, "36.5", A::None, false, 0));
        recorder.OnEvent(
            Event(EMonitorEvent::TestStarted, 3, "/dev/serial/by-id/usb-a,\"b\"", true, 0));
        recorder.OnReading(Reading(K::Pulse, "140", A::High, true, 1250));
        recorder.OnReading(Reading(K::Pulse, "123.4", A::Low, true, 1750));
    }
    {
        CCsvRecorder recorder;  // a later run appends, without a second header
        std::string error;
        ASSERT_TRUE(recorder.Open(m_path, &error)) << error;
        recorder.OnEvent(Event(EMonitorEvent::PortLost, 2, "/dev/ttyUSB0", true, 99));
    }
    const std::string dev = "\"/dev/serial/by-id/usb-a,\"\"b\"\"\"";
    EXPECT_EQ(LinesWithoutTime(),
              (std::vector<std::string>{"time,elapsed_ms,port,device,kind,value,unit,alarm,text",
                                        ",COM3," + dev + ",event,,,,port-opened",
                                        ",COM3," + dev + ",temperature,36.5,°C,,",
                                        "0,COM3," + dev + ",event,,,,test-started",
                                        "1250,COM3," + dev + ",pulse,140,/min,high,",
                                        "1750,COM3," + dev + ",pulse,123.4,/min,low,",
                                        "99,COM2,/dev/ttyUSB0,event,,,,port-lost"}));
}

TEST_F(CsvRecorderFile, ASecondRecorderOnTheSameFileIsRefused) {
    CCsvRecorder first;
    std::string error;
    ASSERT_TRUE(first.Open(m_path, &error)) << error;
    CCsvRecorder second;
    EXPECT_FALSE(second.Open(m_path, &error));
    EXPECT_NE(error.find("another Vemora"), std::string::npos) << error;
    EXPECT_NE(error.find(m_path), std::string::npos) << error;
}

TEST_F(CsvRecorderFile, AFolderThatIsNotThereGivesAMessage) {
    CCsvRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Open(m_dir + "/missing/record.csv", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(CsvRecorderFile, TheSyncTimerFiresASecondAfterALineAndOnlyThen) {
    CCsvRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(m_path, &error)) << error;
    pollfd timer{recorder.SyncTimerFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&timer, 1, 0), 0);  // nothing written: nothing to sync
    recorder.OnEvent(Event(EMonitorEvent::PortOpened, 1, "/dev/x"));
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);
    recorder.OnSyncTimer();
    EXPECT_EQ(::poll(&timer, 1, 0), 0);  // synced: disarmed until the next line
    EXPECT_FALSE(recorder.Failed());
}

TEST(CsvRecorder, AFullDiskIsReportedOnceAndTheRecordingStops) {
    CCsvRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open("/dev/full", &error)) << error;
    std::vector<std::string> reports;
    recorder.SetErrorHandler([&](const std::string& text) { reports.push_back(text); });
    SMonitorEvent opened;
    opened.port = 1;
    for (int i = 0; i < 3; ++i) {
        recorder.OnEvent(opened);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No space left on device"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("/dev/full"), std::string::npos) << reports[0];
    EXPECT_TRUE(recorder.Failed());
}

}  // namespace
}  // namespace vemora
