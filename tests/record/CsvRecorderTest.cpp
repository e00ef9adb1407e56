// SPDX-License-Identifier: MIT
// CCsvRecorder: the lines, the quoting, appending, the lock, the sync timer, write errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/CsvFields.h"
#include "record/CsvRecorder.h"

namespace vemora {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small ext2 filesystem in a file, loop-mounted: a real disk that fills up, and whose
// backing file shows what has reached the "disk" (written back) and what has not. Its
// blocks are a page long, so a line that crosses into a block there is no room for goes
// out in part, as on a full disk.
class CLoopImage {
public:
    explicit CLoopImage(int kib) {
        char pattern[] = "/tmp/vemora-image-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            m_why = "no temporary folder";
            return;
        }
        m_dir = pattern;
        m_image = m_dir + "/image";
        m_mount = m_dir + "/mnt";
        const std::string make = "truncate -s " + std::to_string(kib) + "K " + m_image +
                                 " && mkfs.ext2 -q -F -m 0 -b 4096 " + m_image + " >/dev/null 2>&1";
        if (::mkdir(m_mount.c_str(), 0700) != 0 || std::system(make.c_str()) != 0) {
            m_why = "cannot make an ext2 image (mkfs.ext2 from e2fsprogs)";
            return;
        }
        const std::string mount = "mount -o loop " + m_image + " " + m_mount + " 2>/dev/null";
        if (std::system(mount.c_str()) != 0) {
            m_why =
                "mounting a filesystem image is not permitted here (needs root and a loop "
                "device)";
            return;
        }
        m_bMounted = true;
    }
    ~CLoopImage() {
        if (m_bMounted) {
            (void)std::system(("umount " + m_mount).c_str());
        }
        if (!m_dir.empty()) {
            ::unlink(m_image.c_str());
            ::rmdir(m_mount.c_str());
            ::rmdir(m_dir.c_str());
        }
    }
    CLoopImage(const CLoopImage&) = delete;
    CLoopImage& operator=(const CLoopImage&) = delete;

    const std::string& Unavailable() const { return m_why; }
    std::string Path(const std::string& name) const { return m_mount + "/" + name; }
    // What the image file holds: only what the filesystem has written back.
    bool DiskHolds(const std::string& text) const {
        return ReadWhole(m_image).find(text) != std::string::npos;
    }
    // Fills the filesystem with one file to the last byte.
    void Fill(const std::string& name) const {
        const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (int i = 0; i < 100000; ++i) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < static_cast<ssize_t>(block.size())) {
                break;
            }
        }
        for (int i = 0; i < 1000 && ::write(fd, "x", 1) == 1; ++i) {
        }
        ::close(fd);
    }

private:
    std::string m_why;
    std::string m_dir;
    std::string m_image;
    std::string m_mount;
    bool m_bMounted = false;
};

// Every line whole: ends in CR LF and has the header's nine fields.
void ExpectWholeLines(const std::string& text) {
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("\r\n")) << text.substr(text.size() > 120 ? text.size() - 120 : 0);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::size_t commas = 0;
        for (const char c : line) {
            commas += c == ',' ? 1 : 0;
        }
        EXPECT_EQ(commas, 8u) << line;
    }
}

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
    // On a real disk, so the sync is seen: the line reaches the image only then.
    CLoopImage image(256);
    if (!image.Unavailable().empty()) {
        GTEST_SKIP() << image.Unavailable();
    }
    CCsvRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(image.Path("record.csv"), &error)) << error;
    pollfd timer{recorder.SyncTimerFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&timer, 1, 0), 0);  // nothing written: nothing to sync
    const std::string mark = "/dev/vemora-sync-mark";
    recorder.OnEvent(Event(EMonitorEvent::PortOpened, 1, mark));
    EXPECT_FALSE(image.DiskHolds(mark));  // written, not yet synced
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);
    recorder.OnSyncTimer();
    EXPECT_TRUE(image.DiskHolds(mark));
    EXPECT_EQ(::poll(&timer, 1, 0), 0);  // synced: disarmed until the next line
    EXPECT_FALSE(recorder.Failed());
}

TEST_F(CsvRecorderFile, ANewRecordIsReadableByItsOwnerOnly) {
    const mode_t old = ::umask(022);
    {
        CCsvRecorder recorder;
        std::string error;
        EXPECT_TRUE(recorder.Open(m_path, &error)) << error;
    }
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CsvRecorderFile, AFileWithoutItsLastLineEndGetsOneBeforeTheFirstNewLine) {
    const std::string cut =
        "time,elapsed_ms,port,device,kind,value,unit,alarm,text\r\n"
        "2026-12-16T19:29:27.327+00:00,,COM1,/dev/a,event,,,,port-op";
    std::ofstream(m_path, std::ios::binary) << cut;
    {
        CCsvRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(m_path, &error)) << error;
        recorder.OnEvent(Event(EMonitorEvent::PortOpened, 1, "/dev/b"));
    }
    const std::string text = Contents();
    ASSERT_TRUE(text.starts_with(cut + "\r\n")) << text;
    const std::string added = text.substr(cut.size() + 2);
    EXPECT_NE(added.find(",COM1,/dev/b,event,,,,port-opened\r\n"), std::string::npos) << added;
    EXPECT_EQ(added.find("time,"), std::string::npos);  // no second header
}

