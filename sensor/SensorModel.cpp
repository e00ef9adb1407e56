// SPDX-License-Identifier: MIT
#include "sensor/SensorModel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <optional>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {
namespace {

// Simulates a sensor on a file descriptor with one poll loop. Run sets up the timers, then in each
// round waits for the stop descriptor, the line or a timer, applies the commands it read and sends
// what is due. A frame goes from MakeFrame into m_pending, through Flush to the line, and is
// counted by FrameDone; one frame at a time is under way. Other threads see only the atomics,
// while the rest of the state belongs to the thread in Run. ServeNewLine must come between two
// runs, never during one.
constexpr std::uint8_t kTemperatureKind = 0xFC;
constexpr std::uint8_t kPulseKind = 0xF0;
constexpr std::uint8_t kFixed = 0xC0;
// Bounds the work between two polls, so the stop descriptor is never kept waiting.
constexpr int kBurst = 64;

// Rounds to whole nanoseconds before splitting, so 2.5 gives tv_sec 2 and tv_nsec 500000000.
timespec Seconds(double seconds) {
    const double ns = std::round(seconds * 1e9);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1e9);
    ts.tv_nsec = static_cast<long>(ns - static_cast<double>(ts.tv_sec) * 1e9);
    // A zero it_value would disarm a timerfd instead of firing it, so the shortest time is 1 ns.
    // Callers that want to disarm must therefore not come through here.
    if (ts.tv_sec == 0 && ts.tv_nsec == 0) {
        ts.tv_nsec = 1;
    }
    return ts;
}

// The rate must be above 0; SetStreaming gets here only with a valid m_timer, which PrepareRun
// makes only for such rates. A rate of 2 gives 500000000 ns.
timespec Period(double frameRate) {
    return Seconds(1.0 / frameRate);
}

// With 0 seconds the timer is created but left disarmed, for ArmSilence to set later. The interval
// stays zero, so an armed timer fires once.
CUniqueFd OneShotTimer(double seconds, std::string* error) {
    CUniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer.IsValid()) {
        *error = std::string("timerfd_create: ") + SystemErrorText(errno);
        return timer;
    }
    itimerspec timing{};
    timing.it_value = Seconds(seconds);
    if (seconds > 0.0 && timerfd_settime(timer.Get(), 0, &timing, nullptr) != 0) {
        *error = std::string("timerfd_settime: ") + SystemErrorText(errno);
        // An invalid descriptor is how the caller learns of the failure; the message was built
        // first, while errno still held the cause.
        timer.Reset();
    }
    return timer;
}

}  // namespace

CSensorModel::CSensorModel(int lineFd, const SSensorOptions& options)
    : m_line(lineFd), m_options(options), m_signal(options), m_faults(options) {}

// Each value is loaded on its own, so a snapshot taken during a run may catch the total and the
// per-kind counts at slightly different moments.
SSensorCounters CSensorModel::Counters() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    SSensorCounters c;
    c.framesSent = m_framesSent.load(relaxed);
    c.temperatureFrames = m_temperatureFrames.load(relaxed);
    c.pulseFrames = m_pulseFrames.load(relaxed);
    c.startCommands = m_startCommands.load(relaxed);
    c.stopCommands = m_stopCommands.load(relaxed);
    c.bytesReceived = m_bytesReceived.load(relaxed);
    c.garbageBytes = m_garbageBytes.load(relaxed);
    c.droppedBytes = m_droppedBytes.load(relaxed);
    c.extraBytes = m_extraBytes.load(relaxed);
    return c;
}

// Returns the end value so that callers can record the message and leave in one statement.
CSensorModel::EEnd CSensorModel::FailWith(const char* what, int err) {
    m_error = std::string(what) + ": " + SystemErrorText(err);
    return EEnd::Failed;
}

// m_framesDone runs on across lines, so m_hangupDone must mask the hang-up limit once it has been
// used. With hangupAfter 4 and count 10 this is true at 4 frames, false again after the hang-up,
// and true from 10.
bool CSensorModel::LimitReached() const {
    return (m_options.count != 0 && m_framesDone >= m_options.count) ||
           (!m_hangupDone && m_options.hangupAfter != 0 && m_framesDone >= m_options.hangupAfter);
}

// Drops what belonged to the old line, including a half-sent frame, which stays uncounted. The
// signal, the faults, the frame kind due next and m_framesDone carry on.
void CSensorModel::ServeNewLine(int lineFd) {
    m_line = lineFd;
    // A command cut off by the hang-up must not be completed by the first bytes of the new line.
    m_scanner = CCommandScanner();
    m_pending.clear();
    m_frameInFlight = false;
    m_hangupTickSeen = false;
    m_hangupDone = true;
    m_streaming.store(false, std::memory_order_relaxed);
    m_silent.store(false, std::memory_order_relaxed);
    // PrepareRun makes the timers anew as the options ask; with m_hangupDone set, it makes no
    // hang-up timer.
    m_timer.Reset();
    m_silenceTimer.Reset();
    m_hangupTimer.Reset();
}

