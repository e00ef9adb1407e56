// SPDX-License-Identifier: MIT
// Figures, printed and never asserted: the stream rate through the real main window
// (offscreen unless QT_QPA_PLATFORM says otherwise) with --mqtt's publisher sending every
// reading to a local Mosquitto, beside the same window without it, as a ratio; and how
// the publisher kept up.
// Usage: bench_publish [MEGABYTES]   (default 2; 21 rounds, each run with a sink measured
// against a plain run right beside it. A run with the broker varies with where the
// scheduler puts its threads and the broker's among the stream's on a small machine,
// so it takes that many rounds for a steady median.)

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BoxesOnStderr.h"
#include "bench/EventPump.h"
#include "bench/FrameFeed.h"
#include "dialog/VemoraDlg.h"
#include "platform/qt/WinApp.h"
#include "publish/MqttPublisher.h"
#include "res/resource.h"
#include "sensor/PseudoTerminal.h"
#include "serial/PortMap.h"
#include "tests/publish/MosquittoBroker.h"

namespace vemora {
namespace {

using bench::Frame;
using bench::Pump;
using bench::WriteFrames;

using Clock = std::chrono::steady_clock;

struct SRun {
    double rate = 0;  // bytes a second into the window
    bool complete = false;
};

// One stream of frames through a fresh window, with the sink given (or none), and the
// trend window open when asked.
SRun WindowRun(std::size_t frames, IMonitorSink* sink, bool trendOpen = false) {
    auto pty = CPseudoTerminal::Open(nullptr);
    std::string error;
    pty->HoldSlave(&error);
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    SRun run;
    CVemoraDlg dlg(nullptr);
    dlg.SetPortMap(&map);
    dlg.SetMonitorSink(sink);
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.Create();
    if (trendOpen) {
        dlg.OnSysCommand(IDM_TREND, 0);
    }
    qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
    std::uint8_t command[3];
    Pump([&] { return ::read(pty->MasterFd(), command, 3) == 3; }, 5000);
    // The windows' first layout and paint are over before the clock starts.
    QElapsedTimer settle;
    settle.start();
    Pump([&] { return settle.elapsed() >= 300; }, 1000);
    const std::size_t total = frames * 5;
    const unsigned long long before = dlg.Session().RxCharsHandled();
    const auto start = Clock::now();
    std::thread writer([&] { WriteFrames(pty->MasterFd(), frames); });
    run.complete = Pump([&] { return dlg.Session().RxCharsHandled() - before >= total; }, 600000);
    run.rate = static_cast<double>(dlg.Session().RxCharsHandled() - before) /
               std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    dlg.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
    return run;
}

// Frames at the pace of a 57600-baud line for `seconds`, the broker stopped after one
// second and started again five seconds later; meanwhile the longest gap between the
// ticks of a 10 ms timer on the window's event loop.
void BrokerAwayRun(test::CMosquittoBroker& broker, const CMqttPublisher::SOptions& options) {
    auto pty = CPseudoTerminal::Open(nullptr);
    std::string error;
    pty->HoldSlave(&error);
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    CMqttPublisher publisher(options);
    CVemoraDlg dlg(nullptr);
    dlg.SetPortMap(&map);
    dlg.SetMonitorSink(&publisher);
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.Create();
    qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
    std::uint8_t command[3];
    Pump([&] { return ::read(pty->MasterFd(), command, 3) == 3; }, 5000);

    const auto period = std::chrono::nanoseconds(5 * 10 * 1000000000LL / 57600);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(8);
    std::size_t sent = 0;
    std::thread pacer([&] {
        std::uint8_t frame[5];
        for (std::size_t i = 0; Clock::now() < end; ++i) {
            std::this_thread::sleep_until(begin + i * period);
            Frame(i, frame);
            if (::write(pty->MasterFd(), frame, 5) != 5) {
                break;
            }
            sent = i + 1;
        }
    });
    bool restarted = false;
    std::thread away([&] {
        std::this_thread::sleep_until(begin + std::chrono::seconds(1));
        broker.Stop();
        std::this_thread::sleep_until(begin + std::chrono::seconds(6));
        restarted = broker.Start();
    });
    QElapsedTimer sinceTick;
    sinceTick.start();
    long long longestGapMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    tick.start(10);
    Pump([&] { return Clock::now() >= end + std::chrono::milliseconds(500); }, 30000);
    tick.stop();
    pacer.join();
    away.join();
    const bool delivered = publisher.WaitDelivered(std::chrono::seconds(60));
    std::printf(
        "broker away 5 s under frames at 57600 baud (%zu readings): longest gap of the "
        "window's 10 ms timer %lld ms (target under 100 ms); broker back: %s; all "
        "acknowledged after: %s; dropped: %llu\n",
        sent, longestGapMs, restarted ? "yes" : "NO", delivered ? "yes" : "NO",
        static_cast<unsigned long long>(publisher.DroppedTotal()));
    dlg.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
}

}  // namespace
}  // namespace vemora

