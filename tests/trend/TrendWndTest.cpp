// SPDX-License-Identifier: MIT
// The trend window on real widgets, fed through its sink interface as the main
// window feeds it; file dialogs answered by the test, boxes recorded.
#include "trend/TrendWnd.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/EventLoopWait.h"
#include "platform/qt/WinApp.h"
#include "record/CsvFields.h"
#include "res/resource.h"

namespace vemora {
namespace {

constexpr int kWaitMs = 10000;
using EKind = SReading::EKind;
using EAlarm = SReading::EAlarm;

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// An environment variable set for a test's length, restored after.
class CEnvSetting {
public:
    CEnvSetting(const char* name, const QByteArray& value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~CEnvSetting() {
        if (m_saved) {
            qputenv(m_name, *m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    CEnvSetting(const CEnvSetting&) = delete;
    CEnvSetting& operator=(const CEnvSetting&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// What the process's descriptors point at (a removed file ends in " (deleted)").
std::vector<std::string> OpenFiles() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec) {
            out.push_back(target.string());
        }
    }
    return out;
}

mode_t FileMode(const QString& path) {
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class TrendWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_wnd = std::make_unique<CTrendWnd>();
        m_wnd->SetFileNameChooser(
            [this](QWidget*, const QString&, const QString&, const QString&) { return m_answer; });
        AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request.text);
            return IDOK;
        });
        m_wnd->show();
        Event(EMonitorEvent::PortOpened, 3, "/dev/pts/odd,name");
        Event(EMonitorEvent::TestStarted, 3, "/dev/pts/odd,name");
    }
    void TearDown() override {
        m_wnd.reset();
        AfxGetApp()->SetMessageBoxPresenter([](const MessageBoxRequest& request) {
            ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
            return IDOK;
        });
    }

    void Event(EMonitorEvent what, UINT port, std::string_view device) {
        SMonitorEvent e;
        e.event = what;
        e.port = port;
        e.device = device;
        m_wnd->Store().OnEvent(e);
    }
    // As the decoder tells it: value and its text, in a test unless told otherwise.
    void Reading(EKind kind, double value, DWORD elapsedMs, EAlarm alarm = EAlarm::None,
                 bool inTest = true) {
        const std::string text = kind == EKind::Temperature
                                     ? QString::number(value, 'f', 1).toStdString()
                                     : QString::number(value).toStdString();
        SReading r;
        r.kind = kind;
        r.value = value;
        // As the decoder gives them: the frame's digits, tenths wherever a point is shown.
        const bool tenths = text.find('.') != std::string::npos;
        r.raw = static_cast<unsigned>(std::lround(tenths ? value * 10 : value));
        r.valueText = text;
        r.alarm = alarm;
        r.inTest = inTest;
        r.elapsedMs = inTest ? elapsedMs : 0;
        m_wnd->Store().OnReading(r);
    }
    bool WaitForPoints(EKind kind, int n) {
        return ProcessEventsUntil([&] { return m_wnd->Line(kind)->count() == n; }, kWaitMs);
    }
    // The window's own button, clicked as the operator would.
    void ClickButton(const char* text) {
        for (QPushButton* b : m_wnd->findChildren<QPushButton*>()) {
            if (b->text() == U(text)) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text;
    }
    // The export goes on behind a progress box; its result (file or box) comes after.
    void WaitForExport() {
        ASSERT_TRUE(ProcessEventsUntil([&] { return !m_wnd->ExportRunning(); }, kWaitMs));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    static QStringList Lines(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast();  // after the last line end
        return lines;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CTrendWnd> m_wnd;
    QString m_answer;  // what the file dialog answers
    std::vector<QString> m_boxes;
};

// Readings reach the plots at the window's pace, not one chart update per reading;
// a reading outside a test has no place on the test's time axis.
TEST_F(TrendWndTest, PointsAppearForTheReadingsSent) {
    Reading(EKind::Pulse, 75, 0, EAlarm::None, false);
    for (int i = 0; i < 5; ++i) {
        Reading(EKind::Temperature, 36.5 + i / 10.0, 30000u * static_cast<unsigned>(i));
        Reading(EKind::Pulse, 70 + i, 30000u * static_cast<unsigned>(i));
    }
    EXPECT_EQ(m_wnd->Line(EKind::Pulse)->count(), 0) << "no chart update inside a reading";
    ASSERT_TRUE(WaitForPoints(EKind::Temperature, 5));
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 5));
    EXPECT_EQ(m_wnd->Line(EKind::Temperature)->at(4), QPointF(2.0, 36.9));
    EXPECT_EQ(m_wnd->Line(EKind::Pulse)->at(2), QPointF(1.0, 72.0));
    EXPECT_EQ(m_wnd->Alarms(EKind::Pulse)->count(), 0);
}

// The alarm points are red, in the series and on the screen.
TEST_F(TrendWndTest, AlarmPointsAreRed) {
    const struct {
        double pulse;
        EAlarm alarm;
    } frames[] = {{72, EAlarm::None}, {140, EAlarm::High}, {50, EAlarm::Low}, {80, EAlarm::None}};
    DWORD t = 0;
    for (const auto& f : frames) {
        Reading(EKind::Pulse, f.pulse, t += 15000, f.alarm);
    }
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 4));
    QScatterSeries* alarms = m_wnd->Alarms(EKind::Pulse);
    EXPECT_EQ(alarms->points(), (QList<QPointF>{{0.5, 140.0}, {0.75, 50.0}}));
    EXPECT_EQ(alarms->color(), QColor(255, 0, 0));

