// SPDX-License-Identifier: MIT
// vemora-sensor: a model of the temperature and pulse sensor on a pseudo-terminal or a device.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "platform/core/UniqueFd.h"
#include "sensor/LineLink.h"
#include "sensor/PseudoTerminal.h"
#include "sensor/SensorCommandLine.h"
#include "sensor/SensorModel.h"

namespace {

using vemora::CLineLink;
using vemora::CPseudoTerminal;
using vemora::CSensorCommandLine;
using vemora::CSensorModel;
using vemora::CUniqueFd;
using vemora::SSensorInvocation;
using vemora::SysPoll;
using vemora::SysTcGetAttr;
using vemora::SysTcSetAttr;
using vemora::SystemErrorText;

// Turns the parsed command line into one run of the sensor model and an exit status. main answers
// help and version itself and hands a run to Serve, which routes the stop signals into a
// descriptor, sets up the line, prints its path and lets the model work on both. When an injected
// hang-up ends a run on a pseudo-terminal and a return was asked for, ComeBack puts a new
// pseudo-terminal in place and the same model runs again. Otherwise the way the run ended chooses
// the last actions and the status. Line paths go to stdout, messages to stderr.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Hands back the status it was given, so a caller can report and return in one statement; endings
// that count as success use it too, with kExitOk.
int Complain(const std::string& message, int status) {
    std::fprintf(stderr, "vemora-sensor: %s\n", message.c_str());
    return status;
}

// termios takes its own B constants rather than plain baud numbers, hence the table.
speed_t ToSpeed(unsigned baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B230400;  // the parser lets no other value through
    }
}

// 8N1 raw, receiver on, modem lines ignored, at the asked speed.
bool ConfigureDevice(int fd, unsigned baud, std::string* error) {
    termios tio{};
    // Start from the line's present settings, since the calls below change some flags and leave
    // the others as they are. A descriptor that is no terminal fails here.
    if (const int err = SysTcGetAttr(fd, &tio); err != 0) {
        *error = std::string("not a serial line: ") + SystemErrorText(err);
        return false;
    }
    // No echo, line editing or newline translation: bytes pass in both directions unchanged.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // A baud of 0 keeps the speed the device already has. The cfset calls report through errno,
    // while the Sys wrappers return the error itself.
    if (baud != 0 &&
        (cfsetispeed(&tio, ToSpeed(baud)) != 0 || cfsetospeed(&tio, ToSpeed(baud)) != 0)) {
        *error = std::string("cannot set the speed: ") + SystemErrorText(errno);
        return false;
    }
    if (const int err = SysTcSetAttr(fd, TCSANOW, &tio); err != 0) {
        *error = std::string("cannot configure the line: ") + SystemErrorText(err);
        return false;
    }
    return true;
}

// Speed 0 drops the modem control lines: the way a real line hangs up.
void HangupDevice(int fd) {
    termios tio{};
    // Best effort: if the settings cannot be read, the line is left as it is.
    if (SysTcGetAttr(fd, &tio) == 0) {
        cfsetospeed(&tio, B0);
        SysTcSetAttr(fd, TCSANOW, &tio);
    }
}

// Blocks until SIGINT or SIGTERM.
void AwaitSignal(int signals) {
    pollfd p{signals, POLLIN, 0};
    // The negative time-out means no limit. The signal is not read here, just noticed.
    SysPoll(&p, 1, -1);
}

// The pseudo-terminal is gone for a while, then a new one serves; its path is printed as
// the next line. False when a signal came first or the new line failed.
bool ComeBack(const SSensorInvocation& inv, int signals, std::optional<CPseudoTerminal>& pty,
              std::string* error) {
    // Hang up first, then take the link away, so that during the gap no name leads to the dead
    // line.
    pty->Hangup();
    if (!inv.options.link.empty()) {
        CLineLink::Remove(inv.options.link);
    }
    pollfd p{signals, POLLIN, 0};
    // The pause doubles as the watch for a signal. Seconds become milliseconds rounded to the
    // nearest: 0.25 gives 250.5, cut to 250. A count of 0 means the time ran out undisturbed; any
    // other result gives up with error untouched, which Serve takes as a normal stop.
    if (SysPoll(&p, 1, static_cast<int>(inv.options.comeBackAfter * 1000.0 + 0.5)).count != 0) {
        return false;
    }
    // The old pseudo-terminal is replaced here, so a master descriptor taken from it earlier must
    // not be used again.
    pty = CPseudoTerminal::Open(error);
    if (!pty || !pty->HoldSlave(error) ||
        (!inv.options.link.empty() &&
         !CLineLink::Point(inv.options.link, pty->SlavePath(), error))) {
        return false;
    }
    // Printed after the link points to the new line, so a reader of this path finds both usable.
    std::printf("%s\n", pty->SlavePath().c_str());
    std::fflush(stdout);
    return true;
}