// No silence timer means the option is off, which counts as success. Zero seconds must bypass
// Seconds(), whose 1 ns minimum would fire the timer instead of disarming it.
bool CSensorModel::ArmSilence(double seconds) {
    if (!m_silenceTimer.IsValid()) {
        return true;
    }
    itimerspec timing{};
    timing.it_value = seconds > 0.0 ? Seconds(seconds) : timespec{};
    return timerfd_settime(m_silenceTimer.Get(), 0, &timing, nullptr) == 0;
}

// Serves both phases with one timer: the first expiry starts the silence, the second ends it and
// arms nothing more. With silenceAfter 5 and silenceFor 2 the sensor is quiet from second 5 to
// second 7.
void CSensorModel::OnSilenceTimer() {
    std::uint64_t expirations = 0;
    // The read clears the expiry, or poll would report it again at once. It finds nothing if a
    // command handled earlier in the same round has re-armed or disarmed the timer, and then the
    // expiry is void.
    if (SysRead(m_silenceTimer.Get(), &expirations, sizeof expirations).count <= 0) {
        return;
    }
    if (!m_silent.load(std::memory_order_relaxed)) {
        m_silent.store(true, std::memory_order_relaxed);
        ArmSilence(m_options.silenceFor);  // 0 disarms: quiet until the next start
    } else {
        m_silent.store(false, std::memory_order_relaxed);
    }
    Notify();
}

// Acts on a change of state only: it clears the silence, restarts or stops the silence countdown
// and sets the frame timer. On false, errno is still that of the failed timerfd_settime, which the
// callers report.
bool CSensorModel::SetStreaming(bool on) {
    if (m_streaming.exchange(on, std::memory_order_relaxed) == on) {
        if (on && m_silent.exchange(false, std::memory_order_relaxed)) {
            return ArmSilence(0.0);  // a start command wakes a quiet sensor
        }
        return true;  // a repeated start keeps the pace it has
    }
    m_silent.store(false, std::memory_order_relaxed);
    if (!ArmSilence(on ? m_options.silenceAfter : 0.0)) {
        return false;
    }
    // Without a frame timer the rate is 0, and Feed makes the frames as the line takes them.
    if (!m_timer.IsValid()) {
        return true;
    }
    // Left all zero for a stop, which disarms the frame timer.
    itimerspec timing{};
    if (on) {
        timing.it_value.tv_nsec = 1;  // the first frame at once
        timing.it_interval = Period(m_options.frameRate);
    }
    return timerfd_settime(m_timer.Get(), 0, &timing, nullptr) == 0;
}

// Call it only with no frame in flight. A temperature of 36.5 is reading 365, or 0x016D, so the
// frame is FC C0 01 6D and the sum 0x22A leaves the checksum 2A.
void CSensorModel::MakeFrame() {
    const bool temperature = m_nextIsTemperature;
    m_nextIsTemperature = !temperature;
    const std::uint16_t reading = temperature ? m_signal.NextTemperature() : m_signal.NextPulse();
    std::array<std::uint8_t, 5> frame{temperature ? kTemperatureKind : kPulseKind, kFixed,
                                      static_cast<std::uint8_t>(reading >> 8),
                                      static_cast<std::uint8_t>(reading & 0xFF), 0};
    frame[4] = static_cast<std::uint8_t>(frame[0] + frame[1] + frame[2] + frame[3]);
    // Faults come after the checksum, which therefore always describes the undamaged frame.
    const CLineFaults::SCounts faults = m_faults.Apply(frame, m_pending);
    m_garbageBytes.fetch_add(faults.garbage, std::memory_order_relaxed);
    m_droppedBytes.fetch_add(faults.dropped, std::memory_order_relaxed);
    m_extraBytes.fetch_add(faults.extra, std::memory_order_relaxed);
    // An empty m_pending cannot stand for "no frame", because faults may drop every byte; Flush
    // still has to count such a frame.
    m_frameInFlight = true;
    // m_nextIsTemperature has already moved on, so FrameDone needs the kind kept here.
    m_inFlightIsTemperature = temperature;
}

