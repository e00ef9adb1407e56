// SPDX-License-Identifier: MIT
// Figures of the whole road from the serial line to the real main window
// (offscreen), printed, never asserted:
//  1. sustained stream rate with nothing lost, beside the engine alone and a
//     plain reader doing one read() per byte on the same kind of line;
//  2. line-to-window latency of single frames (median, 99th percentile), to the
//     window's state and to the widgets' texts;
//  3. resident memory idle and under a 10 MB stream; idle wake-ups.
// Usage: bench_window [MEGABYTES]   (default 10)

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcStatus.h"
#include "dialog/VemoraDlg.h"
#include "res/Resources.h"
#include "platform/core/SyncDelivery.h"
#include "platform/core/UniqueFd.h"
#include "platform/qt/WinApp.h"
#include "res/resource.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"
#include "sensor/PseudoTerminal.h"
#include "widgets/AnimateDlgIcon.h"

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A temperature frame whose reading counts up, so every frame is a valid one.
void Frame(std::size_t i, std::uint8_t* out) {
    const unsigned reading = 300 + static_cast<unsigned>(i % 100);
    out[0] = 0xFC;
    out[1] = 0xC0;
    out[2] = static_cast<std::uint8_t>(reading >> 8);
    out[3] = static_cast<std::uint8_t>(reading & 0xFF);
    out[4] = static_cast<std::uint8_t>(out[0] + out[1] + out[2] + out[3]);
}

// Writes `frames` frames on the master in 4 KiB chunks.
void WriteFrames(int master, std::size_t frames) {
    std::vector<std::uint8_t> chunk;
    chunk.reserve(4100);
    std::size_t i = 0;
    while (i < frames) {
        chunk.clear();
        while (i < frames && chunk.size() + 5 <= 4095) {
            chunk.resize(chunk.size() + 5);
            Frame(i++, chunk.data() + chunk.size() - 5);
        }
        std::size_t put = 0;
        while (put < chunk.size()) {
            const ssize_t w = ::write(master, chunk.data() + put, chunk.size() - put);
            if (w <= 0) {
                std::fprintf(stderr, "writer: %s\n", std::strerror(errno));
                return;
            }
            put += static_cast<std::size_t>(w);
        }
    }
}

long RssKiB() {
    return bench::ProcStatusField("VmRSS:");
}

long VoluntarySwitches() {
    return bench::ProcStatusField("voluntary_ctxt_switches:");
}

// Runs the event loop as the program's modal loop would (sleeping between
// events) until done() holds; a 20 ms tick bounds each sleep.
bool Pump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The program idle: only its own event loop, no tick of ours.
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// 1a. One read() per byte on a raw slave.
double PlainReaderRate(std::size_t frames) {
    auto pty = CPseudoTerminal::Open(nullptr);
    CUniqueFd slave(::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const std::size_t total = frames * 5;
    const auto start = Clock::now();
    std::thread writer([&] { WriteFrames(pty->MasterFd(), frames); });
    std::size_t got = 0;
    std::size_t bad = 0;
    std::uint8_t expected[5];
    while (got < total) {
        std::uint8_t b = 0;
        if (::read(slave.Get(), &b, 1) != 1) {
            break;
        }
        if (got % 5 == 0) {
            Frame(got / 5, expected);
        }
        bad += b != expected[got % 5];
        ++got;
    }
    writer.join();
    const double s = Seconds(Clock::now() - start);
    if (got != total || bad != 0) {
        std::printf("  plain reader: %zu of %zu bytes, %zu wrong\n", got, total, bad);
    }
    return static_cast<double>(got) / s;
}

// 1b. The engine with the synchronous delivery, the owner only counting in order.
class CCountingTarget : public CSyncDelivery::ITarget {
public:
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_PORT_RXCHAR) {
            if (m_count % 5 == 0) {
                Frame(m_count / 5, m_expected);
            }
            m_bad += wParam != m_expected[m_count % 5];
            ++m_count;
            m_done.store(m_count);
        }
        return 0;
    }
    void ShowErrorReport(const std::string& text) override {
        std::fprintf(stderr, "engine: %s\n", text.c_str());
    }
    std::size_t m_count = 0;
    std::size_t m_bad = 0;
    std::atomic<std::size_t> m_done{0};
    std::uint8_t m_expected[5]{};
};

