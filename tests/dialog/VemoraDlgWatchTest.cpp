// SPDX-License-Identifier: MIT
// The window's opt-in watches on real widgets against the sensor model: following a lost
// device back (--reconnect) and greying results that stopped coming (--stale-after).
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sensor/SensorThread.h"
#include "tests/dialog/WindowTestKit.h"
#include "tests/support/ScreenPixels.h"

namespace vemora::test {
namespace {

namespace fs = std::filesystem;

const QString kNoData = U("***无数据***");

// What a record would write: the events in order, and how many readings came.
class CRecordingSink final : public IMonitorSink {
public:
    void OnReading(const SReading&) override { ++m_readings; }
    void OnEvent(const SMonitorEvent& event) override {
        m_events.emplace_back(EventName(event.event));
        m_eventMs.push_back(m_clock.elapsed());
    }
    std::vector<std::string> m_events;
    std::vector<qint64> m_eventMs;  // when each came, since the sink was made
    int m_readings = 0;

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
};

// Nanoseconds all threads of this process have run so far.
long long ProcessCpuNs() {
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly)) {
            total +=
                QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong();
        }
    }
    return total;
}

// The event loop alone, without the tests' own waiting loop, which wakes every few ms.
void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool IsGrey(QColor c) {
    return c.red() > 64 && std::abs(c.red() - c.green()) < 24 &&
           std::abs(c.green() - c.blue()) < 24;
}

class WatchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "vemora-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        WindowTest::TearDown();
        m_sensor.reset();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // COM1 is the sensor model behind a link, as a stable device name would be. Hang-ups
    // count frames, which come only once the test runs: the window's first showing is
    // slower on Wayland and under load, and a line hung up on a clock started with the
    // model could be gone before the test had its first readings.
    CVemoraDlg& Start(SSensorOptions options, bool reconnect, unsigned staleAfterMs,
                      const std::function<void(CVemoraDlg&)>& beforeCreate = {}) {
        options.link = (m_folder / "sensor").string();
        m_sensor = std::make_unique<CSensorThread>(options);
        EXPECT_TRUE(m_sensor->IsOk()) << m_sensor->Error();
        m_map.Assign(1, options.link);
        m_dlg = std::make_unique<CVemoraDlg>(nullptr);
        m_dlg->SetPortMap(&m_map);
        m_dlg->SetMonitorSink(&m_sink);
        m_dlg->SetReconnect(reconnect);
        m_dlg->SetStaleAfter(staleAfterMs);
        if (beforeCreate) {
            beforeCreate(*m_dlg);
        }
        AfxGetApp()->m_pMainWnd = m_dlg.get();
        m_dlg->Create();
        EXPECT_TRUE(m_dlg->LampShowsOpen());
        Click(IDC_BUTTON_TESTSTART);
        EXPECT_TRUE(WaitUntil([&] { return m_sink.m_readings >= 2; }));
        return *m_dlg;
    }
    bool WaitComebacks(unsigned n) {
        return WaitUntil([&] { return m_sensor->Comebacks() >= n; });
    }

    fs::path m_folder;
    std::unique_ptr<CSensorThread> m_sensor;
    CRecordingSink m_sink;
};

// The sensor is unplugged mid-test and plugged in again seconds later: the window reports
// the loss, waits without using the processor, re-opens the device and resumes the test.
TEST_F(WatchTest, ReconnectResumesTheTestWhenTheDeviceComesBack) {
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 10;  // half a second into the test
    options.comeBackAfter = 7.0;
    CVemoraDlg& dlg = Start(options, true, 0);

    ASSERT_TRUE(
        WaitUntil([&] { return !dlg.LampShowsOpen() && dlg.Session().WaitingForDevice(); }));
    ASSERT_EQ(m_boxes.size(), 1u);  // the engine's report, as without the option
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), U("等待串口"));
    EXPECT_EQ(Text(IDC_STATIC_RESULT1), QString());
    const int readingsBefore = m_sink.m_readings;

    // Waiting: nothing runs, the event loop included. The icon's animation timer has its
    // own steady cost and is no part of the wait, so it is stopped for the measurement.
    dlg.KillTimer(4);
    const long long cpuBefore = ProcessCpuNs();
    QElapsedTimer waited;
    waited.start();
    RunEventLoopFor(5000);
    EXPECT_EQ(m_sensor->Comebacks(), 0u);  // the whole time was spent waiting
    const double cpuMs = static_cast<double>(ProcessCpuNs() - cpuBefore) / 1e6;
    std::printf("CPU while waiting for the device: %.1f ms over %.1f s\n", cpuMs,
                static_cast<double>(waited.elapsed()) / 1000.0);
    EXPECT_LT(cpuMs, 50.0);
    EXPECT_EQ(m_sink.m_readings, readingsBefore);  // nothing invented for the gap

    ASSERT_TRUE(WaitComebacks(1));
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(WaitUntil([&] { return m_sink.m_readings > readingsBefore; }));
    std::printf("first reading %lld ms after the device came back\n",
                static_cast<long long>(back.elapsed()));
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_FALSE(dlg.Session().WaitingForDevice());
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), U("关闭串口"));
    EXPECT_EQ(m_sensor->Counters().startCommands, 2u);
    const std::vector<std::string> expected{"port-opened", "test-started", "port-lost",
                                            "port-reconnected"};
    EXPECT_EQ(m_sink.m_events, expected);
    EXPECT_EQ(m_boxes.size(), 1u);
}