    QChartView* view = m_wnd->View(EKind::Pulse);
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage();
    const auto pixelAt = [&](QPointF point) {
        const QPointF scene = view->chart()->mapToPosition(point, m_wnd->Line(EKind::Pulse));
        return shot.pixelColor(view->mapFromScene(scene));
    };
    EXPECT_EQ(pixelAt({0.5, 140.0}), QColor(255, 0, 0));
    EXPECT_EQ(pixelAt({0.75, 50.0}), QColor(255, 0, 0));
    EXPECT_NE(pixelAt({0.25, 72.0}), QColor(255, 0, 0));
}

// A new test begins a new trend, and its export holds only its own readings.
TEST_F(TrendWndTest, ATestStartBeginsANewTrend) {
    Reading(EKind::Temperature, 36.6, 1000);
    Reading(EKind::Pulse, 140, 1000, EAlarm::High);
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 1));
    Event(EMonitorEvent::TestStarted, 4, "/dev/pts/9");
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 0));
    EXPECT_EQ(m_wnd->Line(EKind::Temperature)->count(), 0);
    EXPECT_EQ(m_wnd->Alarms(EKind::Pulse)->count(), 0);
    Reading(EKind::Pulse, 55, 2500, EAlarm::Low);
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 1));
    m_answer = Path("after.csv");
    m_wnd->OnButtonExportCsv();
    WaitForExport();
    const QStringList lines = Lines(m_answer);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",2500,COM4,/dev/pts/9,pulse,55,/min,low,")))
        << lines[1].toStdString();
}

// Each reading is stamped with when it came, also when the clock is looked at once for
// many readings of one millisecond, and again after a new test starts at the same
// elapsed time as the last test's reading.
TEST_F(TrendWndTest, ReadingsAreStampedWhenTheyCame) {
    const auto stamps = [&] {
        m_answer = Path("stamps.csv");
        m_wnd->OnButtonExportCsv();
        WaitForExport();
        std::vector<QDateTime> out;
        for (const QString& line : Lines(m_answer).mid(1)) {
            out.push_back(
                QDateTime::fromString(line.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs));
        }
        return out;
    };
    Reading(EKind::Pulse, 70, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Reading(EKind::Pulse, 71, 1040);
    Reading(EKind::Temperature, 36.6, 1040);
    std::vector<QDateTime> first = stamps();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GE(first[0].msecsTo(first[1]), 35);
    EXPECT_LT(first[0].msecsTo(first[1]), 5000);
    EXPECT_EQ(first[1], first[2]);

    Event(EMonitorEvent::TestStarted, 3, "/dev/pts/odd,name");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Reading(EKind::Pulse, 72, 1040);
    const std::vector<QDateTime> second = stamps();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GE(first[2].msecsTo(second[0]), 35);
}

// A reading the decoder stamped keeps that time: the store does not look at the clock.
TEST_F(TrendWndTest, AStampedReadingKeepsTheDecodersTime) {
    SReading r;
    r.kind = EKind::Pulse;
    r.raw = 72;
    r.value = 72;
    r.valueText = "72";
    r.inTest = true;
    r.elapsedMs = 500;
    r.time = std::chrono::system_clock::time_point{std::chrono::milliseconds(1000000000123)};
    m_wnd->Store().OnReading(r);
    m_answer = Path("stamped.csv");
    m_wnd->OnButtonExportCsv();
    WaitForExport();
    const QStringList lines = Lines(m_answer);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].section(QLatin1Char(','), 0, 0).toStdString(),
              CCsvFields::LocalTimestamp(r.time));
}