// Runs once the last byte has been written. The observer is told last, when all the counts are in
// place.
void CSensorModel::FrameDone() {
    m_frameInFlight = false;
    ++m_framesDone;
    (m_inFlightIsTemperature ? m_temperatureFrames : m_pulseFrames)
        .fetch_add(1, std::memory_order_relaxed);
    m_framesSent.fetch_add(1, std::memory_order_relaxed);
    Notify();
}

void CSensorModel::Notify() {
    if (m_observer) {
        m_observer();
    }
}

// EAGAIN is the normal result when a non-blocking line has no data or no room. A hang-up gets its
// message later, in EndOfStep.
CSensorModel::EStep CSensorModel::StepAfterError(const char* call, int err) {
    if (err == EAGAIN) {
        return EStep::Wait;
    }
    if (IsDeviceGoneErrno(err)) {
        return EStep::HungUp;
    }
    FailWith(call, err);
    return EStep::Failed;
}

// A write may take only part: if 3 of 5 bytes go, the other 2 stay at the front for the next call,
// and the frame remains in flight.
CSensorModel::EStep CSensorModel::Flush() {
    while (!m_pending.empty()) {
        const SysResult put = SysWrite(m_line, m_pending.data(), m_pending.size());
        if (put.error != 0) {
            return StepAfterError("write", put.error);
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + put.count);
    }
    if (m_frameInFlight) {
        FrameDone();
    }
    return EStep::Go;
}

// Paced frames come from OnFrameTick and are only flushed here; at rate 0 this makes up to kBurst
// frames itself.
CSensorModel::EStep CSensorModel::Feed() {
    for (int i = 0; i < kBurst; ++i) {
        if (!m_frameInFlight) {
            // Asked only before a new frame, so a stop, a silence or a limit never cuts short a
            // frame already begun.
            if (!IsStreaming() || IsSilent() || m_options.frameRate != 0.0 || LimitReached()) {
                return EStep::Go;
            }
            MakeFrame();
        }
        const EStep step = Flush();
        if (step == EStep::Wait) {
            return EStep::Go;  // poll says when the line takes more
        }
        if (step != EStep::Go) {
            return step;
        }
    }
    return EStep::Go;
}

// Normally ends with Wait once the line is drained. After 64 reads of up to 256 bytes it returns
// Go, and poll reports the remaining input in the next round.
CSensorModel::EStep CSensorModel::ReadCommands() {
    std::array<std::uint8_t, 256> buffer{};
    for (int i = 0; i < kBurst; ++i) {
        const SysResult read = SysRead(m_line, buffer.data(), buffer.size());
        if (read.error != 0) {
            return StepAfterError("read", read.error);
        }
        const ssize_t got = read.count;
        if (got == 0) {
            return EStep::HungUp;
        }
        m_bytesReceived.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        for (ssize_t k = 0; k < got; ++k) {
            // The scanner lives in the object, so a command split over two reads is still
            // recognised.
            const CCommandScanner::ECommand command = m_scanner.Feed(buffer[k]);
            if (command == CCommandScanner::ECommand::None) {
                continue;
            }
            const bool start = command == CCommandScanner::ECommand::Start;
            (start ? m_startCommands : m_stopCommands).fetch_add(1, std::memory_order_relaxed);
            if (!SetStreaming(start)) {
                FailWith("timerfd_settime", errno);
                return EStep::Failed;
            }
        }
        Notify();
    }
    return EStep::Go;
}

// Returns nothing when the run can start. It is called for each Run, hence for each new line too.
std::optional<CSensorModel::EEnd> CSensorModel::PrepareRun() {
    // Adds O_NONBLOCK to the flags already set; without it the read loop would block once the
    // input is used up.
    const int flags = ::fcntl(m_line, F_GETFL);
    if (flags < 0 || ::fcntl(m_line, F_SETFL, flags | O_NONBLOCK) < 0) {
        return FailWith("line", errno);
    }
    if (m_options.frameRate > 0.0) {
        m_timer.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!m_timer.IsValid()) {
            return FailWith("timerfd_create", errno);
        }
    }
    std::string timerError;
    if (m_options.hangupAfterSeconds > 0.0 && !m_hangupDone) {
        m_hangupTimer = OneShotTimer(m_options.hangupAfterSeconds, &timerError);
        if (!m_hangupTimer.IsValid()) {
            m_error = timerError;
            return EEnd::Failed;
        }
    }
    if (m_options.silenceAfter > 0.0) {
        // Created disarmed, since the countdown begins when streaming starts and not when the line
        // appears.
        m_silenceTimer = OneShotTimer(0.0, &timerError);
        if (!m_silenceTimer.IsValid()) {
            m_error = timerError;
            return EEnd::Failed;
        }
    }
    // Must follow the timers: SetStreaming skips a timer that does not exist and still reports
    // success, so an earlier call would leave a paced sensor without ticks.
    if (m_options.autostart && !SetStreaming(true)) {
        return FailWith("timerfd_settime", errno);
    }
    return std::nullopt;
}