// With --reconnect nobody needs to be at the screen: the engine's report of the loss stays
// open while the window waits for the device and takes it back. A report that had to be
// clicked first held the engine, and so the wait, until somebody came.
TEST_F(WatchTest, ReconnectNeedsNoClickOnTheLossReport) {
    constexpr int kUnattendedMs = 5000;  // how long a box that must be clicked stays up
    AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
        m_boxes.push_back({request, true, false});
        if (!request.modeless) {
            WaitUntil([] { return false; }, kUnattendedMs);
        }
        return IDOK;
    });
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 6;
    options.comeBackAfter = 0.5;
    CVemoraDlg& dlg = Start(options, true, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return m_sink.m_events.back() == "port-reconnected"; }, 2 * kUnattendedMs));
    ASSERT_EQ(m_sink.m_events.size(), m_sink.m_eventMs.size());
    const qint64 lostMs = m_sink.m_eventMs[m_sink.m_events.size() - 2];
    const qint64 backMs = m_sink.m_eventMs.back();
    EXPECT_LT(backMs, 3000) << "lost at " << lostMs << " ms, back at " << backMs << " ms";
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].request.modeless);
    EXPECT_TRUE(dlg.LampShowsOpen());
}

// While the window waits, its button and lamp say so; a click on the button looks for the
// device at once and, the device being away, leaves the wait running (it used to end it for
// good, with 关闭串口 beside a dark lamp). The device comes back: the test goes on.
TEST_F(WatchTest, TheWaitIsShownAndAClickDuringItJoinsIt) {
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 6;
    options.comeBackAfter = 2.0;
    CVemoraDlg& dlg = Start(options, true, 0);
    ASSERT_TRUE(WaitUntil([&] { return dlg.Session().WaitingForDevice(); }));
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), U("等待串口"));
    EXPECT_EQ(Item(IDC_STATIC_PORTSTATE)->accessibleName(), U("正在等待串口"));
    Click(IDC_BUTTON_PORTTOGGLE);
    ASSERT_EQ(m_boxes.size(), 2u);  // the engine's report, then the click's
    EXPECT_EQ(BoxTexts().back(), U("没有发现此串口或被占用"));
    EXPECT_TRUE(dlg.Session().WaitingForDevice());
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), U("等待串口"));

    ASSERT_TRUE(WaitUntil([&] { return dlg.LampShowsOpen(); }, 10000));
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), U("关闭串口"));
    EXPECT_EQ(Item(IDC_STATIC_PORTSTATE)->accessibleName(), U("串口已打开"));
    EXPECT_TRUE(m_sensor->WaitUntil([](const SSensorCounters& c) { return c.startCommands == 2; },
                                    std::chrono::seconds(5)));
    EXPECT_EQ(m_sink.m_events.back(), "port-reconnected");
}

// Another device comes up where the lost sensor was (a number taken by the next adapter): a
// box says so, the device is not opened and gets no start command, and the wait goes on.
TEST_F(WatchTest, AnotherDeviceAtTheLostPathGetsABoxAndNoCommand) {
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 6;
    options.comeBackAfter = 0.5;
    // The sensor as first opened; whatever comes back is another (the line's number may
    // well be the same: pseudo-terminal numbers are reused).
    CVemoraDlg& dlg = Start(options, true, 0, [](CVemoraDlg& window) {
        window.Session().SetIdentityLookup([opened = false](const std::string&) mutable {
            return SDeviceIdentity{
                std::exchange(opened, true) ? "BED-B" : "BED-A", "0403", "6001", {}};
        });
    });
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(m_sink.m_events.begin(), m_sink.m_events.end(), "other-device") !=
               m_sink.m_events.end();
    }));
    WaitUntil([] { return false; }, 500);
    ASSERT_EQ(m_boxes.size(), 2u);  // the engine's report, then this one
    EXPECT_TRUE(m_boxes.back().request.modeless);
    EXPECT_EQ(BoxTexts().back(), U("串口上是另一台设备，没有打开，继续等待"));
    EXPECT_TRUE(m_boxes.back().request.text.contains(QStringLiteral("BED-B")))
        << m_boxes.back().request.text.toStdString();
    EXPECT_FALSE(dlg.LampShowsOpen());
    EXPECT_TRUE(dlg.Session().WaitingForDevice());
    EXPECT_EQ(m_sensor->Counters().startCommands, 1u);
    EXPECT_EQ(m_sink.m_events.back(), "other-device");
}

