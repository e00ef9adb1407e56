// SPDX-License-Identifier: MIT
// What the trend window costs the window thread (its CPU time): readings fed to a shown trend
// window (offscreen unless QT_QPA_PLATFORM says otherwise) as the main window
// feeds them, with the event loop run as the screen would (the plots update on
// their timer). Prints, never asserts:
//   - time per reading (at the line rate, and in a flood of 1,000 readings a
//     millisecond) and per plot update, and the share of one core at the
//     57600-baud line rate (1,152 frames/s) and at the sensor's usual 2 frames/s;
//   - resident memory after each simulated hour of a test at the line rate: it
//     should stay flat (the readings go to a temporary file, not to memory).
// Usage: bench_trend [HOURS]   (default 2 simulated hours at the line rate)
// The resident memory also holds Qt's own start-up; what matters is that it stays flat.

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/ProcStatus.h"
#include "platform/qt/WinApp.h"
#include "trend/TrendWnd.h"

namespace {

// CPU time of this thread: the window thread's own cost, whatever else the machine runs.
qint64 ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr double kLineRate = 57600.0 / 10 / 5;  // frames per second: 10 bits a byte, 5 a frame

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int hours = std::max(argc > 1 ? std::atoi(argv[1]) : 2, 1);
    QApplication application(argc, argv);
    vemora::CWinApp app;
    vemora::CTrendWnd wnd;
    vemora::CTrendStore& store = wnd.Store();  // fed as the main window feeds it
    wnd.show();
    QCoreApplication::processEvents();

    vemora::SMonitorEvent start;
    start.event = vemora::EMonitorEvent::TestStarted;
    start.port = 1;
    start.device = "/dev/ttyUSB0";
    store.OnEvent(start);

    // One simulated second at the line rate per batch; the event loop runs after
    // each batch, so the plots update about as often as they would live (more, in fact:
    // a batch here takes far less than a second).
    const long perHour = static_cast<long>(kLineRate * 3600);
    const int perSecond = static_cast<int>(kLineRate);
    long frame = 0;
    qint64 feedNs = 0;
    qint64 loopNs = 0;
    qint64 updateNs = 0;
    int updates = 0;
    std::printf("simulated hour  resident MB\n");
    std::printf("%14d  %11.1f\n", 0, vemora::bench::ProcStatusField("VmRSS:") / 1024.0);
    // A second's readings made before the clock runs: their text is the decoder's work,
    // not the trend window's; only the elapsed time changes from one second to the next.
    std::vector<std::string> texts(static_cast<std::size_t>(perSecond));
    std::vector<vemora::SReading> second(static_cast<std::size_t>(perSecond));
    for (int i = 0; i < perSecond; ++i) {
        const bool pulse = i % 2 == 1;
        const unsigned raw = pulse ? 60 + i % 50 : 360 + i % 12;
        texts[i] =
            pulse ? std::to_string(raw) : std::to_string(raw / 10) + "." + std::to_string(raw % 10);
        vemora::SReading& r = second[i];
        r.kind = pulse ? vemora::SReading::EKind::Pulse : vemora::SReading::EKind::Temperature;
        r.raw = raw;
        r.value = pulse ? raw : raw / 10.0;
        r.valueText = texts[i];
        r.alarm =
            pulse && raw > 100 ? vemora::SReading::EAlarm::High : vemora::SReading::EAlarm::None;
        r.inTest = true;
    }
    for (int h = 1; h <= hours; ++h) {
        for (long s = 0; s < perHour / perSecond; ++s) {
            for (int i = 0; i < perSecond; ++i) {
                second[i].elapsedMs = static_cast<vemora::DWORD>((frame + i) * 1000 / kLineRate);
            }
            qint64 t0 = ThreadNs();
            for (const vemora::SReading& r : second) {
                store.OnReading(r);
            }
            frame += perSecond;
            feedNs += ThreadNs() - t0;
            // What the plots' timer does once per frame of the screen, and the paint after it.
            t0 = ThreadNs();
            wnd.UpdatePlots();
            updateNs += ThreadNs() - t0;
            QCoreApplication::processEvents();
            loopNs += ThreadNs() - t0;
            ++updates;
        }
        const long rss = vemora::bench::ProcStatusField("VmRSS:");
        std::printf("%14d  %11.1f\n", h, rss / 1024.0);
    }
    // A flood, as a benchmark or a line gone wrong sends it: a thousand readings in each
    // millisecond, all of one kind, so the clock is seldom read and most readings fall
    // between their bucket's lowest and highest. The plots update now and then, as on
    // their timer.
    qint64 floodNs = 0;
    long flooded = 0;
    {
        std::vector<std::string> floodTexts(100);
        std::vector<vemora::SReading> batch(4000);
        for (int i = 0; i < 100; ++i) {
            floodTexts[i] = std::to_string(30 + i / 10) + "." + std::to_string(i % 10);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            vemora::SReading& r = batch[i];
            r.raw = 300 + i % 100;
            r.value = r.raw / 10.0;
            r.valueText = floodTexts[i % 100];
            r.inTest = true;
        }
        const long startMs = 3600000L * hours;
        for (int rep = 0; rep < 1000; ++rep) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                batch[i].elapsedMs = static_cast<vemora::DWORD>(startMs + (flooded + i) / 1000);
            }
            const qint64 t0 = ThreadNs();
            for (const vemora::SReading& r : batch) {
                store.OnReading(r);
            }
            floodNs += ThreadNs() - t0;
            flooded += static_cast<long>(batch.size());
            if (rep % 100 == 0) {
                wnd.UpdatePlots();
                QCoreApplication::processEvents();
            }
        }
    }
    const double perReadingUs = static_cast<double>(feedNs) / 1000.0 / static_cast<double>(frame);
    const double perUpdateMs = static_cast<double>(loopNs) / 1e6 / updates;
    const double updatesPerSecond = 1000.0 / vemora::CTrendWnd::kFrameMs;
    std::printf(
        "readings fed: %ld, plot updates: %d (series and axes %.2f ms each, the rest painting)\n",
        frame, updates, static_cast<double>(updateNs) / 1e6 / updates);
    std::printf("per reading: %.3f us; per plot update: %.2f ms (%zu + %zu points)\n", perReadingUs,
                perUpdateMs, wnd.Series(vemora::SReading::EKind::Temperature).Points().size(),
                wnd.Series(vemora::SReading::EKind::Pulse).Points().size());
    const double lineShare =
        (kLineRate * perReadingUs / 1e6 + updatesPerSecond * perUpdateMs / 1e3);
    const double slowShare = (2 * perReadingUs / 1e6 + 2 * perUpdateMs / 1e3);
    std::printf("per reading of a flood (1,000 a millisecond, %ld readings): %.1f ns\n", flooded,
                static_cast<double>(floodNs) / static_cast<double>(flooded));
    std::printf("share of one core at the line rate (%.0f frames/s): %.2f%%\n", kLineRate,
                lineShare * 100);
    std::printf("share of one core at 2 frames/s: %.3f%%\n", slowShare * 100);
    std::printf("readings the window thread could take per second: %.0f (%.0fx the line rate)\n",
                1e6 / perReadingUs, 1e6 / perReadingUs / kLineRate);
    return 0;
}
