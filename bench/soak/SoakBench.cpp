// SPDX-License-Identifier: MIT
// Soak: runs the real program on a pseudo-terminal for a long time and prints its
// resident memory and share of a core over time, once at rest (port open, line silent)
// and once with sensor frames at the 57600-baud line rate, with the bytes it left
// unread. Printed, never asserted. The display
// platform is the environment's (QT_QPA_PLATFORM; offscreen when unset), so on X:
//   bash tests/with-xvfb.sh build/ci/bench/soak/bench_soak
// Usage: bench_soak [--minutes M] [--seconds S] [--every S] [--mode rest|line|both]
//                   [--program PATH]
//   --minutes/--seconds: length of each run (default 10 minutes; shorter for a quick look)
//   --every: seconds between samples (default 30, at most a tenth of the run)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcStatus.h"
#include "sensor/PseudoTerminal.h"

extern char** environ;

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 600;
    double every = 30;
    bool rest = true;
    bool line = true;
    std::string program = VEMORA_EXE;
};

void Usage(const char* name) {
    std::fprintf(stderr,
                 "usage: %s [--minutes M] [--seconds S] [--every S] [--mode rest|line|both] "
                 "[--program PATH]\n",
                 name);
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], arg.c_str());
            return false;
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        const bool isNumber = end != value.c_str() && *end == '\0' && number > 0;
        if (arg == "--minutes" && isNumber) {
            o.seconds = number * 60;
        } else if (arg == "--seconds" && isNumber) {
            o.seconds = number;
        } else if (arg == "--every" && isNumber) {
            o.every = number;
        } else if (arg == "--mode" && (value == "rest" || value == "line" || value == "both")) {
            o.rest = value != "line";
            o.line = value != "rest";
        } else if (arg == "--program") {
            o.program = value;
        } else {
            std::fprintf(stderr, "%s: bad option or value: %s %s\n", argv[0], arg.c_str(),
                         value.c_str());
            return false;
        }
    }
    o.every = std::min(o.every, o.seconds / 10);
    return true;
}

long RssKiB(pid_t pid) {
    return bench::ProcStatusField("VmRSS:", pid);
}

