// SPDX-License-Identifier: MIT
// The real vemora recording and monitoring without a window, against the sensor model on a
// pseudo-terminal: signals, exit statuses, the stop command on the line, whole last lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include <unistd.h>

#include "sensor/SensorThread.h"
#include "serial/UucpLock.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;

// Each test starts the built program as a child process, polls with WaitFor until its output, its
// record or its lock file shows that it is at work, then sends it a signal and checks how it ended
// and what it left behind. Where a sensor is used, it is declared before the process, so the
// pseudo-terminal outlives the child. The result of the wait is asserted only after the child has
// been signalled and has finished, so a run that never streamed is still ended first.
constexpr int kWaitMs = 20000;

// A text that ends in CRLF gives one empty element at the end: "a\r\nb\r\n" becomes "a", "b" and
// "". A last line still being written counts as an element too.
QStringList Lines(const QByteArray& text) {
    return QString::fromUtf8(text).split(QStringLiteral("\r\n"));
}

// Both words are matched with the commas around them, as the kind field of a row. The header and
// the event rows do not match and are not counted.
int ReadingLines(const QByteArray& text) {
    int n = 0;
    for (const QString& line : Lines(text)) {
        n += line.contains(QStringLiteral(",temperature,")) ||
                     line.contains(QStringLiteral(",pulse,"))
                 ? 1
                 : 0;
    }
    return n;
}

// What a whole record looks like: CRLF-ended lines of nine fields, the last one given.
void ExpectWholeRecord(const QByteArray& text, const QString& lastEvent) {
    // The closing CRLF shows that the last line was not cut short. On failure the last 80 bytes
    // are printed.
    ASSERT_TRUE(text.endsWith("\r\n")) << text.right(80).toStdString();
    QStringList lines = Lines(text);
    lines.removeLast();  // after the final CRLF
    // The header and at least one row; front() and back() below need a list that is not empty.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front(),
              QStringLiteral("time,elapsed_ms,port,device,kind,value,unit,alarm,text"));
    for (const QString& line : lines) {
        // Nine fields have eight commas between them. The header is in the list as well and is
        // held to the same count.
        EXPECT_EQ(line.count(QLatin1Char(',')), 8) << line.toStdString();
    }
    // After the kind "event" the value, unit and alarm fields are empty, which gives four commas
    // in a row before the text.
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral(",event,,,,") + lastEvent))
        << lines.back().toStdString();
}

// Polls (bounded) while the program runs.
bool WaitFor(QProcess& process, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // start() returns before the program is up, but its state is then Starting, not
        // NotRunning, so a poll right after start() does not give up early.
        if (timer.elapsed() > kWaitMs || process.state() == QProcess::NotRunning) {
            // Asked once more, because the last output may have come in between the check above
            // and the end of the program.
            return done();
        }
        // Returns early when output arrives, else after 50 ms. No event loop turns here, so this
        // call is also what reads the child's pipes and brings its state up to date.
        process.waitForReadyRead(50);
    }
    return true;
}

// With offscreen false the child gets neither a platform choice nor a display address, so a
// headless run that needed a display could not start. The inherited platform setting is dropped in
// both cases, so the caller's shell does not decide the outcome.
QProcessEnvironment Environment(bool offscreen) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (offscreen) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    return env;
}

// With autostart false the sensor model waits for the start command, so readings prove that the
// program sent it.
SSensorOptions Streaming(bool autostart) {
    SSensorOptions options;
    options.frameRate = 50;
    options.autostart = autostart;
    return options;
}

// CPU seconds the process has used (user and system), from /proc.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QString text = QString::fromLatin1(stat.readAll());
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QStringList fields =
        text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int LineOf(const QStringList& lines, const QString& part, int from = 0) {
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].contains(part)) {
            return i;
        }
    }
    return -1;
}