// "导出CSV..." writes the recording's header and one line per reading, in order.
TEST_F(TrendWndTest, ExportWritesOneLinePerReading) {
    Reading(EKind::Temperature, 36.5, 60000);
    Reading(EKind::Pulse, 123.4, 60500, EAlarm::High);
    Reading(EKind::Pulse, 80, 0, EAlarm::None, false);  // outside a test: not the test's
    m_answer = Path("trend.csv");
    ClickButton("导出CSV...");
    WaitForExport();
    const QStringList lines = Lines(m_answer);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("time,elapsed_ms,port,device,kind,value,unit,alarm,text"));
    const QString time = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + time +
                                   U(R"(,60000,COM3,"/dev/pts/odd,name",temperature,36\.5,°C,,$)"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(U(R"(,60500,COM3,"/dev/pts/odd,name",pulse,123.4,/min,high,)")))
        << lines[2].toStdString();
    EXPECT_TRUE(m_boxes.empty());
}

// A fast stream is kept a block at a time: every reading reaches the export once, in
// order, across the blocks and the part of one still gathered, each with the port and
// device it came from (the sensor came back on another within a block).
TEST_F(TrendWndTest, ExportKeepsEveryReadingOfAFastStream) {
    constexpr DWORD kReadings = 10000;
    constexpr DWORD kMoved = 5000;
    for (DWORD i = 0; i < kReadings; ++i) {
        if (i == kMoved) {
            Event(EMonitorEvent::PortReconnected, 7, "/dev/ttyUSB1");
        }
        Reading(EKind::Pulse, 60 + i % 50, i);
    }
    m_answer = Path("fast.csv");
    ClickButton("导出CSV...");
    WaitForExport();
    const QStringList lines = Lines(m_answer);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kReadings + 1));
    for (DWORD i = 0; i < kReadings; ++i) {
        const QString& line = lines[static_cast<qsizetype>(i + 1)];
        ASSERT_EQ(line.section(QLatin1Char(','), 1, 1).toUInt(), i) << "line " << i + 1;
        ASSERT_EQ(line.section(QLatin1Char(','), 2, 2),
                  i < kMoved ? QStringLiteral("COM3") : QStringLiteral("COM7"))
            << "line " << i + 1;
        ASSERT_TRUE(line.endsWith(QStringLiteral(",pulse,%1,/min,,").arg(60 + i % 50)))
            << line.toStdString();
    }
    EXPECT_TRUE(lines[kMoved].contains(QStringLiteral("odd,name")));
    EXPECT_TRUE(lines[kMoved + 1].contains(QStringLiteral(",/dev/ttyUSB1,pulse,")));
    EXPECT_TRUE(m_boxes.empty());
}

// "保存图片..." writes the two plots as a PNG.
TEST_F(TrendWndTest, SavePictureWritesThePlotsAsPng) {
    Reading(EKind::Temperature, 36.5, 1000);
    m_answer = Path("trend.png");
    ClickButton("保存图片...");
    QImage image;
    ASSERT_TRUE(image.load(m_answer, "PNG"));
    EXPECT_EQ(image.size(), m_wnd->PlotArea()->size());
    EXPECT_TRUE(m_boxes.empty());
}

// A plot keeps at most one point per pixel column of its plot area.
TEST_F(TrendWndTest, APlotKeepsAtMostOnePointPerPixelColumn) {
    m_wnd->resize(420, 500);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return m_wnd->View(EKind::Pulse)->chart()->plotArea().width() < 420; }, kWaitMs));
    for (DWORD i = 0; i < 5000; ++i) {
        Reading(EKind::Pulse, 60 + i % 50, i * 500);
    }
    const int width = static_cast<int>(m_wnd->View(EKind::Pulse)->chart()->plotArea().width());
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return m_wnd->Line(EKind::Pulse)->count() > 0; }, kWaitMs));
    m_wnd->UpdatePlots();
    EXPECT_LE(m_wnd->Line(EKind::Pulse)->count(), width);
    EXPECT_GE(m_wnd->Line(EKind::Pulse)->count(), width / 2 - 4);
}

