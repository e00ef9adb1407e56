// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "sensor/CommandScanner.h"
#include "sensor/LineFaults.h"
#include "sensor/SensorCounters.h"
#include "sensor/SensorOptions.h"
#include "sensor/SensorSignal.h"

namespace vemora {

// Plays the sensor on a line it does not own (a pty master or an open device): waits for
// the start command, then sends temperature frames FC C0 hi lo ck and pulse frames
// F0 C0 hi lo ck in turn (ck = low byte of the sum of the first four) until the stop
// command. Run() is the whole life of the sensor; the counters may be read from any thread.
class CSensorModel {
public:
    enum class EEnd {
        Stopped,         // the stop descriptor became readable
        CountReached,    // options.count frames sent
        HangupInjected,  // options.hangupAfter frames sent and one period passed, or
                         // options.hangupAfterSeconds passed: hang up now (once per model)
        LineHungUp,      // the other side went away
        Failed,          // a system call failed; see Error()
    };

    // The options must have passed CheckSensorOptions().
    CSensorModel(int lineFd, const SSensorOptions& options);
    CSensorModel(const CSensorModel&) = delete;
    CSensorModel& operator=(const CSensorModel&) = delete;

    // Serves the line until one of the ends above; stopFd (an eventfd, a signalfd ...) is
    // only polled, never read. Makes the line non-blocking.
    EEnd Run(int stopFd);

    // Why Run() failed or how the line ended; only valid once Run() has returned.
    const std::string& Error() const { return m_error; }

    SSensorCounters Counters() const;
    bool IsStreaming() const { return m_streaming.load(std::memory_order_relaxed); }

    // Serves a new line from the next Run() on, as the same sensor plugged in again: it
    // waits for a start command (unless autostart) and hangs up no more; counters go on.
    void ServeNewLine(int lineFd);
    bool IsSilent() const { return m_silent.load(std::memory_order_relaxed); }

    // Called on the Run() thread after the counters changed; set it before Run().
    void SetObserver(std::function<void()> observer) { m_observer = std::move(observer); }

private:
    enum class EStep { Go, Wait, HungUp, Failed };

    EStep ReadCommands();
    EStep Flush();
    EStep Feed();  // makes and sends frames while the line takes them
    EStep StepAfterError(const char* call, int err);  // a failed read or write of the line
    // Run's parts: set-up, the end at a frame limit, the line's events, a frame tick,
    // and how a step on the line ends the run (if it does).
    std::optional<EEnd> PrepareRun();
    std::optional<EEnd> EndAtLimit();
    std::optional<EEnd> OnLineReady(short revents);
    void OnFrameTick();
    std::optional<EEnd> EndOfStep(EStep step);
    void MakeFrame();
    void FrameDone();
    void Notify();
    bool LimitReached() const;
    bool SetStreaming(bool on);
    bool ArmSilence(double seconds);
    void OnSilenceTimer();
    EEnd FailWith(const char* what, int err);

    int m_line;
    SSensorOptions m_options;
    CCommandScanner m_scanner;
    CSensorSignal m_signal;
    CLineFaults m_faults;
    CUniqueFd m_timer;
    CUniqueFd m_hangupTimer;   // options.hangupAfterSeconds
    CUniqueFd m_silenceTimer;  // options.silenceAfter, then options.silenceFor
    bool m_hangupDone = false;
    std::vector<std::uint8_t> m_pending;
    bool m_frameInFlight = false;
    bool m_inFlightIsTemperature = false;
    bool m_nextIsTemperature = true;
    bool m_hangupTickSeen = false;
    std::uint64_t m_framesDone = 0;
    std::string m_error;
    std::function<void()> m_observer;

    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_silent{false};
    std::atomic<std::uint64_t> m_framesSent{0};
    std::atomic<std::uint64_t> m_temperatureFrames{0};
    std::atomic<std::uint64_t> m_pulseFrames{0};
    std::atomic<std::uint64_t> m_startCommands{0};
    std::atomic<std::uint64_t> m_stopCommands{0};
    std::atomic<std::uint64_t> m_bytesReceived{0};
    std::atomic<std::uint64_t> m_garbageBytes{0};
    std::atomic<std::uint64_t> m_droppedBytes{0};
    std::atomic<std::uint64_t> m_extraBytes{0};
};

}  // namespace vemora