// --headless --reconnect: the device goes (its line hangs up) and comes back behind the
// model's link five and a half seconds later; the box waits without using the CPU, opens
// the link again, resumes the test, and the record tells the loss and the return.
TEST(HeadlessReconnect, WaitsIdleForTheDeviceAndResumesTheTestWhenItIsBack) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SSensorOptions options = Streaming(false);
    options.hangupAfterSeconds = 1.0;
    options.comeBackAfter = 5.5;
    options.link = folder.filePath(QStringLiteral("sensor")).toStdString();
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(false));
    vemora.start(
        QStringLiteral(VEMORA_EXE),
        {QStringLiteral("--headless"), QStringLiteral("--reconnect"), QStringLiteral("--port"),
         QStringLiteral("COM1=") + QString::fromStdString(options.link)});
    QByteArray out;
    QByteArray err;
    const auto take = [&] {
        out += vemora.readAllStandardOutput();
        err += vemora.readAllStandardError();
    };
    ASSERT_TRUE(WaitFor(vemora,
                        [&] {
                            take();
                            return out.contains(",event,,,,port-lost");
                        }))
        << out.toStdString() << err.toStdString();
    const double cpuBefore = CpuSeconds(vemora.processId());
    ASSERT_TRUE(sensor.WaitForComebacks(1, 20s));
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    const double cpuWhileWaiting = CpuSeconds(vemora.processId()) - cpuBefore;
    ASSERT_TRUE(
        WaitFor(vemora,
                [&] {
                    take();
                    const QStringList lines = Lines(out);
                    const int back = LineOf(lines, QStringLiteral(",event,,,,port-reconnected"));
                    return back >= 0 && LineOf(lines, QStringLiteral(",temperature,"), back) >= 0;
                }))
        << out.toStdString() << err.toStdString();
    const qint64 resumedMs = sinceReturn.elapsed();
    ::kill(static_cast<pid_t>(vemora.processId()), SIGTERM);
    ASSERT_TRUE(vemora.waitForFinished(kWaitMs));
    take();
    EXPECT_EQ(vemora.exitCode(), 0) << err.toStdString();
    // Over four seconds of waiting: a loose bound that only a busy loop breaks.
    EXPECT_LT(cpuWhileWaiting, 0.2);
    EXPECT_LT(resumedMs, 1000);
    EXPECT_EQ(sensor.Counters().startCommands, 2u);
    EXPECT_TRUE(err.contains("was lost; waiting for it to come back")) << err.toStdString();
    const QStringList lines = Lines(out);
    const int lost = LineOf(lines, QStringLiteral("port-lost"));
    const int back = LineOf(lines, QStringLiteral("port-reconnected"));
    ASSERT_GE(lost, 0);
    ASSERT_GT(back, lost);
    // The test goes on across the gap: readings after the return still count its time.
    const int after = LineOf(lines, QStringLiteral(",temperature,"), back);
    ASSERT_GT(after, back);
    EXPECT_FALSE(lines[after].section(QLatin1Char(','), 1, 1).isEmpty())
        << lines[after].toStdString();
    ExpectWholeRecord(out, QStringLiteral("port-closed"));
}

// --headless --stale-after: a sensor quiet for a second mid-test is told stale, then fresh.
TEST(HeadlessStale, ASilentSensorIsToldStaleThenFreshInTheRecord) {
    SSensorOptions options = Streaming(false);
    options.silenceAfter = 0.5;
    options.silenceFor = 1.2;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(false));
    vemora.start(QStringLiteral(VEMORA_EXE),
                 {QStringLiteral("--headless"), QStringLiteral("--stale-after"),
                  QStringLiteral("0.4"), QStringLiteral("--port"),
                  QStringLiteral("COM2=") + QString::fromStdString(sensor.SlavePath())});
    QByteArray out;
    const bool told = WaitFor(vemora, [&] {
        out += vemora.readAllStandardOutput();
        const QStringList lines = Lines(out);
        const int fresh = LineOf(lines, QStringLiteral(",event,,,,fresh"));
        return fresh >= 0 && LineOf(lines, QStringLiteral(",pulse,"), fresh) >= 0;
    });
    ::kill(static_cast<pid_t>(vemora.processId()), SIGTERM);
    ASSERT_TRUE(vemora.waitForFinished(kWaitMs));
    out += vemora.readAllStandardOutput();
    ASSERT_TRUE(told) << out.toStdString() << vemora.readAllStandardError().toStdString();
    const QStringList lines = Lines(out);
    const int stale = LineOf(lines, QStringLiteral(",event,,,,stale"));
    const int fresh = LineOf(lines, QStringLiteral(",event,,,,fresh"));
    ASSERT_GE(stale, 0);
    EXPECT_GT(fresh, stale);
    // Each is told once for the one gap, during the test (with its elapsed time).
    EXPECT_EQ(lines.filter(QStringLiteral(",event,,,,stale")).size(), 1);
    EXPECT_FALSE(lines[stale].section(QLatin1Char(','), 1, 1).isEmpty());
    EXPECT_EQ(LineOf(lines, QStringLiteral(",COM2,")),
              LineOf(lines, QStringLiteral("port-opened")));
    ExpectWholeRecord(out, QStringLiteral("port-closed"));
}