// SIGINT and SIGTERM arrive as readable data, so the model's poll ends on them.
CUniqueFd MakeSignalFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking must come first: an unblocked signal would take its default action and end the
    // process before the descriptor could report it.
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return CUniqueFd();
    }
    return CUniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

// Owns the signal descriptor and the line for the whole run; exactly one of pty and device is set
// up, and the later steps test pty to tell which.
int Serve(const SSensorInvocation& inv) {
    CUniqueFd signals = MakeSignalFd();
    if (!signals.IsValid()) {
        return Complain(std::string("signalfd: ") + SystemErrorText(errno), kExitFailed);
    }
    std::optional<CPseudoTerminal> pty;
    CUniqueFd device;
    int line = -1;
    std::string error;
    if (inv.device.empty()) {
        pty = CPseudoTerminal::Open(&error);
        // The held slave lets clients close and reopen the line while we go on.
        if (!pty || !pty->HoldSlave(&error)) {
            return Complain(error, kExitFailed);
        }
        line = pty->MasterFd();
        if (!inv.options.link.empty() &&
            !CLineLink::Point(inv.options.link, pty->SlavePath(), &error)) {
            return Complain(error, kExitFailed);
        }
        std::printf("%s\n", pty->SlavePath().c_str());
    } else {
        // O_NOCTTY keeps the device from becoming our controlling terminal, and O_NONBLOCK keeps
        // open from waiting for a carrier before CLOCAL is set.
        device.Reset(::open(inv.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!device.IsValid()) {
            return Complain(inv.device + ": " + SystemErrorText(errno), kExitFailed);
        }
        if (!ConfigureDevice(device.Get(), inv.baud, &error)) {
            return Complain(inv.device + ": " + error, kExitFailed);
        }
        line = device.Get();
        std::printf("%s\n", inv.device.c_str());
    }
    // stdout is fully buffered when it is a pipe, so without the flush a program waiting for the
    // path would not see it while the model runs.
    std::fflush(stdout);

    CSensorModel model(line, inv.options);
    CSensorModel::EEnd end = model.Run(signals.Get());
    // A real device never enters this loop, as pty is empty for it; nor does a hang-up without a
    // time to come back after.
    while (end == CSensorModel::EEnd::HangupInjected && pty && inv.options.comeBackAfter > 0.0) {
        std::fprintf(stderr, "vemora-sensor: hung up the line; back in %g s\n",
                     inv.options.comeBackAfter);
        if (!ComeBack(inv, signals.Get(), pty, &error)) {
            // An empty error means the wait was cut short rather than that the new line failed, so
            // the exit is a success.
            if (!error.empty()) {
                return Complain(error, kExitFailed);
            }
            return kExitOk;
        }
        // The model still holds the old master descriptor until it is given the new one, so this
        // must precede Run.
        model.ServeNewLine(pty->MasterFd());
        end = model.Run(signals.Get());
    }
    if (!inv.options.link.empty()) {
        CLineLink::Remove(inv.options.link);
    }
    const auto counters = model.Counters();
    std::fprintf(stderr, "vemora-sensor: %llu frames sent, %llu commands seen\n",
                 static_cast<unsigned long long>(counters.framesSent),
                 static_cast<unsigned long long>(counters.CommandsSeen()));
    switch (end) {
        case CSensorModel::EEnd::Stopped:
            return kExitOk;
        case CSensorModel::EEnd::CountReached:
            if (pty) {
                // Closing the master would throw away what the client has not read yet.
                std::fprintf(stderr, "vemora-sensor: count reached; the line stays open\n");
                AwaitSignal(signals.Get());
            }
            return kExitOk;
        case CSensorModel::EEnd::HangupInjected:
            // Reached for a hang-up with no return: the pseudo-terminal is closed down, a device
            // gets speed 0.
            if (pty) {
                pty->Hangup();
            } else {
                HangupDevice(line);
            }
            // The hang-up was requested, so it is reported but counts as success.
            return Complain("hung up the line as asked", kExitOk);
        case CSensorModel::EEnd::LineHungUp:
            return Complain(model.Error(), kExitOk);
        case CSensorModel::EEnd::Failed:
            break;
    }
    // Failed leaves the switch and ends here, the one ending of the model that gives a failure
    // status.
    return Complain(model.Error(), kExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name; with argc 0 there is none, and the list is simply empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const auto inv = CSensorCommandLine::Parse(args, &error);
    if (!inv) {
        std::fprintf(stderr, "vemora-sensor: %s\nTry 'vemora-sensor --help'.\n", error.c_str());
        return kExitUsage;
    }
    switch (inv->action) {
        case SSensorInvocation::EAction::Help:
            std::fputs(CSensorCommandLine::Usage().c_str(), stdout);
            return kExitOk;
        case SSensorInvocation::EAction::Version:
            std::printf("vemora-sensor %s\n", VEMORA_VERSION);
            return kExitOk;
        case SSensorInvocation::EAction::Run:
            break;
    }
    return Serve(*inv);
}