// CPU seconds the process has used (all its threads), from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold spaces: fields are counted after its end.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::stoull(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Bytes waiting in the line's input queue, not yet read by the program.
long Unread(int slave) {
    int waiting = -1;
    return ::ioctl(slave, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Temperature and pulse frames in turn, readings moving, so every label and the alarm change.
void Frame(std::size_t i, unsigned char* out) {
    const bool pulse = i % 2 != 0;
    const unsigned reading = pulse ? 50 + static_cast<unsigned>(i % 70)  // slow, normal, fast
                                   : 350 + static_cast<unsigned>(i % 30);
    out[0] = pulse ? 0xF0 : 0xFC;
    out[1] = 0xC0;
    out[2] = static_cast<unsigned char>(reading >> 8);
    out[3] = static_cast<unsigned char>(reading & 0xFF);
    out[4] = 0x00;
}

// Writes frames at 57600 baud (ten bits a byte) until stop; returns the bytes the line
// did not take (the program fell behind by a whole line buffer).
std::size_t Pace(int master, const std::atomic<bool>& stop, std::size_t& written) {
    const auto period = std::chrono::nanoseconds(5LL * 10 * 1000000000LL / 57600);
    const auto begin = Clock::now();
    std::size_t dropped = 0;
    unsigned char frame[5];
    for (std::size_t i = 0; !stop.load(); ++i) {
        std::this_thread::sleep_until(begin + i * period);
        Frame(i, frame);
        const ssize_t w = ::write(master, frame, sizeof frame);
        if (w > 0) {
            written += static_cast<std::size_t>(w);
        }
        dropped += w == 5 ? 0 : 5 - static_cast<std::size_t>(std::max<ssize_t>(w, 0));
    }
    return dropped;
}

pid_t Start(const std::string& program, const std::string& slave) {
    const std::string port = "COM1=" + slave;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--port"),
                    const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = -1;
    if (const int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
        err != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(err));
        return -1;
    }
    return pid;
}

bool Alive(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && Alive(pid); ++i) {  // bounded: up to 5 s
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (Alive(pid)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// One run; false when the program could not be run to the end.
bool Soak(const Options& o, bool atLineRate) {
    const char* name = atLineRate ? "line rate (57600 baud)" : "at rest (port open, line silent)";
    std::string error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty || !pty->HoldSlave(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    ::fcntl(pty->MasterFd(), F_SETFL, ::fcntl(pty->MasterFd(), F_GETFL) | O_NONBLOCK);
    // Opened before the program locks the line: where the bytes it has not read are counted.
    const CUniqueFd watch(
        ::open(pty->SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const pid_t pid = Start(o.program, pty->SlavePath());
    if (pid < 0) {
        return false;
    }
    std::printf("%s, %.0f s, sampled every %.0f s:\n", name, o.seconds, o.every);
    std::fflush(stdout);
    std::atomic<bool> stop{false};
    std::size_t written = 0;
    std::size_t dropped = 0;
    std::thread pacer;
    if (atLineRate) {
        pacer = std::thread([&] { dropped = Pace(pty->MasterFd(), stop, written); });
    }
    const auto begin = Clock::now();
    long atMinute = -1;
    long low = 0;
    long high = 0;
    long last = -1;
    long first = -1;
    double cpuFirst = 0;
    double cpuLast = 0;
    double tFirst = 0;
    double tLast = 0;
    bool ok = true;
    for (int k = 0;; ++k) {
        const double t = k * o.every;
        if (t > o.seconds + 1e-9) {
            break;
        }
        std::this_thread::sleep_until(
            begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
        if (!Alive(pid)) {
            std::printf("  the program ended early, at %.0f s\n", t);
            ok = false;
            break;
        }
        last = RssKiB(pid);
        const double cpu = CpuSeconds(pid);
        if (k == 0) {
            std::printf("  %6.0f s  %8.1f MB\n", t, static_cast<double>(last) / 1024.0);
        } else {
            std::printf("  %6.0f s  %8.1f MB  %6.2f%% of a core since the last sample", t,
                        static_cast<double>(last) / 1024.0, (cpu - cpuLast) / (t - tLast) * 100);
            if (atLineRate) {
                std::printf(", %ld bytes unread", Unread(watch.Get()));
            }
            std::printf("\n");
        }
        if (k == 1) {
            // From the first sample after start-up on: the window is up, the line flowing.
            first = last;
            cpuFirst = cpu;
            tFirst = t;
        }
        cpuLast = cpu;
        tLast = t;
        std::fflush(stdout);
        if (t >= 60 || (atMinute < 0 && t + o.every > o.seconds)) {
            if (atMinute < 0) {
                atMinute = low = high = last;
            }
            low = std::min(low, last);
            high = std::max(high, last);
        }
    }
    stop.store(true);
    if (pacer.joinable()) {
        pacer.join();
    }
    const long unreadAtEnd = Unread(watch.Get());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long unreadLater = Unread(watch.Get());
    if (ok) {
        Stop(pid);
    } else {
        ::waitpid(pid, nullptr, 0);
    }
    if (ok && atMinute >= 0) {
        const double span = std::max(o.seconds - 60, o.every);
        const double growth = static_cast<double>(last - atMinute);
        std::printf(
            "  after the first minute: %.1f -> %.1f MB (min %.1f, max %.1f), %+.2f MB, "
            "%+.1f MB an hour at that pace\n",
            static_cast<double>(atMinute) / 1024.0, static_cast<double>(last) / 1024.0,
            static_cast<double>(low) / 1024.0, static_cast<double>(high) / 1024.0, growth / 1024.0,
            growth / 1024.0 * 3600.0 / span);
    }
    if (ok && first >= 0 && tLast > tFirst) {
        std::printf(
            "  resident memory %.1f MB at %.0f s, %.1f MB at the end; %.2f%% of a core "
            "from %.0f s to the end\n",
            static_cast<double>(first) / 1024.0, tFirst, static_cast<double>(last) / 1024.0,
            (cpuLast - cpuFirst) / (tLast - tFirst) * 100, tFirst);
    }
    if (atLineRate) {
        std::printf(
            "  %zu bytes sent at the line rate, %zu not taken by the line; %ld unread "
            "when the feed stopped, %ld half a second later\n",
            written, dropped, unreadAtEnd, unreadLater);
    }
    std::fflush(stdout);
    return ok;
}

}  // namespace
}  // namespace vemora

int main(int argc, char** argv) {
    using namespace vemora;
    Options o;
    if (!Parse(argc, argv, o)) {
        Usage(argv[0]);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::printf("program %s, platform %s\n", o.program.c_str(), std::getenv("QT_QPA_PLATFORM"));
    bool ok = true;
    if (o.rest) {
        ok = Soak(o, false) && ok;
    }
    if (o.line) {
        ok = Soak(o, true) && ok;
    }
    return ok ? 0 : 1;
}