// The plots' pace: a frame apart while an update is cheap; after a heavy one, fifty
// times its cost, but never more than a second, so the plots stay live.
TEST(TrendWndPace, AHeavyUpdatePutsTheNextOneOff) {
    constexpr qint64 kMs = 1000000;
    EXPECT_EQ(CTrendWnd::NextFrameMs(0), CTrendWnd::kFrameMs);
    EXPECT_EQ(CTrendWnd::NextFrameMs(2 * kMs), CTrendWnd::kFrameMs);
    EXPECT_EQ(CTrendWnd::NextFrameMs(4 * kMs), 200);
    EXPECT_EQ(CTrendWnd::NextFrameMs(60 * kMs), CTrendWnd::kMaxFrameMs);
    // Readings far faster than a sensor sends them hold the plots to two updates a second.
    EXPECT_EQ(CTrendWnd::NextFrameMs(0, 115, 100), CTrendWnd::kFrameMs);  // the line's rate
    EXPECT_EQ(CTrendWnd::NextFrameMs(0, 10000, 100), CTrendWnd::kFrameMs);
    EXPECT_EQ(CTrendWnd::NextFrameMs(0, 10001, 100), CTrendWnd::kFloodFrameMs);
    EXPECT_EQ(CTrendWnd::NextFrameMs(0, 10001, 0), CTrendWnd::kFrameMs);  // no frame before
    EXPECT_EQ(CTrendWnd::NextFrameMs(60 * kMs, 10001, 100), CTrendWnd::kMaxFrameMs);
}

// A flood of readings, as from a test or a line gone wrong, slows the plots: the window
// counts what came between two updates.
TEST_F(TrendWndTest, AFloodOfReadingsSlowsThePlots) {
    Reading(EKind::Pulse, 72, 0);
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 1));
    for (DWORD i = 1; i <= 100000; ++i) {
        Reading(EKind::Pulse, 60 + i % 40, i);
    }
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return m_wnd->Line(EKind::Pulse)->count() > 1; }, kWaitMs));
    EXPECT_GE(m_wnd->FrameIntervalMs(), CTrendWnd::kFloodFrameMs);
}

// What the plots cost the screen counts too: after a slow paint (a slow display), the
// next update waits as it would after a slow update.
TEST_F(TrendWndTest, ASlowPaintPutsTheNextUpdateOff) {
    class CSlowPaint final : public QObject {
    public:
        int m_paints = 0;

    protected:
        bool eventFilter(QObject* /*watched*/, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++m_paints;
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            return false;
        }
    } slowPaint;
    // An update is repainted through an update request only once the window is on the
    // screen; before, the first exposure paints it (on Wayland that waits for the
    // compositor, which under load comes after the first update).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_wnd.get()));
    m_wnd->View(EKind::Pulse)->viewport()->installEventFilter(&slowPaint);
    Reading(EKind::Pulse, 72, 1000);
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 1));
    // The new point is painted after that update; the next update counts the paint.
    const int paintsBefore = slowPaint.m_paints;
    ASSERT_TRUE(ProcessEventsUntil([&] { return slowPaint.m_paints > paintsBefore; }, kWaitMs));
    Reading(EKind::Pulse, 80, 2000);
    ASSERT_TRUE(WaitForPoints(EKind::Pulse, 2));
    EXPECT_EQ(m_wnd->FrameIntervalMs(), CTrendWnd::kMaxFrameMs);
    m_wnd->View(EKind::Pulse)->viewport()->removeEventFilter(&slowPaint);
}

// Readings that could not be kept aside (no writable cache folder) make the export
// say so rather than write a file that silently lacks them.
TEST_F(TrendWndTest, ReadingsThatCouldNotBeKeptMakeTheExportSaySo) {
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/proc");
    Reading(EKind::Pulse, 72, 1000);
    m_answer = Path("trend.csv");
    ClickButton("导出CSV...");
    WaitForExport();
    if (wasSet) {
        qputenv("XDG_CACHE_HOME", saved);
    } else {
        qunsetenv("XDG_CACHE_HOME");
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].contains(U("测试数据没有能暂存"))) << m_boxes[0].toStdString();
    EXPECT_FALSE(QFile::exists(m_answer));
}