// --headless --trace: the engine's trace lines reach standard error.
TEST(HeadlessTrace, TheEnginesTraceReachesStandardError) {
    CSensorThread sensor(Streaming(false));
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(false));
    vemora.start(QStringLiteral(VEMORA_EXE),
                 {QStringLiteral("--headless"), QStringLiteral("--trace"), QStringLiteral("--port"),
                  QStringLiteral("COM1=") + QString::fromStdString(sensor.SlavePath())});
    const QByteArray opened =
        "Communicationport 1 is " + QByteArray::fromStdString(sensor.SlavePath());
    QByteArray err;
    const bool traced = WaitFor(vemora, [&] {
        err += vemora.readAllStandardError();
        return err.contains(opened) && err.contains("Thread started");
    });
    ::kill(static_cast<pid_t>(vemora.processId()), SIGTERM);
    ASSERT_TRUE(vemora.waitForFinished(kWaitMs));
    err += vemora.readAllStandardError();
    EXPECT_TRUE(traced) << err.toStdString();
    EXPECT_EQ(vemora.exitCode(), 0) << err.toStdString();
}

// The parameter is the number of the signal to send.
class HeadlessSignal : public ::testing::TestWithParam<int> {};

TEST_P(HeadlessSignal, EndsWithStatusZeroTheStopCommandSentAndAWholeRecord) {
    CSensorThread sensor(Streaming(false));
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(false));  // no display needed
    // The port named with --port is watched, whatever its number.
    vemora.start(QStringLiteral(VEMORA_EXE),
                 {QStringLiteral("--headless"), QStringLiteral("--port"),
                  QStringLiteral("COM3=") + QString::fromStdString(sensor.SlavePath())});
    // Each read empties the process's buffer, so the pieces are gathered here and the count runs
    // over the whole text so far.
    QByteArray out;
    const bool streaming = WaitFor(vemora, [&] {
        out += vemora.readAllStandardOutput();
        return ReadingLines(out) >= 4;
    });
    ::kill(static_cast<pid_t>(vemora.processId()), GetParam());  // mid-stream
    ASSERT_TRUE(vemora.waitForFinished(kWaitMs));
    // Fetches what was written after the last poll, the port-closed line among it.
    out += vemora.readAllStandardOutput();
    ASSERT_TRUE(streaming) << out.toStdString() << vemora.readAllStandardError().toStdString();
    // A signal left to its default action would end the process as CrashExit; NormalExit shows
    // that the program handled it.
    EXPECT_EQ(vemora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vemora.exitCode(), 0) << vemora.readAllStandardError().toStdString();
    EXPECT_EQ(sensor.Counters().startCommands, 1u);
    // The sensor reads the line in its own thread and may get to the stop command only after the
    // program is gone, hence the wait.
    EXPECT_TRUE(
        sensor.WaitUntil([](const SSensorCounters& c) { return c.stopCommands == 1; }, 10s));
    ExpectWholeRecord(out, QStringLiteral("port-closed"));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Int" : "Term");
                         });

