// SPDX-License-Identifier: MIT
#pragma once
// A reading as the decoder showed it, for whatever keeps or passes readings on
// (a record, a trend, a publisher). The labels stay the decoder's business.

#include <chrono>
#include <string_view>

#include "platform/core/Types.h"

namespace vemora {

struct SReading {
    enum class EKind { Temperature, Pulse };
    enum class EAlarm { None, Low, High };

    EKind kind = EKind::Temperature;
    unsigned raw = 0;             // the frame's four hex digits
    double value = 0.0;           // as the label shows it: 36.5 °C, 72 or 123.4 /min
    std::string_view valueText;   // the same as text ("36.5"), valid during the call
    EAlarm alarm = EAlarm::None;  // the pulse alarm line after this frame; None for temperature
    bool inTest = false;          // a test was started (the start tick is set)
    DWORD elapsedMs = 0;          // since the test started; 0 outside a test
    // When it was decoded: stamped once there, so every sink writes the same time. The
    // epoch (unset) means "now" to a sink.
    std::chrono::system_clock::time_point time{};
};

// Told of each reading the window shows, on the window's thread, after its labels are set.
class IReadingSink {
public:
    virtual void OnReading(const SReading& reading) = 0;

protected:
    ~IReadingSink() = default;
};

// What happens to the port and the test around the readings.
enum class EMonitorEvent {
    PortOpened,
    PortClosed,
    PortLost,
    PortReconnected,
    TestStarted,
    TestStopped,
    Stale,
    Fresh,
    // While waiting for a lost device: another device stands at its path (not opened).
    OtherDevice
};

struct SMonitorEvent {
    EMonitorEvent event = EMonitorEvent::PortOpened;
    UINT port = 0;            // COMn
    std::string_view device;  // the path opened, valid during the call; may be empty
    bool inTest = false;
    DWORD elapsedMs = 0;                           // since the test started; 0 outside a test
    std::chrono::system_clock::time_point time{};  // when it happened; the epoch means "now"
};

// A record, a trend or a publisher: readings and the events between them, on the
// window's (or the headless monitor's) thread.
class IMonitorSink : public IReadingSink {
public:
    virtual void OnEvent(const SMonitorEvent& event) = 0;

protected:
    ~IMonitorSink() = default;
};

constexpr std::string_view UnitOf(SReading::EKind kind) {
    return kind == SReading::EKind::Temperature ? "°C" : "/min";
}

constexpr std::string_view EventName(EMonitorEvent event) {
    switch (event) {
        case EMonitorEvent::PortOpened:
            return "port-opened";
        case EMonitorEvent::PortClosed:
            return "port-closed";
        case EMonitorEvent::PortLost:
            return "port-lost";
        case EMonitorEvent::PortReconnected:
            return "port-reconnected";
        case EMonitorEvent::TestStarted:
            return "test-started";
        case EMonitorEvent::TestStopped:
            return "test-stopped";
        case EMonitorEvent::Stale:
            return "stale";
        case EMonitorEvent::Fresh:
            return "fresh";
        case EMonitorEvent::OtherDevice:
            return "other-device";
    }
    return "";
}

constexpr std::string_view AlarmName(SReading::EAlarm alarm) {
    return alarm == SReading::EAlarm::Low ? "low" : alarm == SReading::EAlarm::High ? "high" : "";
}

}  // namespace vemora
