// SPDX-License-Identifier: MIT
// Figures of the whole road from the serial line to the real, shown main window on
// the platform of the environment (offscreen when QT_QPA_PLATFORM is unset; on X:
// bash tests/with-xvfb.sh bench_window), each beside a plain reader doing one
// read() per byte on the same kind of line in the same run. Printed, never asserted:
//  - max throughput with back-pressure (the feeder blocks when the line is full);
//  - lossless paced rate: the fastest fixed pace at which a non-blocking feeder
//    never finds the line full (like a UART that would overrun);
//  - CPU seconds per MB, idle CPU and wake-ups over 10 s (the process's threads,
//    /proc/self/task/*/schedstat and status; the feeders' own threads left out),
//    at rest beside a bare shown window woken as often as the icon steps, beside the
//    same window sending the X server one no-op request at each of those wakes (on X,
//    the least any step the desktop can see costs), beside it showing a prepared
//    icon at each wake (the least an icon step on the window thread costs), and beside
//    a thread of its own showing the prepared icons on it (the least a step costs that
//    leaves the window thread asleep, as the program's does);
//  - resident memory idle and peak under the stream;
//  - latency at 57600 baud (median, 99th percentile) from a reading's last byte to the
//    paint of the result label that shows it, and of single readings to the label's paint;
//  - CPU share of one core while the sensor model streams at 57600 baud (a frame at a
//    time, as a UART driver hands its bursts on), beside the plain reader's; in
//    `line`, three rounds of each taken in turn, so a change in the machine's load
//    falls on both sides.
// Usage: bench_window [MEGABYTES]     (default 10)
//        bench_window line [SECONDS]  only the line-rate figures, SECONDS for each side
//                                     (default 60, in three rounds; shorter for a quick
//                                     look, longer to profile)
//        bench_window idle SECONDS    only the idle figures (port open, test running)

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BoxesOnStderr.h"
#include "bench/EventPump.h"
#include "bench/FrameFeed.h"
#include "bench/ProcStatus.h"
#include "dialog/VemoraDlg.h"
#include "platform/core/SyncDelivery.h"
#include "platform/core/TickThread.h"
#include "platform/core/UniqueFd.h"
#include "platform/qt/PreparedWindowIcon.h"
#include "platform/qt/WinApp.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "sensor/PseudoTerminal.h"
#include "sensor/SensorThread.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"
#include "widgets/AnimateDlgIcon.h"

namespace vemora {
namespace {

using bench::Frame;
using bench::Pump;
using bench::WriteFrames;

using Clock = std::chrono::steady_clock;

constexpr double kLineFramesPerSecond = 57600.0 / 10 / 5;  // ten bits a byte, five a frame
constexpr int kIdleSeconds = 10;
constexpr int kIconStepMs = static_cast<int>(CVemoraDlg::kIconTimerPeriodMs);
constexpr int kLineSeconds = 10;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long long Nanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Writes count frames on the master, one every period, noting when each went out.
std::thread PaceFrames(int master, std::size_t count, std::chrono::nanoseconds period,
                       std::vector<std::atomic<long long>>& sentAt) {
    return std::thread([master, count, period, &sentAt] {
        const auto begin = Clock::now();
        std::uint8_t frame[5];
        for (std::size_t i = 0; i < count; ++i) {
            std::this_thread::sleep_until(begin + i * period);
            Frame(i, frame);
            sentAt[i].store(Nanos(Clock::now()));
            if (::write(master, frame, 5) != 5) {
                break;
            }
        }
    });
}

QString ReadingText(std::size_t i) {
    const unsigned reading = 300 + static_cast<unsigned>(i % 100);
    char text[32];
    std::snprintf(text, sizeof text, "体温：%u.%u℃", reading / 10, reading % 10);
    return QString::fromUtf8(text);
}

// Feeds frames at a fixed byte rate for `seconds` without ever blocking: a full line
// loses the rest (returns false). `written` gets the whole frames that went out.
bool FeedPaced(int master, double bytesPerSecond, double seconds, std::size_t& written) {
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    const auto begin = Clock::now();
    const auto tick = std::chrono::microseconds(1000);
    std::vector<std::uint8_t> frames;
    std::size_t sentBytes = 0;
    bool lossless = true;
    for (int n = 1; Seconds(Clock::now() - begin) < seconds; ++n) {
        std::this_thread::sleep_until(begin + n * tick);
        const double due = bytesPerSecond * Seconds(Clock::now() - begin);
        std::size_t bytes = 0;
        if (due > static_cast<double>(sentBytes)) {
            bytes = (static_cast<std::size_t>(due) - sentBytes) / 5 * 5;
        }
        frames.resize(bytes);
        for (std::size_t k = 0; k < bytes; k += 5) {
            Frame((sentBytes + k) / 5, frames.data() + k);
        }
        std::size_t put = 0;
        while (put < bytes) {
            const ssize_t w = ::write(master, frames.data() + put, bytes - put);
            if (w <= 0) {
                lossless = false;
                break;
            }
            put += static_cast<std::size_t>(w);
        }
        sentBytes += put;
        if (!lossless) {
            break;
        }
    }
    ::fcntl(master, F_SETFL, flags);
    // A partly written frame is completed so the reader's count stays whole.
    if (sentBytes % 5 != 0) {
        std::uint8_t frame[5];
        Frame(sentBytes / 5, frame);
        const std::size_t rest = 5 - sentBytes % 5;
        if (::write(master, frame + 5 - rest, rest) == static_cast<ssize_t>(rest)) {
            sentBytes += rest;
        }
    }
    written = sentBytes / 5;
    return lossless;
}

struct SCounts {
    double cpuSeconds = 0;
    long switches = 0;  // voluntary (a sleep, then a wake-up) and preemptions
    long wakeUps = 0;   // voluntary only

