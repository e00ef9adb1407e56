// SPDX-License-Identifier: MIT
// Figures of the serial engine on a pseudo-terminal, printed, never asserted:
//  1. the rate at which a stream reaches the owner complete and in order, beside a
//     plain reader doing one read() per byte on the same kind of line;
//  2. what an idle open port costs the monitor thread: CPU time and wake-ups.
// Usage: bench_serial [--long]   (10 s idle; --long: 4 MiB streams)

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/SyncDelivery.h"
#include "platform/core/UniqueFd.h"
#include "serial/SerialPort.h"
#include "sensor/PseudoTerminal.h"

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

// The stream: a counter modulo a prime, so a lost or repeated byte shows.
std::uint8_t StreamByte(std::size_t i) {
    // 251 doesn't divide the 4096-byte chunk, so chunks start at different values and a lost or
    // repeated chunk shows too. Byte 250 is 250 and byte 251 is 0 again.
    return static_cast<std::uint8_t>(i % 251);
}

// Writes the stream on the master in 4 KiB chunks; blocks while the line is full.
void WriteStream(int master, std::size_t total) {
    std::vector<std::uint8_t> chunk(4096);
    for (std::size_t sent = 0; sent < total;) {
        // The last chunk may be shorter; the count never runs past the total.
        const std::size_t n = std::min(chunk.size(), total - sent);
        for (std::size_t k = 0; k < n; ++k) {
            // The value comes from the position in the whole stream, so the counter runs on across
            // chunk borders.
            chunk[k] = StreamByte(sent + k);
        }
        std::size_t put = 0;
        while (put < n) {
            // A write may take only part of the chunk; the loop goes on from the first byte not
            // taken.
            const ssize_t w = ::write(master, chunk.data() + put, n - put);
            if (w <= 0) {
                std::fprintf(stderr, "writer: %s\n", std::strerror(errno));
                return;
            }
            put += static_cast<std::size_t>(w);
        }
        sent += n;
    }
}

// An owner that only checks the stream.
class CCheckingTarget : public CSyncDelivery::ITarget {
public:
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_PORT_RXCHAR) {
            // The count so far is also the position expected next. After one lost byte, nearly
            // everything that follows mismatches, so this counts mismatches, not losses.
            if (wParam != StreamByte(received)) {
                ++wrong;
            }
            ++received;
        }
        return 0;
    }
    void ShowErrorReport(const std::string& text) override {
        std::fprintf(stderr, "report: %s", text.c_str());
    }
    std::size_t received = 0;
    std::size_t wrong = 0;
};

// The defaults double as the result of a run that could not start: rate 0, not complete.
struct Rate {
    double bytesPerSecond = 0;
    bool complete = false;
};