// A record removed or replaced while recording: told once at the next sync, and the
// recording goes on at the path (lines written between are in the old file).
struct TakenAwayCase {
    const char* name;
    bool replaced;
};

class RecordTakenAway : public CsvRecorderFile,
                        public ::testing::WithParamInterface<TakenAwayCase> {};

TEST_P(RecordTakenAway, IsToldOnceAndRecordingGoesOnAtThePath) {
    using K = SReading::EKind;
    using A = SReading::EAlarm;
    CCsvRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(m_path, &error)) << error;
    std::vector<std::string> reports;
    recorder.SetErrorHandler([&](const std::string& text) { reports.push_back(text); });
    recorder.OnEvent(Event(EMonitorEvent::PortOpened, 1, "/dev/x"));
    const std::string other = "someone else's line\r\n";
    if (GetParam().replaced) {
        const std::string side = m_dir + "/side";
        std::ofstream(side, std::ios::binary) << other;
        ASSERT_EQ(::rename(side.c_str(), m_path.c_str()), 0);
    } else {
        ASSERT_EQ(::unlink(m_path.c_str()), 0);
    }
    recorder.OnReading(Reading(K::Pulse, "71", A::None, false, 0));
    pollfd timer{recorder.SyncTimerFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);
    recorder.OnSyncTimer();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("removed or replaced"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(m_path), std::string::npos) << reports[0];
    recorder.OnReading(Reading(K::Pulse, "72", A::None, false, 0));
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);
    recorder.OnSyncTimer();
    EXPECT_EQ(reports.size(), 1u);  // the new file is ours: nothing more to tell
    EXPECT_FALSE(recorder.Failed());
    std::vector<std::string> expected{",COM1,/dev/x,event,,,,record-resumed",
                                      ",COM1,/dev/x,pulse,72,/min,,"};
    expected.insert(expected.begin(),
                    GetParam().replaced
                        ? std::string("someone else's line")
                        : std::string(CCsvFields::kHeader)
                              .substr(0, std::string(CCsvFields::kHeader).size() - 2));
    std::vector<std::string> lines = LinesWithoutTime();
    if (GetParam().replaced && !lines.empty()) {
        lines[0] = "someone else's line";  // no time field to take off
    }
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordTakenAway,
                         ::testing::Values(TakenAwayCase{"Removed", false},
                                           TakenAwayCase{"Replaced", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk: the line that went out in part is cut back, the trouble told once, and the
// recording resumes (saying so) once there is room again; readings meanwhile are not kept.
TEST(CsvRecorderOnDisk, AFullDiskCutsThePartLineAndRecordingResumesWhenThereIsRoom) {
    CLoopImage image(256);
    if (!image.Unavailable().empty()) {
        GTEST_SKIP() << image.Unavailable();
    }
    const std::string path = image.Path("record.csv");
    CCsvRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(path, &error)) << error;
    std::vector<std::string> reports;
    recorder.SetErrorHandler([&](const std::string& text) { reports.push_back(text); });
    SMonitorEvent opened;
    opened.port = 1;
    opened.device = "/dev/ttyUSB0";
    recorder.OnEvent(opened);
    image.Fill("filler");
    SReading reading;
    reading.kind = SReading::EKind::Temperature;
    reading.valueText = "36.5";
    for (int i = 0; i < 1000 && !recorder.Failed(); ++i) {
        recorder.OnReading(reading);
    }
    ASSERT_TRUE(recorder.Failed());
    EXPECT_FALSE(recorder.FailedForGood());
    recorder.OnReading(reading);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No space left on device"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
    ExpectWholeLines(ReadWhole(path));

    pollfd timer{recorder.SyncTimerFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);  // a retry, still no room
    recorder.OnSyncTimer();
    EXPECT_TRUE(recorder.Failed());
    EXPECT_EQ(reports.size(), 1u);

    ASSERT_EQ(::unlink(image.Path("filler").c_str()), 0);
    ASSERT_EQ(::poll(&timer, 1, 10000), 1);
    recorder.OnSyncTimer();
    EXPECT_FALSE(recorder.Failed());
    reading.valueText = "36.6";
    recorder.OnReading(reading);
    const std::string text = ReadWhole(path);
    ExpectWholeLines(text);
    const std::size_t resumed = text.find(",COM1,/dev/ttyUSB0,event,,,,record-resumed\r\n");
    ASSERT_NE(resumed, std::string::npos) << text;
    EXPECT_NE(text.find(",temperature,36.6,", resumed), std::string::npos);
    EXPECT_EQ(reports.size(), 1u);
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
    EXPECT_TRUE(recorder.FailedForGood());  // a device gets no room back
}

TEST(CsvRecorder, APipeWhoseReaderLeftIsGivenUpForGood) {
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    CCsvRecorder recorder;
    std::string error;
    const bool opened = recorder.Open("/proc/self/fd/" + std::to_string(ends[1]), &error);
    ::close(ends[0]);
    ::close(ends[1]);
    std::vector<std::string> reports;
    recorder.SetErrorHandler([&](const std::string& text) { reports.push_back(text); });
    SMonitorEvent event;
    event.port = 1;
    recorder.OnEvent(event);
    recorder.OnEvent(event);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(opened) << error;
    EXPECT_TRUE(recorder.FailedForGood());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Broken pipe"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace vemora