    SCounts& operator+=(const SCounts& other) {
        cpuSeconds += other.cpuSeconds;
        switches += other.switches;
        wakeUps += other.wakeUps;
        return *this;
    }
};

// CPU time and context switches of this process's live threads, except `skip`: in all,
// and each thread's own, so that a thread ending in between (one of Qt's pool threads
// expires after 30 s idle) takes only itself out of a difference, not the rest.
struct SUsage : SCounts {
    std::map<pid_t, SCounts> threads;
};

SUsage ThreadsUsage(const std::set<pid_t>& skip = {}) {
    SUsage usage;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return usage;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atol(entry->d_name));
        if (tid <= 0 || skip.count(tid) != 0) {
            continue;
        }
        SCounts thread;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        unsigned long long ns = 0;
        schedstat >> ns;
        thread.cpuSeconds = static_cast<double>(ns) / 1e9;
        std::ifstream status(task + "/status");
        std::string word;
        while (status >> word) {
            if (word == "voluntary_ctxt_switches:" || word == "nonvoluntary_ctxt_switches:") {
                long n = 0;
                status >> n;
                thread.switches += n;
                thread.wakeUps += word == "voluntary_ctxt_switches:" ? n : 0;
            }
        }
        usage += thread;
        usage.threads.emplace(tid, thread);
    }
    ::closedir(dir);
    return usage;
}

// What the threads alive at the end used since `b`; one that began since counts whole.
SUsage operator-(const SUsage& a, const SUsage& b) {
    SUsage difference;
    for (const auto& [tid, now] : a.threads) {
        const auto then = b.threads.find(tid);
        if (then == b.threads.end()) {
            difference += now;
        } else {
            difference +=
                SCounts{now.cpuSeconds - then->second.cpuSeconds,
                        now.switches - then->second.switches, now.wakeUps - then->second.wakeUps};
        }
    }
    return difference;
}

std::set<pid_t> Tids() {
    std::set<pid_t> tids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (const long tid = std::atol(entry->d_name); tid > 0) {
                tids.insert(static_cast<pid_t>(tid));
            }
        }
        ::closedir(dir);
    }
    return tids;
}

// The sensor model on a thread of its own, and the threads it started, to be left out
// of the figures.
struct SSensorBeside {
    explicit SSensorBeside(const SSensorOptions& options) : sensor(options), skip(Tids()) {
        for (const pid_t tid : before) {
            skip.erase(tid);
        }
    }
    const std::set<pid_t> before = Tids();
    CSensorThread sensor;
    std::set<pid_t> skip;
};