int main(int argc, char* argv[]) {
    using namespace vemora;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Long enough that a test start's first plot layout is not a large part of a run.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::size_t frames = static_cast<std::size_t>(megabytes * 1e6 / 5);
    QApplication application(argc, argv);
    CWinApp app;
    app.SetAppTitle(QStringLiteral("bench_publish"));
    app.SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
    bench::PrintBoxesOnStderr(app);

    test::CMosquittoBroker broker;
    if (!broker.Found() || !broker.Start()) {
        std::printf("bench_publish: no mosquitto broker could be started; nothing measured\n");
        return 0;
    }
    CMqttPublisher::SOptions options;
    std::string error;
    options.url =
        *CMqttUrl::Parse("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/bench", &error);

    // Another port where nobody listens: the broker away.
    CMqttPublisher::SOptions awayOptions = options;
    awayOptions.url.m_port = test::FreeLocalPort();

    // What a reading costs the caller: OnReading alone, with the broker away (the queue
    // full after the first 10,000) and with the broker there.
    const auto callCost = [&](const CMqttPublisher::SOptions& o) {
        CMqttPublisher publisher(o);
        SMonitorEvent opened;
        opened.port = 1;
        publisher.OnEvent(opened);
        SReading reading;
        reading.value = 36.5;
        constexpr int kCalls = 200000;
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            reading.elapsedMs = static_cast<DWORD>(i);
            publisher.OnReading(reading);
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
    };
    std::printf("one OnReading call: %.0f ns with the broker away, %.0f ns with it there\n",
                callCost(awayOptions), callCost(options));

    constexpr int kRounds = 21;
    std::printf(
        "stream of %.1f MB (%zu five-byte frames, each a reading), %d rounds, each run "
        "beside a plain one; medians\n",
        megabytes, frames, kRounds);
    std::vector<double> plain;
    std::vector<double> withBroker;
    std::vector<double> withAway;
    std::vector<double> ratioBroker;
    std::vector<double> ratioAway;
    std::vector<double> withTrend;
    std::vector<double> ratioTrend;
    std::vector<double> sendRates;
    std::uint64_t dropped = 0;
    bool complete = true;
    // A kind of run measured against a plain run right beside it (first in even rounds,
    // second in odd ones), so a machine whose pace drifts between runs cancels out.
    const auto besidePlain = [&](int round, const std::function<SRun()>& run,
                                 std::vector<double>& rates, std::vector<double>& ratios) {
        SRun without;
        SRun with;
        if (round % 2 == 0) {
            without = WindowRun(frames, nullptr);
            with = run();
        } else {
            with = run();
            without = WindowRun(frames, nullptr);
        }
        complete = complete && without.complete && with.complete;
        plain.push_back(without.rate);
        rates.push_back(with.rate);
        ratios.push_back(with.rate / without.rate);
    };
    for (int round = 0; round < kRounds; ++round) {
        besidePlain(
            round,
            [&] {
                CMqttPublisher publisher(options);
                const auto start = Clock::now();
                const SRun run = WindowRun(frames, &publisher);
                // The publisher after the window: until the broker has everything it kept.
                publisher.WaitDelivered(std::chrono::minutes(5));
                const std::uint64_t lost = publisher.DroppedTotal();
                sendRates.push_back(static_cast<double>(frames - lost) /
                                    std::chrono::duration<double>(Clock::now() - start).count());
                dropped = std::max(dropped, lost);
                return run;
            },
            withBroker, ratioBroker);
        besidePlain(
            round,
            [&] {
                CMqttPublisher unreachable(awayOptions);
                return WindowRun(frames, &unreachable);
            },
            withAway, ratioAway);
        besidePlain(
            round,
            [&] {
                CMqttPublisher publisher(options);
                const SRun run = WindowRun(frames, &publisher, true);
                publisher.WaitDelivered(std::chrono::minutes(5));
                return run;
            },
            withTrend, ratioTrend);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("  window without a publisher:          %8.2f MB/s\n", median(plain) / 1e6);
    std::printf(
        "  window publishing to a local broker: %8.2f MB/s  (%.0f%% of the plain rate, "
        "run beside it; target at least 90%%)\n",
        median(withBroker) / 1e6, 100.0 * median(ratioBroker));
    std::printf(
        "  publishing, trend window open:      %8.2f MB/s  (%.0f%% of the plain rate; target "
        "at least 90%%)\n",
        median(withTrend) / 1e6, 100.0 * median(ratioTrend));
    std::printf("  window publishing, broker away:      %8.2f MB/s  (%.0f%% of the plain rate)%s\n",
                median(withAway) / 1e6, 100.0 * median(ratioAway), complete ? "" : "  TIMED OUT");
    std::printf(
        "  publisher: %.0f readings a second acknowledged by the broker; up to %llu of "
        "%zu dropped by the full queue in a run\n",
        median(sendRates), static_cast<unsigned long long>(dropped), frames);
    std::printf(
        "  (a sensor sends a few readings a second; this stream is far beyond the line's "
        "rate, so the queue overflows by design)\n");
    BrokerAwayRun(broker, options);
    return 0;
}
