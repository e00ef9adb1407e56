// SPDX-License-Identifier: MIT
// bench_record [MB]: the rate of frames from a pseudo-terminal, written as fast as it takes
// them (faster than any baud rate of the line), to the real main window (offscreen), with
// and without a --record file, in alternating rounds; then what recording costs at the
// pace of the line's highest rate, 57600 baud.

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BoxesOnStderr.h"
#include "dialog/VemoraDlg.h"
#include "measure/MonitorFanOut.h"
#include "platform/core/SysCall.h"
#include "platform/qt/EventLoopWait.h"
#include "platform/qt/WinApp.h"
#include "record/CsvRecorder.h"
#include "res/resource.h"
#include "sensor/PseudoTerminal.h"

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

// Temperature frames 30.0 to 39.9 °C in turn.
void WriteFrames(int fd, std::size_t frames) {
    // Up to 1000 frames are gathered per block, so the cost of a system call is spread over many
    // frames. The capacity is reserved once and kept by clear().
    std::vector<std::uint8_t> block;
    block.reserve(5 * 1000);
    std::size_t sent = 0;
    while (sent < frames) {
        block.clear();
        for (std::size_t i = 0; i < 1000 && sent < frames; ++i, ++sent) {
            // Frame 7 reads 307, which is 0x0133 and goes out as 01 33; frame 100 starts again at
            // 300.
            const unsigned reading = 300 + static_cast<unsigned>(sent % 100);
            block.insert(block.end(), {0xFC, 0xC0, static_cast<std::uint8_t>(reading >> 8),
                                       static_cast<std::uint8_t>(reading & 0xFF), 0x00});
        }
        // A write may take only part of the block. If 4096 of 5000 bytes go in, the next call
        // starts at byte 4096, so no frame is cut or repeated.
        std::size_t done = 0;
        while (done < block.size()) {
            const SysResult n = SysWrite(fd, block.data() + done, block.size() - done);
            // After a real error the stream stays short, and the caller waiting for its byte count
            // runs into its timeout.
            if (n.error != 0 && n.error != EAGAIN) {
                return;
            }
            // EAGAIN means the line is full for now: nothing was taken, so the same bytes are
            // offered again after a short sleep that leaves the reader time to drain it.
            if (n.error == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            done += static_cast<std::size_t>(n.count);
        }
    }
}

// Counts CPU time of all the process's threads together, so time spent asleep adds nothing and two
// busy threads can add more than a second per second.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Frames at the pace of a 57600-baud line (1152 frames/s) for the given seconds; returns
// the process's CPU time per second of it (window, engine and writer).
double PacedRound(CVemoraDlg& dlg, int masterFd, double seconds) {
    const std::size_t frames = static_cast<std::size_t>(1152 * seconds);
    const unsigned long long before = dlg.Session().RxCharsHandled();
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < frames; sent += 12) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1000000 / 1152));
            WriteFrames(masterFd, 12);
        }
    });
    ProcessEventsUntil(
        [&] { return dlg.Session().RxCharsHandled() - before >= frames / 12 * 12 * 5; }, 600000);
    writer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (CpuSeconds() - cpuBefore) / wall;
}

// Bytes per second through the window for one stream of frames.
double Round(CVemoraDlg& dlg, int masterFd, std::size_t frames) {
    const unsigned long long before = dlg.Session().RxCharsHandled();
    const auto start = Clock::now();
    std::thread writer([&] { WriteFrames(masterFd, frames); });
    const bool all = ProcessEventsUntil(
        [&] { return dlg.Session().RxCharsHandled() - before >= frames * 5; }, 600000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    if (!all) {
        std::printf("  TIMED OUT\n");
    }
    return static_cast<double>(dlg.Session().RxCharsHandled() - before) / seconds;
}

}  // namespace
}  // namespace vemora