double MiB(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The program idle: only its own event loop, no tick of ours.
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The figures of one reader.
struct SFigures {
    double throughput = 0;  // bytes/s
    double cpuPerMB = 0;
    double paced = 0;  // bytes/s
    bool pacedAtFeederLimit = false;
    double latencyMedian = 0;
    double latencyP99 = 0;
    double singleMedian = 0;  // single readings to paint (the window) or to read()
    double singleP99 = 0;
    double lineCpuShare = 0;
    std::optional<double> idleCpuMs;
    std::optional<double> idleWakes;
    std::optional<double> idleSwitches;
    long rssIdle = 0;
    long rssPeak = 0;
};

// The rates a paced feeder tries, until the first that loses bytes.
std::vector<double> PacedLadder() {
    std::vector<double> rates;
    for (double r = 50e3; r < 80e6; r *= 1.5) {
        rates.push_back(r);
    }
    return rates;
}

// ---- the plain reader: one read() per byte, on this thread ----

struct SPlainLine {
    std::optional<CPseudoTerminal> pty = CPseudoTerminal::Open(nullptr);
    CUniqueFd slave{::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
};

// Reads until `until` says stop (checked after each byte); returns the bytes read.
std::size_t ReadBytes(int fd, const std::function<bool(std::size_t got, std::uint8_t b)>& until) {
    std::size_t got = 0;
    while (true) {
        std::uint8_t b = 0;
        if (::read(fd, &b, 1) != 1) {
            return got;
        }
        ++got;
        if (until(got, b)) {
            return got;
        }
    }
}

double PlainLineShare(int seconds);

SFigures MeasurePlain(std::size_t frames) {
    SFigures f;
    {
        SPlainLine line;
        const std::size_t total = frames * 5;
        const SUsage before = ThreadsUsage();
        const auto start = Clock::now();
        std::thread writer([&] { WriteFrames(line.pty->MasterFd(), frames); });
        std::size_t bad = 0;
        std::uint8_t expected[5];
        const std::size_t got = ReadBytes(line.slave.Get(), [&](std::size_t n, std::uint8_t b) {
            if ((n - 1) % 5 == 0) {
                Frame((n - 1) / 5, expected);
            }
            bad += b != expected[(n - 1) % 5];
            return n >= total;
        });
        const double s = Seconds(Clock::now() - start);
        writer.join();
        const SUsage used = ThreadsUsage() - before;
        f.throughput = static_cast<double>(got) / s;
        f.cpuPerMB = used.cpuSeconds / (static_cast<double>(got) / 1e6);
        if (got != total || bad != 0) {
            std::printf("  plain reader: %zu of %zu bytes, %zu wrong\n", got, total, bad);
        }
    }
    // Paced: the feeder ends with one extra byte so the reader knows where to stop.
    f.pacedAtFeederLimit = true;
    for (const double rate : PacedLadder()) {
        SPlainLine line;
        std::atomic<std::size_t> total{SIZE_MAX};
        bool lossless = false;
        std::thread feeder([&] {
            std::size_t written = 0;
            lossless = FeedPaced(line.pty->MasterFd(), rate, 0.3, written);
            total = written * 5;
            const std::uint8_t end = 0;
            (void)!::write(line.pty->MasterFd(), &end, 1);
        });
        ReadBytes(line.slave.Get(), [&](std::size_t n, std::uint8_t) { return n > total; });
        feeder.join();
        if (!lossless) {
            f.pacedAtFeederLimit = false;
            break;
        }
        f.paced = rate;
    }
    // Latency at 57600 baud: from the write of a frame to the read() of its last byte.
    const auto latency = [](std::size_t count, std::chrono::nanoseconds period,
                            std::vector<double>& out) {
        SPlainLine line;
        std::vector<std::atomic<long long>> sentAt(count);
        std::thread pacer = PaceFrames(line.pty->MasterFd(), count, period, sentAt);
        ReadBytes(line.slave.Get(), [&](std::size_t n, std::uint8_t) {
            if (n % 5 == 0) {
                out.push_back(static_cast<double>(Nanos(Clock::now()) - sentAt[n / 5 - 1]) / 1e6);
            }
            return n >= count * 5;
        });
        pacer.join();
    };
    std::vector<double> paced;
    latency(3000, std::chrono::nanoseconds(static_cast<long long>(1e9 / kLineFramesPerSecond)),
            paced);
    f.latencyMedian = Percentile(paced, 0.5);
    f.latencyP99 = Percentile(paced, 0.99);
    std::vector<double> single;
    latency(100, std::chrono::milliseconds(20), single);
    f.singleMedian = Percentile(single, 0.5);
    f.singleP99 = Percentile(single, 0.99);
    f.lineCpuShare = PlainLineShare(kLineSeconds);
    return f;
}

// CPU share of one core while the plain reader reads the sensor model at the line rate;
// the model's own thread is left out.
double PlainLineShare(int seconds) {
    SSensorOptions options;
    options.frameRate = kLineFramesPerSecond;
    options.autostart = true;
    const SSensorBeside model(options);
    const CSensorThread& sensor = model.sensor;
    const std::set<pid_t>& skip = model.skip;
    CUniqueFd slave(::open(sensor.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const SUsage start = ThreadsUsage(skip);
    const auto begin = Clock::now();
    std::size_t checked = 0;
    ReadBytes(slave.Get(), [&](std::size_t, std::uint8_t) {
        // The clock is read once a frame, as often as the window looks at one.
        return ++checked % 5 == 0 && Seconds(Clock::now() - begin) >= seconds;
    });
    return (ThreadsUsage(skip) - start).cpuSeconds / Seconds(Clock::now() - begin);
}

// ---- the real window ----

struct SLabelPaints : QObject {
    explicit SLabelPaints(QLabel* label) : label(label) {}
    QLabel* label;
    std::vector<long long> at;   // paint times
    std::vector<QString> texts;  // what each paint showed
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            at.push_back(Nanos(Clock::now()));
            texts.push_back(label->text());
        }
        return false;
    }
};

// For each paint that showed a new reading: from the write of that reading (the newest
// sent before the paint with the text shown) to the paint, in ms.
std::vector<double> PaintLatencies(const SLabelPaints& paints,
                                   const std::vector<std::atomic<long long>>& sentAt) {
    std::vector<double> out;
    std::size_t next = 0;  // the first reading not yet sent before the paint
    long long last = -1;   // reading shown by the previous paint
    for (std::size_t p = 0; p < paints.at.size(); ++p) {
        while (next < sentAt.size() && sentAt[next].load() != 0 &&
               sentAt[next].load() < paints.at[p]) {
            ++next;
        }
        // Readings repeat every 100 frames: the newest with this text.
        for (std::size_t back = 0; back < 100 && back < next; ++back) {
            const std::size_t k = next - 1 - back;
            if (paints.texts[p] == ReadingText(k)) {
                if (static_cast<long long>(k) != last) {
                    out.push_back(static_cast<double>(paints.at[p] - sentAt[k].load()) / 1e6);
                    last = static_cast<long long>(k);
                }
                break;
            }
        }
    }
    return out;
}

class CShownWindow {
public:
    CShownWindow(CWinApp& app, const std::string& device) {
        m_map.Assign(1, device);
        m_dlg.SetPortMap(&m_map);
        app.m_pMainWnd = &m_dlg;
        m_app = &app;
        m_dlg.Create();
        m_dlg.show();
        Pump([&] { return m_dlg.windowHandle() != nullptr && m_dlg.windowHandle()->isExposed(); },
             5000);
        Idle(300);
    }
    ~CShownWindow() {
        m_dlg.DestroyWindow();
        m_app->m_pMainWnd = nullptr;
    }
    CVemoraDlg& Dlg() { return m_dlg; }
    QLabel* Result() { return qobject_cast<QLabel*>(m_dlg.GetDlgItem(IDC_STATIC_RESULT1)); }
    // Starts the test and takes the start command off the line.
    void StartTest(int master) {
        qobject_cast<QPushButton*>(m_dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
        std::uint8_t command[3];
        Pump([&] { return ::read(master, command, 3) == 3; }, 5000);
    }
    bool WaitHandled(unsigned long long count, int timeoutMs) {
        return Pump([&] { return m_dlg.Session().RxCharsHandled() >= count; }, timeoutMs);
    }

private:
    CPortMap m_map;
    CVemoraDlg m_dlg{nullptr};
    CWinApp* m_app = nullptr;
};

struct SWindowLine {
    std::optional<CPseudoTerminal> pty = CPseudoTerminal::Open(nullptr);
    SWindowLine() {
        std::string error;
        pty->HoldSlave(&error);
    }
};

// CPU share of one core while the sensor model streams at the line rate to the window;
// the model's own thread is left out.
double WindowLineShare(CWinApp& app, int seconds) {
    SSensorOptions options;
    options.frameRate = kLineFramesPerSecond;
    const SSensorBeside model(options);
    const std::set<pid_t>& skip = model.skip;
    CShownWindow window(app, model.sensor.SlavePath());
    qobject_cast<QPushButton*>(window.Dlg().GetDlgItem(IDC_BUTTON_TESTSTART))->click();
    Idle(1000);
    const SUsage start = ThreadsUsage(skip);
    const auto begin = Clock::now();
    const unsigned long long base = window.Dlg().Session().RxCharsHandled();
    Idle(seconds * 1000);
    const double share = (ThreadsUsage(skip) - start).cpuSeconds / Seconds(Clock::now() - begin);
    const auto bytes = window.Dlg().Session().RxCharsHandled() - base;
    if (bytes < static_cast<unsigned long long>(seconds * kLineFramesPerSecond * 5 * 0.9)) {
        std::printf("  window: only %llu bytes from the sensor in %d s\n", bytes, seconds);
    }
    return share;
}

// From a reading's last byte to the paint of the label showing it, frames paced at the
// line rate for `seconds`.
std::vector<double> WindowLinePaintLatency(CWinApp& app, int seconds) {
    SWindowLine line;
    CShownWindow window(app, line.pty->SlavePath());
    window.StartTest(line.pty->MasterFd());
    Idle(300);
    SLabelPaints paints(window.Result());
    window.Result()->installEventFilter(&paints);
    const auto count = static_cast<std::size_t>(seconds * kLineFramesPerSecond);
    std::vector<std::atomic<long long>> sentAt(count);
    const unsigned long long base = window.Dlg().Session().RxCharsHandled();
    std::thread pacer = PaceFrames(
        line.pty->MasterFd(), count,
        std::chrono::nanoseconds(static_cast<long long>(1e9 / kLineFramesPerSecond)), sentAt);
    window.WaitHandled(base + count * 5, (seconds + 10) * 1000);
    Idle(100);  // the last paint
    pacer.join();
    window.Result()->removeEventFilter(&paints);
    return PaintLatencies(paints, sentAt);
}

// What the process's threads use over `seconds` of its own event loop.
SUsage IdleUsage(int seconds) {
    const SUsage start = ThreadsUsage();
    Idle(seconds * 1000);
    return ThreadsUsage() - start;
}

// A bare shown window woken as often as the icon steps, `step` run at each wake.
SUsage BareWindowIdle(int seconds, const std::function<void(QWidget&)>& step) {
    QWidget bare;
    bare.resize(200, 100);
    bare.show();
    QTimer tick;
    tick.setTimerType(Qt::CoarseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { step(bare); });
    tick.start(kIconStepMs);
    Idle(1000);
    return IdleUsage(seconds);
}

// The floor of idle: the bare window doing nothing at its wakes. What a wake costs on
// this machine, whatever a step does.
SUsage BareWindowIdle(int seconds) {
    return BareWindowIdle(seconds, [](QWidget&) {});
}

// The floor of any step the desktop can see: at each wake one request that does
// nothing, sent to the X server (elsewhere, nothing). What waking the server costs us.
SUsage BareWindowRequestIdle(int seconds) {
    xcb_connection_t* connection = nullptr;
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection = x11->connection();
    }
    return BareWindowIdle(seconds, [connection](QWidget&) {
        if (connection != nullptr) {
            xcb_no_operation(connection);
            xcb_flush(connection);
        }
    });
}

// The floor of an icon step: the bare window, each tick showing the next of four
// prepared icons. On X that is one property write, which wakes the X server; the
// animator cannot cost less than this.
std::vector<CPreparedWindowIcon> FourIcons() {
    std::vector<CPreparedWindowIcon> icons;
    for (const QColor colour : {Qt::red, Qt::green, Qt::blue, Qt::yellow}) {
        QIcon icon;
        for (const int side : {16, 32}) {
            QPixmap pixmap(side, side);
            pixmap.fill(colour);
            icon.addPixmap(pixmap);
        }
        icons.emplace_back(icon);
    }
    return icons;
}

SUsage BareWindowIconIdle(int seconds) {
    const std::vector<CPreparedWindowIcon> icons = FourIcons();
    std::size_t next = 0;
    SXEventMask mask;  // kept, as the animator keeps it
    return BareWindowIdle(seconds, [&](QWidget& bare) {
        icons[next].ShowOn(&bare, &mask);
        next = (next + 1) % icons.size();
    });
}

// The floor of a step on a thread of its own: the bare window never woken, a tick
// thread writing the next prepared icon to it at each step.
SUsage ThreadIconIdle(int seconds) {
    QWidget bare;
    bare.resize(200, 100);
    bare.show();
    Idle(300);
    const std::vector<CPreparedWindowIcon> icons = FourIcons();
    const auto window = static_cast<unsigned>(bare.internalWinId());
    std::size_t next = 0;
    SXEventMask mask;
    const CTickThread ticks(std::chrono::milliseconds(kIconStepMs), [&] {
        icons[next].WriteTo(window, &mask);
        next = (next + 1) % icons.size();
    });
    Idle(1000);
    return IdleUsage(seconds);
}

SFigures MeasureWindow(CWinApp& app, std::size_t frames) {
    SFigures f;
    {
        SWindowLine line;
        CShownWindow window(app, line.pty->SlavePath());
        CVemoraDlg& dlg = window.Dlg();
        window.StartTest(line.pty->MasterFd());

        // Idle, the port open and the icon animating.
        Idle(1000);
        f.rssIdle = bench::ProcStatusField("VmRSS:");
        const SUsage idle = IdleUsage(kIdleSeconds);
        f.idleCpuMs = idle.cpuSeconds * 1000 * 10 / kIdleSeconds;
        f.idleWakes = static_cast<double>(idle.wakeUps) / kIdleSeconds;
        f.idleSwitches = static_cast<double>(idle.switches) / kIdleSeconds;

        // Max throughput: the feeder blocks while the line is full.
        const std::size_t total = frames * 5;
        const unsigned long long before = dlg.Session().RxCharsHandled();
        long rssPeak = 0;
        const SUsage streamStart = ThreadsUsage();
        const auto start = Clock::now();
        std::thread writer([&] { WriteFrames(line.pty->MasterFd(), frames); });
        QElapsedTimer sample;
        sample.start();
        const bool all = Pump(
            [&] {
                if (sample.elapsed() > 100) {
                    rssPeak = std::max(rssPeak, bench::ProcStatusField("VmRSS:"));
                    sample.restart();
                }
                return dlg.Session().RxCharsHandled() - before >= total;
            },
            600000);
        const auto handled = static_cast<double>(dlg.Session().RxCharsHandled() - before);
        f.throughput = handled / Seconds(Clock::now() - start);
        writer.join();
        f.cpuPerMB = (ThreadsUsage() - streamStart).cpuSeconds / (handled / 1e6);
        dlg.FlushDisplay();
        const bool inStep = window.Result()->text() == ReadingText(frames - 1);
        f.rssPeak = std::max(rssPeak, bench::ProcStatusField("VmRSS:"));
        if (!all || !inStep) {
            std::printf("  window: %s%s\n", all ? "" : "TIMED OUT ",
                        inStep ? "" : "LAST FRAME NOT IN STEP");
        }
    }
    {
        // Lossless paced rate. The frame numbers restart with every rate.
        f.pacedAtFeederLimit = true;
        for (const double rate : PacedLadder()) {
            SWindowLine line;
            CShownWindow window(app, line.pty->SlavePath());
            window.StartTest(line.pty->MasterFd());
            const unsigned long long base = window.Dlg().Session().RxCharsHandled();
            std::size_t written = 0;
            bool lossless = false;
            std::thread feeder(
                [&] { lossless = FeedPaced(line.pty->MasterFd(), rate, 0.3, written); });
            Pump([&] { return window.Dlg().Session().RxCharsHandled() - base > 0; }, 2000);
            Idle(300);
            feeder.join();
            const bool all = window.WaitHandled(base + written * 5, 10000);
            if (!lossless || !all) {
                f.pacedAtFeederLimit = false;
                break;
            }
            f.paced = rate;
        }
    }
    {
        // Single readings to the result label's paint.
        SWindowLine line;
        CShownWindow window(app, line.pty->SlavePath());
        CVemoraDlg& dlg = window.Dlg();
        window.StartTest(line.pty->MasterFd());
        SLabelPaints paints(window.Result());
        window.Result()->installEventFilter(&paints);
        // Readings 20 ms apart, each after a quiet frame: each to the first paint after its
        // text was set.
        constexpr std::size_t count = 100;
        std::vector<std::atomic<long long>> sentAt(count);
        const unsigned long long base = dlg.Session().RxCharsHandled();
        std::thread pacer =
            PaceFrames(line.pty->MasterFd(), count, std::chrono::milliseconds(20), sentAt);
        std::vector<double> single;
        std::size_t seen = 0;
        Pump(
            [&] {
                const auto handled =
                    static_cast<std::size_t>((dlg.Session().RxCharsHandled() - base) / 5);
                if (handled > seen && !paints.at.empty() &&
                    window.Result()->text() == ReadingText(handled - 1) &&
                    paints.at.back() > sentAt[handled - 1]) {
                    single.push_back(static_cast<double>(paints.at.back() - sentAt[handled - 1]) /
                                     1e6);
                    seen = handled;
                }
                return seen >= count;
            },
            60000);
        pacer.join();
        f.singleMedian = Percentile(single, 0.5);
        f.singleP99 = Percentile(single, 0.99);
        window.Result()->removeEventFilter(&paints);
    }
    const std::vector<double> paced = WindowLinePaintLatency(app, kLineSeconds);
    f.latencyMedian = Percentile(paced, 0.5);
    f.latencyP99 = Percentile(paced, 0.99);
    f.lineCpuShare = WindowLineShare(app, kLineSeconds);
    return f;
}

void PrintRow(const char* name, double plain, double window, const char* unit) {
    std::printf("  %-38s %12.3f %12.3f %8.2fx  %s\n", name, plain, window,
                plain > 0 ? window / plain : 0.0, unit);
}

}  // namespace
}  // namespace vemora