// The test's readings are kept in the user's cache folder (not /tmp, memory where it is
// tmpfs), in a file with no name, so a crash or a signal leaves nothing behind; an
// export gives it none either. The folder is the user's alone.
TEST_F(TrendWndTest, ReadingsAreKeptInAnUnnamedFileInTheCacheFolder) {
    const QString cache = Path("cache");
    const CEnvSetting xdg("XDG_CACHE_HOME", cache.toLocal8Bit());
    for (DWORD i = 0; i < 5000; ++i) {  // more than a block
        Reading(EKind::Pulse, 60 + i % 50, i);
    }
    m_answer = Path("trend.csv");
    ClickButton("导出CSV...");
    WaitForExport();
    ASSERT_EQ(Lines(m_answer).size(), 5001);
    const std::string folder = (cache + QStringLiteral("/vemora")).toStdString();
    EXPECT_EQ(FileMode(QString::fromStdString(folder)), 0700u);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(folder, ec)) << "the file has a name";
    const std::vector<std::string> files = OpenFiles();
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [&](const std::string& f) {
                                return f.rfind(folder + "/", 0) == 0 && f.ends_with(" (deleted)");
                            }),
              1);
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("vemora-trend") != f.npos; }),
              0);
}

// The export runs beside the window: the click returns at once with a progress box;
// cancelling it leaves an older file at the path as it was, and an export that runs to
// its end writes every reading, for the owner alone (a patient's vital signs).
TEST_F(TrendWndTest, TheExportRunsBesideTheWindowAndCanBeCancelled) {
    const CEnvSetting xdg("XDG_CACHE_HOME", Path("cache").toLocal8Bit());
    constexpr DWORD kReadings = 300000;
    SReading r;
    r.kind = EKind::Temperature;
    r.inTest = true;
    const std::string texts[] = {"36.5", "36.6", "36.7"};
    for (DWORD i = 0; i < kReadings; ++i) {
        r.raw = 365 + i % 3;
        r.value = r.raw / 10.0;
        r.valueText = texts[i % 3];
        r.elapsedMs = i;
        m_wnd->Store().OnReading(r);
    }
    m_answer = Path("big.csv");
    {
        QFile older(m_answer);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older export\r\n");
    }
    const mode_t umaskWas = ::umask(022);
    ClickButton("导出CSV...");
    ASSERT_TRUE(m_wnd->ExportRunning()) << "the click waited for the export";
    QProgressDialog* progress = m_wnd->ExportProgress();
    ASSERT_NE(progress, nullptr);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    WaitForExport();
    const QStringList afterCancel = Lines(m_answer);
    EXPECT_EQ(afterCancel.size(), 1);
    EXPECT_EQ(afterCancel.value(0), QStringLiteral("older export"));
    EXPECT_TRUE(m_boxes.empty());

    ClickButton("导出CSV...");
    WaitForExport();
    ::umask(umaskWas);
    const QStringList lines = Lines(m_answer);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kReadings + 1));
    EXPECT_TRUE(lines.back().contains(QStringLiteral(",299999,COM3,")));
    EXPECT_EQ(FileMode(m_answer), 0600u);
    EXPECT_TRUE(m_boxes.empty());
}

// A long test fills the cap, or the filesystem of the cache folder (a small one of its
// own here): the oldest readings are thinned to the lowest and highest of each stretch,
// an alarm's peak and dip among them; the newest stay as they came, all in order; the
// file keeps within bounds and the window says so.
struct CapRow {
    const char* name;
    std::uint64_t capBytes;
    bool smallFilesystem;  // a 2 MB tmpfs (needs root to mount; skipped without)
    const char* notice;
};

void PrintTo(const CapRow& row, std::ostream* out) {
    *out << row.name;
}

class TrendCapTable : public TrendWndTest, public ::testing::WithParamInterface<CapRow> {};