// The engine's report of the loss closes itself once the device is back.
TEST_F(WatchTest, TheLossReportClosesWhenTheDeviceIsBack) {
    AfxGetApp()->SetMessageBoxPresenter(nullptr);  // the real boxes
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 6;
    options.comeBackAfter = 1.0;
    CVemoraDlg& dlg = Start(options, true, 0);
    const auto reports = [&] {
        int shown = 0;
        for (const QMessageBox* box : dlg.findChildren<QMessageBox*>()) {
            shown += box->isVisible() ? 1 : 0;
        }
        return shown;
    };
    ASSERT_TRUE(WaitUntil([&] { return reports() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return dlg.LampShowsOpen(); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return reports() == 0; }));
}

// Without --reconnect the window stays closed after a loss, even when the device returns.
TEST_F(WatchTest, WithoutReconnectALostDeviceStaysClosed) {
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfter = 6;
    options.comeBackAfter = 0.3;
    CVemoraDlg& dlg = Start(options, false, 0);
    ASSERT_TRUE(WaitComebacks(1));
    WaitUntil([] { return false; }, 500);
    EXPECT_FALSE(dlg.LampShowsOpen());
    EXPECT_FALSE(dlg.Session().Port().IsOpen());
    EXPECT_FALSE(dlg.Session().WaitingForDevice());
    EXPECT_EQ(m_sink.m_events.back(), "port-lost");
}

// The sensor falls silent mid-test: the results grey (still there) and the alarm line says
// there is no data; the first frame after the silence brings the colours back.
TEST_F(WatchTest, StaleResultsGreyAndTheNextFrameRestoresThem) {
    SSensorOptions options;
    options.frameRate = 20;
    options.silenceAfter = 0.6;
    options.silenceFor = 1.5;
    CVemoraDlg& dlg = Start(options, false, 400);
    ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_STATIC_RESULT1).isEmpty(); }));
    EXPECT_FALSE(dlg.ShowsStale());
    auto* result = Item(IDC_STATIC_RESULT1);
    EXPECT_EQ(result->palette().color(QPalette::WindowText), QColor(0, 255, 0));

    ASSERT_TRUE(WaitUntil([&] { return dlg.ShowsStale(); }));
    EXPECT_FALSE(Text(IDC_STATIC_RESULT1).isEmpty());
    EXPECT_FALSE(Text(IDC_STATIC_RESULT2).isEmpty());
    EXPECT_EQ(Text(IDC_STATIC_ALARM), kNoData);
    EXPECT_EQ(result->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    QImage image = ShownImage(dlg);
    EXPECT_TRUE(HasPixel(image, result->geometry(), IsGrey));
    EXPECT_FALSE(HasPixel(image, result->geometry(), IsGreenText));

    ASSERT_TRUE(WaitUntil([&] { return !dlg.ShowsStale(); }));
    EXPECT_NE(Text(IDC_STATIC_ALARM), kNoData);
    EXPECT_EQ(result->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    image = ShownImage(dlg);
    EXPECT_TRUE(HasPixel(image, result->geometry(), IsGreenText));
    const std::vector<std::string> expected{"port-opened", "test-started", "stale", "fresh"};
    EXPECT_EQ(m_sink.m_events, expected);

    // Outside a test nothing is watched.
    Click(IDC_BUTTON_TESTSTOP);
    EXPECT_FALSE(dlg.HasTimer(5));
}

// Timers of this process on the clock that counts suspend (CLOCK_BOOTTIME, 7 in the
// kernel's timer descriptions), as armed or not: one cannot suspend the machine in a test.
int ArmedBootTimers(bool armed) {
    int count = 0;
    const QDir infos(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& name : infos.entryList(QDir::Files)) {
        QFile info(infos.filePath(name));
        if (!info.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = info.readAll();
        if (text.contains("clockid: 7\n") && text.contains("it_value: (") &&
            text.contains("it_value: (0, 0)") != armed) {
            ++count;
        }
    }
    return count;
}

// After a resume a reading hours old must not stand as current for the rest of the
// interval: the watch runs on the boot clock, armed during a test, disarmed after it.
TEST_F(WatchTest, TheStaleWatchCountsTimeSpentSuspended) {
    SSensorOptions options;
    options.frameRate = 20;
    ASSERT_EQ(ArmedBootTimers(true), 0);
    CVemoraDlg& dlg = Start(options, false, 60000);
    EXPECT_EQ(ArmedBootTimers(true), 1);
    EXPECT_FALSE(dlg.HasTimer(5));  // not a timer on the clock that stops in suspend
    Click(IDC_BUTTON_TESTSTOP);
    EXPECT_EQ(ArmedBootTimers(true), 0);
    EXPECT_EQ(ArmedBootTimers(false), 2);  // the stale watch's, and the reconnect's retry
}

}  // namespace
}  // namespace vemora::test