// A frame in flight postpones the end, so the last frame goes out whole.
std::optional<CSensorModel::EEnd> CSensorModel::EndAtLimit() {
    if (!LimitReached() || m_frameInFlight) {
        return std::nullopt;
    }
    const bool hangup = m_options.hangupAfter != 0 && m_framesDone >= m_options.hangupAfter;
    if (!hangup) {
        return EEnd::CountReached;
    }
    // The line drops when the next frame would have come: a hang-up discards what
    // the client has not read yet, so the last frames get their period to be read.
    if (!m_timer.IsValid() || !IsStreaming() || m_hangupTickSeen) {
        m_hangupDone = true;
        return EEnd::HangupInjected;
    }
    // The loop goes on serving the line until OnFrameTick sees the next tick and sets
    // m_hangupTickSeen.
    return std::nullopt;
}

std::optional<CSensorModel::EEnd> CSensorModel::OnLineReady(short revents) {
    if ((revents & POLLNVAL) != 0) {
        return FailWith("line", EBADF);
    }
    // Room for output alone needs nothing here, because Run calls Feed in every round.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return std::nullopt;
    }
    // Reads even on a hang-up, so commands that arrived before it are still counted.
    EStep step = ReadCommands();
    // A hang-up with nothing left to read: no later poll would tell us more.
    if (step == EStep::Wait && (revents & (POLLHUP | POLLERR)) != 0) {
        step = EStep::HungUp;
    }
    return EndOfStep(step);
}

// The tick is read even when no frame may follow, or poll would return at once again. Several
// expirations in one read still make one frame.
void CSensorModel::OnFrameTick() {
    std::uint64_t expirations = 0;
    // Ticks missed while the line was full are dropped, as a real sensor would.
    if (SysRead(m_timer.Get(), &expirations, sizeof expirations).count > 0 && IsStreaming() &&
        !IsSilent() && !m_frameInFlight) {
        if (LimitReached()) {
            m_hangupTickSeen = true;
        } else {
            MakeFrame();
        }
    }
}

// Go and Wait both let the run continue. For Failed, the text set by FailWith is left alone.
std::optional<CSensorModel::EEnd> CSensorModel::EndOfStep(EStep step) {
    if (step == EStep::HungUp) {
        m_error = "the line hung up";
        return EEnd::LineHungUp;
    }
    if (step == EStep::Failed) {
        return EEnd::Failed;
    }
    return std::nullopt;
}

CSensorModel::EEnd CSensorModel::Run(int stopFd) {
    if (const auto failed = PrepareRun()) {
        return *failed;
    }
    for (;;) {
        if (const auto end = EndAtLimit()) {
            return *end;
        }
        // An unpaced stream has no timer to wake poll, so it waits for room on the line instead.
        const bool wantOut = m_frameInFlight || (IsStreaming() && m_options.frameRate == 0.0);
        // poll skips the timers that are not there (-1).
        std::array<pollfd, 5> fds{
            {{stopFd, POLLIN, 0},
             {m_line, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
             {m_timer.Get(), POLLIN, 0},
             {m_hangupTimer.Get(), POLLIN, 0},
             {m_silenceTimer.Get(), POLLIN, 0}}};
        if (const SysResult ready = SysPoll(fds.data(), fds.size(), -1); ready.error != 0) {
            return FailWith("poll", ready.error);
        }
        if ((fds[0].revents & POLLNVAL) != 0) {
            return FailWith("stop descriptor", EBADF);
        }
        // Stopping comes before all other events of the round, even with a frame half sent.
        if (fds[0].revents != 0) {
            return EEnd::Stopped;
        }
        // Commands come before the tick, so a stop that arrives together with a tick prevents that
        // frame.
        if (const auto end = OnLineReady(fds[1].revents)) {
            return *end;
        }
        if ((fds[3].revents & POLLIN) != 0) {
            m_hangupDone = true;
            m_hangupTimer.Reset();
            return EEnd::HangupInjected;
        }
        // Handled before the frame tick, so a silence that starts in this round already holds back
        // its frame.
        if ((fds[4].revents & POLLIN) != 0) {
            OnSilenceTimer();
        }
        if ((fds[2].revents & POLLIN) != 0) {
            OnFrameTick();
        }
        // Sends the frame just made by a tick, or the rest of one that waited for room.
        if (const auto end = EndOfStep(Feed())) {
            return *end;
        }
    }
}

}  // namespace vemora