double EngineRate(std::size_t frames) {
    auto pty = CPseudoTerminal::Open(nullptr);
    std::string error;
    pty->HoldSlave(&error);
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    CCountingTarget target;
    CSyncDelivery delivery(target, {});
    const std::size_t total = frames * 5;
    double rate = 0;
    {
        CSerialPort port;
        port.SetPortMap(&map);
        if (!port.OpenPort(&delivery, 1, 9600, 'N', 8, 1, 1, 512)) {
            std::printf("  engine: cannot open the line\n");
            return 0;
        }
        port.StartMonitor();
        const auto start = Clock::now();
        std::thread writer([&] { WriteFrames(pty->MasterFd(), frames); });
        delivery.WaitServing([&] { return target.m_done.load() >= total; });
        rate = static_cast<double>(total) / Seconds(Clock::now() - start);
        writer.join();
        port.RequestClose();
    }
    if (target.m_bad != 0) {
        std::printf("  engine: %zu bytes out of order\n", target.m_bad);
    }
    return rate;
}

QString Label(CVemoraDlg& dlg, int id) {
    return qobject_cast<QLabel*>(dlg.GetDlgItem(id))->text();
}

}  // namespace
}  // namespace vemora

int main(int argc, char* argv[]) {
    using namespace vemora;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::size_t frames = static_cast<std::size_t>(megabytes * 1e6 / 5);
    const long rssStart = RssKiB();
    QApplication application(argc, argv);
    CWinApp app;
    app.SetPictureLoader({res::LoadIcon, res::LoadBitmap});
    app.SetAppTitle(QStringLiteral("bench_window"));
    app.SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
    app.SetMessageBoxPresenter([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toUtf8().constData());
        return IDOK;
    });

    std::printf("stream of %.1f MB (%zu five-byte frames)\n", megabytes, frames);
    const double plain = PlainReaderRate(frames);
    std::printf("  plain one-byte reader:  %8.2f MB/s\n", plain / 1e6);
    const double engine = EngineRate(frames);
    std::printf("  engine alone:           %8.2f MB/s\n", engine / 1e6);

    auto pty = CPseudoTerminal::Open(nullptr);
    std::string error;
    pty->HoldSlave(&error);
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    {
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&map);
        app.m_pMainWnd = &dlg;
        dlg.Create();
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
        std::uint8_t command[3];
        Pump([&] { return ::read(pty->MasterFd(), command, 3) == 3; }, 5000);

        // 3a. Idle.
        Idle(1000);
        const long rssIdle = RssKiB();
        const unsigned long wakesBefore = dlg.WindowThreadWakes();
        const auto monitorBefore = dlg.SerialPort().MonitorWakeups();
        const long switchesBefore = VoluntarySwitches();
        Idle(2000);
        const unsigned long idleWakes = dlg.WindowThreadWakes() - wakesBefore;
        const auto idleMonitor = dlg.SerialPort().MonitorWakeups() - monitorBefore;
        const long idleSwitches = VoluntarySwitches() - switchesBefore;

        // 1c. The whole road to the real window.
        const std::size_t total = frames * 5;
        const unsigned long long before = dlg.RxCharsHandled();
        long rssPeak = 0;
        const auto start = Clock::now();
        std::thread writer([&] { WriteFrames(pty->MasterFd(), frames); });
        QElapsedTimer sample;
        sample.start();
        const bool all = Pump(
            [&] {
                if (sample.elapsed() > 100) {
                    rssPeak = std::max(rssPeak, RssKiB());
                    sample.restart();
                }
                return dlg.RxCharsHandled() - before >= total;
            },
            600000);
        const double window =
            static_cast<double>(dlg.RxCharsHandled() - before) / Seconds(Clock::now() - start);
        writer.join();
        dlg.FlushDisplay();
        char last[32];
        const unsigned lastReading = 300 + static_cast<unsigned>((frames - 1) % 100);
        std::snprintf(last, sizeof last, "体温：%u.%u℃", lastReading / 10, lastReading % 10);
        const bool inStep = Label(dlg, IDC_STATIC_RESULT1) == QString::fromUtf8(last);
        rssPeak = std::max(rssPeak, RssKiB());
        std::printf("  real window (offscreen):%8.2f MB/s  (%.2fx the plain reader, %s%s)\n",
                    window / 1e6, window / plain, all ? "every byte handled" : "TIMED OUT",
                    inStep ? ", last frame decoded in step" : ", LAST FRAME NOT IN STEP");

        // 2. Latency at 57600 baud: frames written at the line's own pace (ten bits a
        // byte, so one five-byte frame every 0.868 ms), from the write of a frame's
        // last byte to its reading in the result label's text.
        const std::size_t paced = 3000;
        const auto period = std::chrono::nanoseconds(5 * 10 * 1000000000LL / 57600);
        std::vector<std::atomic<long long>> sentAt(paced);
        const unsigned long long base = dlg.RxCharsHandled();
        std::vector<double> toState;
        std::vector<double> toLabel;
        std::size_t labelBehind = 0;
        std::uint8_t frame[5];
        const auto since = [](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch())
                .count();
        };
        std::thread pacer([&] {
            const auto begin = Clock::now();
            for (std::size_t i = 0; i < paced; ++i) {
                std::this_thread::sleep_until(begin + i * period);
                Frame(i, frame);
                sentAt[i].store(since(Clock::now()));
                if (::write(pty->MasterFd(), frame, 5) != 5) {
                    break;
                }
            }
        });
        std::size_t seen = 0;
        Pump(
            [&] {
                const std::size_t handled =
                    static_cast<std::size_t>((dlg.RxCharsHandled() - base) / 5);
                if (handled > seen) {
                    const long long now = since(Clock::now());
                    const unsigned reading = 300 + static_cast<unsigned>((handled - 1) % 100);
                    char text[32];
                    std::snprintf(text, sizeof text, "体温：%u.%u℃", reading / 10, reading % 10);
                    const bool shown = Label(dlg, IDC_STATIC_RESULT1) == QString::fromUtf8(text);
                    for (; seen < handled; ++seen) {
                        const double ms = static_cast<double>(now - sentAt[seen].load()) / 1e6;
                        toState.push_back(ms);
                        if (shown) {
                            toLabel.push_back(ms);
                        }
                    }
                    labelBehind += shown ? 0 : 1;
                }
                return seen >= paced;
            },
            60000);
        pacer.join();
        const auto pct = [](std::vector<double> v, double p) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * (v.size() - 1))];
        };
        std::printf(
            "latency at 57600 baud, line -> window state: median %.3f ms, 90th %.3f ms, 99th %.3f "
            "ms "
            "(%zu frames)\n",
            pct(toState, 0.5), pct(toState, 0.9), pct(toState, 0.99), toState.size());
        std::printf(
            "latency at 57600 baud, line -> result label text: median %.3f ms, 99th %.3f ms "
            "(label behind its state %zu times)\n",
            pct(toLabel, 0.5), pct(toLabel, 0.99), labelBehind);
        {
            // What the window thread spends on its own work between bytes.
            QElapsedTimer paint;
            paint.start();
            for (int i = 0; i < 50; ++i) {
                dlg.GetDlgItem(IDC_STATIC_RESULT1)->repaint();
            }
            std::printf("one repaint of the result label: %.3f ms\n", paint.nsecsElapsed() / 50e6);
            paint.restart();
            for (int i = 0; i < 20; ++i) {
                dlg.repaint();
            }
            std::printf("one repaint of the whole window: %.3f ms\n", paint.nsecsElapsed() / 20e6);
            paint.restart();
            CAnimateDlgIcon animator;
            animator.LoadFrames(IDB_ICON_FRAMES, 4, RGB(0, 0, 0));
            for (int i = 0; i < 20; ++i) {
                animator.AdvanceFrame();
            }
            std::printf("one icon step: %.3f ms\n", paint.nsecsElapsed() / 20e6);
            paint.restart();
            for (int i = 0; i < 20; ++i) {
                dlg.RxView().UpdateRxArea(i % 2 ? "FC " : "");
                dlg.FlushDisplay();
            }
            std::printf("one receive-area push: %.3f ms\n", paint.nsecsElapsed() / 20e6);
        }
        std::printf(
            "resident memory: %ld KiB before Qt, %ld KiB idle with the window, "
            "%ld KiB peak under the stream, %ld KiB after\n",
            rssStart, rssIdle, rssPeak, RssKiB());
        std::printf(
            "idle 2 s with the port open: %lu window-thread wakes by the port, %llu "
            "monitor wake-ups, %ld voluntary context switches in the process (icon timer: 10)\n",
            idleWakes, static_cast<unsigned long long>(idleMonitor), idleSwitches);
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    return 0;
}