// Nobody presses the start button in this run, so the sensor streams by itself (autostart).
TEST(WindowRecord, SigtermMidStreamClosesTheWindowAndLeavesAWholeRecord) {
    CSensorThread sensor(Streaming(true));
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The comma and the quotes are part of the file name. QProcess hands arguments over without a
    // shell, so they need no escaping.
    const QString path = dir.filePath(QStringLiteral("window,\"record\".csv"));
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(true));
    vemora.start(QStringLiteral(VEMORA_EXE),
                 {QStringLiteral("--port"),
                  QStringLiteral("COM1=") + QString::fromStdString(sensor.SlavePath()),
                  QStringLiteral("--record"), path});
    QFile file(path);
    const bool streaming = WaitFor(vemora, [&] {
        // Opened afresh for each poll, as another process is writing the file. Until the file
        // exists the read gives nothing, which counts as no readings.
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        file.close();
        return ReadingLines(text) >= 4;
    });
    ::kill(static_cast<pid_t>(vemora.processId()), SIGTERM);
    ASSERT_TRUE(vemora.waitForFinished(kWaitMs));
    ASSERT_TRUE(streaming) << vemora.readAllStandardError().toStdString();
    EXPECT_EQ(vemora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vemora.exitCode(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ExpectWholeRecord(file.readAll(), QStringLiteral("port-closed"));
}

// Every window run, not only one with --record, ends in order on SIGINT or SIGTERM: an open
// box is closed first, the port's lock file goes, and the status is 0.
struct WindowSignalCase {
    const char* name;
    int signal;
    bool portPresent;  // else the start-up box "没有发现此串口" is open
    bool record;
};

class WindowSignal : public ::testing::TestWithParam<WindowSignalCase> {};

TEST_P(WindowSignal, EndsWithStatusZeroAndLeavesNoLockFile) {
    const WindowSignalCase& c = GetParam();
    CSensorThread sensor(Streaming(false));
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string device = c.portPresent ? sensor.SlavePath() : "/dev/vemora-no-such-port";
    QStringList args{QStringLiteral("--port"),
                     QStringLiteral("COM1=") + QString::fromStdString(device)};
    if (c.record) {
        args << QStringLiteral("--record") << dir.filePath(QStringLiteral("r.csv"));
    }
    const QString lockFile = QStringLiteral("/run/lock/") +
                             QString::fromStdString(CUucpLock::FileName(sensor.SlavePath()));
    QProcess vemora;
    vemora.setProcessEnvironment(Environment(true));
    vemora.start(QStringLiteral(VEMORA_EXE), args);
    ASSERT_TRUE(vemora.waitForStarted(kWaitMs));
    // Ours, not one a killed program left for an earlier terminal of the same number.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(vemora.processId()));
    const auto lockIsOurs = [&] {
        QFile file(lockFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == pid;
    };
    if (c.portPresent) {
        ASSERT_TRUE(WaitFor(vemora, lockIsOurs))
            << "no lock file of ours: " << lockFile.toStdString();
    } else {
        QThread::msleep(1500);  // the box is up, or comes up once the signal is in
    }
    ::kill(static_cast<pid_t>(vemora.processId()), c.signal);
    const bool ended = vemora.waitForFinished(kWaitMs);
    if (!ended) {
        vemora.kill();
        vemora.waitForFinished(kWaitMs);
    }
    ASSERT_TRUE(ended) << "still running after the signal";
    EXPECT_EQ(vemora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vemora.exitCode(), 0) << vemora.readAllStandardError().toStdString();
    EXPECT_FALSE(c.portPresent ? QFile::exists(lockFile) : lockIsOurs());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowSignal,
    ::testing::Values(WindowSignalCase{"TermWithItsPort", SIGTERM, true, false},
                      WindowSignalCase{"IntWithItsPort", SIGINT, true, false},
                      WindowSignalCase{"TermOverTheStartUpBox", SIGTERM, false, false},
                      WindowSignalCase{"IntOverTheStartUpBoxWithARecord", SIGINT, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first program keeps recording while two others, one headless and one with a window, are
// started on its file. Both must end by themselves with status 2.
TEST(Record, ASecondVemoraRecordingIntoTheSameFileIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.csv"));
    QProcess first;
    first.setProcessEnvironment(Environment(false));
    first.start(QStringLiteral(VEMORA_EXE), {QStringLiteral("--headless"), QStringLiteral("--demo"),
                                             QStringLiteral("--record"), path});
    QFile file(path);
    const bool recording = WaitFor(first, [&] {
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        file.close();
        return ReadingLines(text) >= 1;  // the demo sensor answers the start command
    });
    // Both rounds use the offscreen platform, so the window run needs no display either.
    for (const bool headless : {true, false}) {
        QProcess second;
        second.setProcessEnvironment(Environment(true));
        QStringList args{QStringLiteral("--record"), path};
        if (headless) {
            args << QStringLiteral("--headless") << QStringLiteral("--demo");
        }
        second.start(QStringLiteral(VEMORA_EXE), args);
        ASSERT_TRUE(second.waitForFinished(kWaitMs));
        EXPECT_EQ(second.exitCode(), 2) << headless;
        EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                        .contains(QStringLiteral("is being written by another Vemora")));
    }
    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    ASSERT_TRUE(recording) << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first record still has its header, its nine-field lines and its own last event, so the
    // refused programs left no stray text in it.
    ExpectWholeRecord(file.readAll(), QStringLiteral("port-closed"));
}

}  // namespace
}  // namespace vemora