int main(int argc, char* argv[]) {
    using namespace vemora;
    // Must be set before QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
    // At five bytes a frame, the default 2 MB is 400000 frames.
    const std::size_t frames = static_cast<std::size_t>(megabytes * 1e6 / 5);
    QApplication application(argc, argv);
    CWinApp app;
    app.SetAppTitle(QStringLiteral("bench_record"));
    bench::PrintBoxesOnStderr(app);
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty || !pty->HoldSlave(&error)) {
        std::fprintf(stderr, "bench_record: %s\n", error.c_str());
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps two runs at the same time from writing to one file.
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_record-" +
                             std::to_string(::getpid()) + ".csv";
    CCsvRecorder recorder;
    if (!recorder.Open(path, &error)) {
        std::fprintf(stderr, "bench_record: %s\n", error.c_str());
        return 1;
    }
    recorder.SetErrorHandler(
        [](const std::string& text) { std::fprintf(stderr, "bench_record: %s\n", text.c_str()); });
    // Recorder, sinks and port map are declared before the dialog's block, so they outlive the
    // window that holds pointers to them.
    CMonitorFanOut sinks;
    sinks.Add(&recorder);
    CPortMap map;
    map.Assign(1, pty->SlavePath());

    std::printf(
        "rounds of %.1f MB (%zu five-byte frames) through the real window (offscreen);\n"
        "a 57600-baud line carries 5760 bytes/s (1152 frames/s)\n",
        megabytes, frames);
    double without = 0;
    double with = 0;
    double pacedWithout = 0;
    double pacedWith = 0;
    {
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&map);
        app.m_pMainWnd = &dlg;
        dlg.Create();
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
        std::uint8_t command[3];
        // The click makes the window send a three-byte command. Taking it off the master, for up
        // to 5 s, holds the frames back until the test has started.
        ProcessEventsUntil([&] { return ::read(pty->MasterFd(), command, 3) == 3; }, 5000);
        // Plain and recorded rounds alternate on the same window, and the best of three is kept
        // for each, so a disturbance in one round doesn't decide the result.
        for (int round = 0; round < 3; ++round) {
            dlg.SetMonitorSink(nullptr);
            without = std::max(without, Round(dlg, pty->MasterFd(), frames));
            dlg.SetMonitorSink(&sinks);
            with = std::max(with, Round(dlg, pty->MasterFd(), frames));
            // Called between rounds, outside the clock in Round, so its time counts in neither
            // rate.
            recorder.Sync();
        }
        dlg.SetMonitorSink(nullptr);
        pacedWithout = PacedRound(dlg, pty->MasterFd(), 3.0);
        dlg.SetMonitorSink(&sinks);
        pacedWith = PacedRound(dlg, pty->MasterFd(), 3.0);
        // The sink is detached before the window goes down, so nothing from the shutdown is
        // recorded.
        dlg.SetMonitorSink(nullptr);
        dlg.DestroyWindow();
        // The dialog dies at the end of this block, and the application must not keep a pointer to
        // it.
        app.m_pMainWnd = nullptr;
    }
    ::unlink(path.c_str());
    std::printf("  without recording: %8.2f MB/s (%9.0f frames/s)\n", without / 1e6, without / 5);
    std::printf("  with --record:     %8.2f MB/s (%9.0f frames/s, a line each)\n", with / 1e6,
                with / 5);
    // Seconds per frame with recording less seconds per frame without. At 1.0 and 1.25 MB/s that
    // is 5 us less 4 us, so a line costs 1 us; the difference can come out negative when noise
    // outweighs the cost.
    const double perLine = 5.0 / with - 5.0 / without;
    std::printf(
        "  flat out, a record line costs %.2f us: %.1f%% of the flat-out throughput;\n"
        "  with it the window still takes %.0fx the 57600-baud line rate\n",
        perLine * 1e6, 100.0 * (1.0 - with / without), with / 5760.0);
    // The share is line cost times lines per second: 1 us at 1152 lines/s is 0.12% of each second.
    std::printf(
        "at the line's highest rate (57600 baud, 1152 frames/s):\n"
        "  recording takes %.2f%% of the window's throughput (line cost x line rate;\n"
        "  target: under 10%%)\n"
        "  CPU per second of the stream: %.1f ms without, %.1f ms with --record\n",
        100.0 * perLine * 1152.0, pacedWithout * 1e3, pacedWith * 1e3);
    return 0;
}