int main(int argc, char* argv[]) {
    using namespace vemora;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool lineOnly = argc > 1 && std::strcmp(argv[1], "line") == 0;
    const bool idleOnly = argc > 2 && std::strcmp(argv[1], "idle") == 0;
    const double megabytes = argc > 1 && !lineOnly && !idleOnly ? std::atof(argv[1]) : 10.0;
    const std::size_t frames = static_cast<std::size_t>(megabytes * 1e6 / 5);
    QApplication application(argc, argv);
    CWinApp app;
    app.SetPictureLoader({res::LoadIcon, res::LoadBitmap});
    app.SetAppTitle(QStringLiteral("bench_window"));
    app.SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
    bench::PrintBoxesOnStderr(app);

    if (lineOnly) {
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
        std::printf("platform %s, the 57600-baud line rate, %d s a side\n",
                    QGuiApplication::platformName().toUtf8().constData(), seconds);
        std::fflush(stdout);
        constexpr int kRounds = 3;
        const int round = std::max(1, seconds / kRounds);
        std::vector<double> plainShares;
        std::vector<double> windowShares;
        std::vector<double> ratios;
        std::printf("  %-38s %12s %12s %9s\n", "figure", "plain reader", "window", "ratio");
        for (int i = 0; i < kRounds; ++i) {
            plainShares.push_back(PlainLineShare(round) * 100);
            windowShares.push_back(WindowLineShare(app, round) * 100);
            ratios.push_back(windowShares.back() / plainShares.back());
            const std::string name = "CPU at the line rate, round " + std::to_string(i + 1);
            PrintRow(name.c_str(), plainShares.back(), windowShares.back(), "% of one core");
            std::fflush(stdout);
        }
        const std::vector<double> paint = WindowLinePaintLatency(app, seconds);
        std::printf("  %-38s %12.3f %12.3f %8.2fx  %% of one core (medians; the ratio's own)\n",
                    "CPU at the line rate", Percentile(plainShares, 0.5),
                    Percentile(windowShares, 0.5), Percentile(ratios, 0.5));
        std::printf("  %-38s %12s %12.3f %9s  ms (%zu paints of a new reading)\n",
                    "last byte to the label's paint, median", "-", Percentile(paint, 0.5), "",
                    paint.size());
        std::printf("  %-38s %12s %12.3f %9s  ms\n", "last byte to the label's paint, 99th", "-",
                    Percentile(paint, 0.99), "");
        return 0;
    }
    if (idleOnly) {
        const int seconds = std::max(1, std::atoi(argv[2]));
        SUsage idle;
        {
            SWindowLine line;
            CShownWindow window(app, line.pty->SlavePath());
            window.StartTest(line.pty->MasterFd());
            Idle(1000);
            idle = IdleUsage(seconds);
        }
        std::printf("platform %s, idle over %d s\n",
                    QGuiApplication::platformName().toUtf8().constData(), seconds);
        const SUsage bare = BareWindowIdle(seconds);
        const SUsage request = BareWindowRequestIdle(seconds);
        const SUsage stepping = BareWindowIconIdle(seconds);
        const SUsage thread = ThreadIconIdle(seconds);
        const auto print = [&](const std::string& what, const SUsage& usage) {
            std::printf("  %-58s %5.1f ms CPU per 10 s, %.1f wake-ups per s", what.c_str(),
                        usage.cpuSeconds * 1000 * 10 / seconds,
                        static_cast<double>(usage.wakeUps) / seconds);
            if (&usage != &idle) {
                std::printf(", the window %.2fx", idle.cpuSeconds / usage.cpuSeconds);
            }
            std::printf("\n");
        };
        print("the window (port open, test running, icon animating)", idle);
        print("a bare window woken every " + std::to_string(kIconStepMs) + " ms", bare);
        print("the bare window sending the X server a no-op request", request);
        print("the bare window showing a prepared icon", stepping);
        print("the bare window, a thread showing it a prepared icon", thread);
        return 0;
    }
    std::printf("platform %s, stream of %.1f MB (%zu five-byte frames)\n",
                QGuiApplication::platformName().toUtf8().constData(), megabytes, frames);
    std::fflush(stdout);
    const SFigures plain = MeasurePlain(frames);
    const SFigures window = MeasureWindow(app, frames);
    const SUsage bare = BareWindowIdle(kIdleSeconds);
    const SUsage request = BareWindowRequestIdle(kIdleSeconds);
    const SUsage stepping = BareWindowIconIdle(kIdleSeconds);
    const SUsage thread = ThreadIconIdle(kIdleSeconds);

    std::printf("  %-38s %12s %12s %9s\n", "figure", "plain reader", "window", "ratio");
    PrintRow("max throughput, back-pressure", plain.throughput / 1e6, window.throughput / 1e6,
             "MB/s");
    PrintRow("lossless paced rate", plain.paced / 1e6, window.paced / 1e6,
             window.pacedAtFeederLimit ? "MB/s (window: at the feeder's limit)" : "MB/s");
    PrintRow("CPU per MB", plain.cpuPerMB, window.cpuPerMB, "s");
    PrintRow("latency at 57600 baud, median", plain.latencyMedian, window.latencyMedian,
             "ms (window: last byte to the label's paint)");
    PrintRow("latency at 57600 baud, 99th", plain.latencyP99, window.latencyP99, "ms");
    PrintRow("single reading, median", plain.singleMedian, window.singleMedian,
             "ms (window: to the label's paint)");
    PrintRow("single reading, 99th", plain.singleP99, window.singleP99, "ms");
    PrintRow("CPU at the 57600-baud line rate", plain.lineCpuShare * 100, window.lineCpuShare * 100,
             "% of one core");
    // At rest the plain column is the bare window woken every icon step.
    PrintRow("idle CPU", bare.cpuSeconds * 1000 * 10 / kIdleSeconds, *window.idleCpuMs,
             "ms per 10 s (port open, icon animating; plain: a bare window woken as often)");
    PrintRow("idle CPU, beside a window sending a no-op",
             request.cpuSeconds * 1000 * 10 / kIdleSeconds, *window.idleCpuMs,
             "ms per 10 s (plain: the bare window sending the X server one no-op request)");
    PrintRow("idle CPU, beside an icon-stepping window",
             stepping.cpuSeconds * 1000 * 10 / kIdleSeconds, *window.idleCpuMs,
             "ms per 10 s (plain: the bare window showing a prepared icon)");
    PrintRow("idle CPU, beside an icon-stepping thread",
             thread.cpuSeconds * 1000 * 10 / kIdleSeconds, *window.idleCpuMs,
             "ms per 10 s (plain: a thread showing the bare window a prepared icon)");
    PrintRow("idle wake-ups", static_cast<double>(bare.wakeUps) / kIdleSeconds, *window.idleWakes,
             "per s (voluntary switches)");
    std::printf("  %-38s %12s %12.1f %9s  per s (with preemptions on a busy machine)\n",
                "idle context switches", "-", *window.idleSwitches, "");
    std::printf("  %-38s %12s  %4.1f / %4.1f %9s  MB (the whole process)\n",
                "resident memory idle / peak", "-", MiB(window.rssIdle), MiB(window.rssPeak), "");
    return 0;
}