TEST_P(TrendCapTable, TheOldestAreThinnedAndTheWindowSaysSo) {
    const QString cache = Path("cache");
    ASSERT_TRUE(QDir().mkpath(cache));
    const std::string mountPoint = cache.toStdString();
    struct SMount {
        std::string at;
        ~SMount() {
            if (!at.empty()) {
                ::umount2(at.c_str(), MNT_DETACH);  // the store's descriptor may still hold it
            }
        }
    } mounted;
    std::uint64_t bound = GetParam().capBytes;
    if (GetParam().smallFilesystem) {
        if (::mount("vemora-test", mountPoint.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
            GTEST_SKIP() << "no filesystem of our own here: " << std::strerror(errno);
        }
        mounted.at = mountPoint;
        bound = 2u << 20;
    }
    const CEnvSetting xdg("XDG_CACHE_HOME", cache.toLocal8Bit());
    m_wnd->Store().Readings().SetCapBytes(GetParam().capBytes);
    constexpr DWORD kReadings = 300000;
    constexpr DWORD kPeak = 1000;
    constexpr DWORD kDip = 2000;
    for (DWORD i = 0; i < kReadings; ++i) {
        Reading(EKind::Pulse,
                i == kPeak  ? 190
                : i == kDip ? 31
                            : 60 + i % 30,
                i,
                i == kPeak  ? EAlarm::High
                : i == kDip ? EAlarm::Low
                            : EAlarm::None);
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_wnd->Notice()->isVisible(); }, kWaitMs));
    EXPECT_TRUE(m_wnd->Notice()->text().contains(U(GetParam().notice)))
        << m_wnd->Notice()->text().toStdString();
    EXPECT_LE(m_wnd->Store().Readings().FileBytes(), bound);

    m_answer = Path("long.csv");
    ClickButton("导出CSV...");
    WaitForExport();
    EXPECT_TRUE(m_boxes.empty());
    const QStringList lines = Lines(m_answer);
    constexpr qsizetype kNewest = 16384;  // a quarter of the smallest cap at least
    ASSERT_GT(lines.size(), kNewest);
    EXPECT_LT(lines.size(), static_cast<qsizetype>(kReadings / 2));
    qint64 last = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qint64 elapsed = lines[i].section(QLatin1Char(','), 1, 1).toLongLong();
        ASSERT_GT(elapsed, last) << "line " << i;
        last = elapsed;
        if (i >= lines.size() - kNewest) {
            ASSERT_EQ(elapsed, static_cast<qint64>(kReadings) - (lines.size() - i)) << "line " << i;
        }
    }
    EXPECT_TRUE(lines.filter(QStringLiteral(",1000,COM3,"))
                    .value(0)
                    .contains(QStringLiteral(",190,/min,high,")));
    EXPECT_TRUE(lines.filter(QStringLiteral(",2000,COM3,"))
                    .value(0)
                    .contains(QStringLiteral(",31,/min,low,")));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TrendCapTable,
    ::testing::Values(CapRow{"Cap", 1u << 20, false, "暂存已到上限（1 MB）"},
                      CapRow{"SmallFilesystem", 1u << 30, true, "暂存盘空间不足"}),
    [](const ::testing::TestParamInfo<CapRow>& info) { return std::string(info.param.name); });

// Saving where nothing may be written gives a box naming the file, and writes nothing.
struct UnwritableRow {
    const char* name;
    bool picture;
    bool inProc;  // /proc refuses even root; a read-only folder refuses everyone else
};

class TrendUnwritableTable : public TrendWndTest,
                             public ::testing::WithParamInterface<UnwritableRow> {};

TEST_P(TrendUnwritableTable, SavingToAnUnwritableFolderGivesABox) {
    QString folder = QStringLiteral("/proc");
    if (!GetParam().inProc) {
        folder = Path("locked");
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (::access(folder.toLocal8Bit().constData(), W_OK) == 0) {
            GTEST_SKIP() << "a read-only folder stays writable for root";
        }
    }
    Reading(EKind::Pulse, 72, 1000);
    m_answer =
        folder + (GetParam().picture ? QStringLiteral("/trend.png") : QStringLiteral("/trend.csv"));
    if (GetParam().picture) {
        m_wnd->OnButtonSavePicture();
    } else {
        m_wnd->OnButtonExportCsv();
        WaitForExport();
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].contains(m_answer)) << m_boxes[0].toStdString();
    EXPECT_TRUE(m_boxes[0].startsWith(GetParam().picture ? U("图片没有保存") : U("CSV没有导出")));
    EXPECT_FALSE(QFile::exists(m_answer));
    if (!GetParam().inProc) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, TrendUnwritableTable,
                         ::testing::Values(UnwritableRow{"PictureInProc", true, true},
                                           UnwritableRow{"CsvInProc", false, true},
                                           UnwritableRow{"PictureInReadOnlyFolder", true, false},
                                           UnwritableRow{"CsvInReadOnlyFolder", false, false}),
                         [](const ::testing::TestParamInfo<UnwritableRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vemora