Rate EngineRate(std::size_t total) {
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    CCheckingTarget target;
    CSyncDelivery delivery(target, {});
    Rate rate;
    {
        // The port lives in an inner block, so it is destroyed while the delivery and target it
        // reports to still exist.
        CSerialPort port;
        port.SetPortMap(&map);
        if (port.OpenPort(&delivery, 1, 57600, 'N', 8, 1, 3, 512) != TRUE ||
            port.StartMonitor() != TRUE) {
            std::fprintf(stderr, "engine: cannot open %s\n", pty->SlavePath().c_str());
            return {};
        }
        const auto start = Clock::now();
        // Declared after the port, so the jthread is joined first when the block ends, before the
        // port and the pseudo-terminal go away.
        std::jthread writer([&] {
            WriteStream(pty->MasterFd(), total);
            delivery.WakeWaiter();
        });
        // A port that closes early also ends the wait, and the run then counts as incomplete
        // instead of hanging on bytes that can't come.
        delivery.WaitServing([&] { return target.received >= total || !port.IsOpen(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rate.bytesPerSecond = static_cast<double>(target.received) / seconds;
        // Equality matters: the wait also ends on more bytes than were sent, and a surplus must
        // not pass as complete.
        rate.complete = target.received == total && target.wrong == 0;
    }
    return rate;
}

Rate PlainRate(std::size_t total) {
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, where a byte
    // of the stream could raise a signal.
    CUniqueFd slave(::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Raw mode has to be set before the writer starts. In the default mode the terminal holds
    // input back until a line ends, and treats values such as 3, 4 and 13 as control characters,
    // so the stream would not arrive unchanged.
    termios t{};
    ::tcgetattr(slave.Get(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave.Get(), TCSANOW, &t);
    const auto start = Clock::now();
    std::jthread writer([&] { WriteStream(pty->MasterFd(), total); });
    std::size_t received = 0;
    std::size_t wrong = 0;
    while (received < total) {
        std::uint8_t b = 0;
        // One system call per byte is the cost being measured here, so don't enlarge the buffer.
        if (::read(slave.Get(), &b, 1) != 1) {
            break;
        }
        wrong += b != StreamByte(received) ? 1 : 0;
        ++received;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(received) / seconds, received == total && wrong == 0};
}

// The monitor thread's CPU ticks and voluntary context switches, found by its name.
struct ThreadCost {
    // -1 stays when no thread of that name is found, which sets it apart from a real count of
    // zero.
    long long cpuTicks = -1;
    long long voluntarySwitches = -1;
};

ThreadCost MonitorThreadCost() {
    ThreadCost cost;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return cost;
    }
    while (const dirent* e = ::readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        // The entries "." and ".." have no comm file, so the name stays empty and the check below
        // skips them.
        std::getline(std::ifstream(dir + "/comm"), comm);
        // The kernel keeps at most 15 characters of a thread name; this one has 14 and is compared
        // whole. Renaming the thread means changing it here as well.
        if (comm != "vemora-monitor") {
            continue;
        }
        // The name inside this line may itself hold spaces or brackets, so fields are counted from
        // the last closing bracket.
        std::string stat;
        std::getline(std::ifstream(dir + "/stat"), stat);
        // Fields after the ")" that closes the name: utime and stime are the 12th and 13th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12) {
                utime = std::stoll(field);
            } else if (i == 13) {
                stime = std::stoll(field);
            }
        }
        // User and kernel time together, still in clock ticks; IdleCost turns them into seconds.
        cost.cpuTicks = utime + stime;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            // Matches only at the start of the line, so "nonvoluntary_ctxt_switches:", which
            // contains the same text, is left out.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                cost.voluntarySwitches = std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    ::closedir(tasks);
    return cost;
}

// Nothing is written to the master here, so whatever the monitor thread spends is the cost of
// waiting alone.
void IdleCost(int seconds) {
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    CPortMap map;
    map.Assign(1, pty->SlavePath());
    CCheckingTarget target;
    CSyncDelivery delivery(target, {});
    // Declared last and so destroyed first, before the delivery and the map it was given.
    CSerialPort port;
    port.SetPortMap(&map);
    if (port.OpenPort(&delivery, 1, 9600, 'N', 8, 1, 3, 512) != TRUE ||
        port.StartMonitor() != TRUE) {
        std::fprintf(stderr, "idle: cannot open %s\n", pty->SlavePath().c_str());
        return;
    }
    // Let the thread reach its wait before the first look.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Both counters run from the thread's start, so only the difference between two looks tells
    // the cost of the idle span.
    const ThreadCost before = MonitorThreadCost();
    const std::uint64_t wakesBefore = port.MonitorWakeups();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ThreadCost after = MonitorThreadCost();
    const std::uint64_t wakes = port.MonitorWakeups() - wakesBefore;
    // CPU time comes in whole ticks: at 100 ticks a second, 3 ticks print as 0.030 s and anything
    // under 10 ms may show as zero.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf(
        "idle open port, %d s: monitor wake-ups %llu (target 0), CPU %.3f s, "
        "voluntary context switches %lld\n",
        seconds, static_cast<unsigned long long>(wakes),
        static_cast<double>(after.cpuTicks - before.cpuTicks) / tick,
        after.voluntarySwitches - before.voluntarySwitches);
}

}  // namespace
}  // namespace vemora

int main(int argc, char** argv) {
    const bool longRun = argc > 1 && std::strcmp(argv[1], "--long") == 0;
    // 4 MiB is 4194304 bytes, 512 KiB is 524288.
    const std::size_t total = longRun ? 4u << 20 : 512u << 10;
    const int idleSeconds = 10;

    // The two readers run one after the other, so neither takes processor time from the other.
    const vemora::Rate engine = vemora::EngineRate(total);
    const vemora::Rate plain = vemora::PlainRate(total);
    std::printf("stream of %zu bytes over a pseudo-terminal, written in 4 KiB chunks:\n", total);
    std::printf("  engine to owner:          %10.0f bytes/s  %s\n", engine.bytesPerSecond,
                engine.complete ? "complete, in order" : "INCOMPLETE OR OUT OF ORDER");
    std::printf("  plain reader (1 byte/read): %8.0f bytes/s  %s\n", plain.bytesPerSecond,
                plain.complete ? "complete, in order" : "INCOMPLETE OR OUT OF ORDER");
    // A plain run that could not start has rate 0, and the ratio is left out rather than divided
    // by zero.
    if (plain.bytesPerSecond > 0) {
        std::printf("  ratio engine/plain: %.1fx (target >= 3x)\n",
                    engine.bytesPerSecond / plain.bytesPerSecond);
    }
    vemora::IdleCost(idleSeconds);
    if (!longRun) {
        std::printf("(short streams; --long measures 4 MiB streams)\n");
    }
    return 0;
}
