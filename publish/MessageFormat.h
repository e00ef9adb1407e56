// SPDX-License-Identifier: MIT
#pragma once
// The texts we publish: a reading as our own JSON or as an HL7 FHIR R4 Observation of
// the vital-signs profile, an event, and the notice of messages dropped while the
// broker was away. Times are local ISO 8601 with milliseconds and the UTC offset.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "measure/Reading.h"

namespace vemora {

class CMessageFormat {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // "2026-12-16T13:30:07.123+08:00"
    static std::string LocalTime(TimePoint time);

    // {"time","kind","value","unit","alarm","elapsed_ms"}; alarm and elapsed_ms are null
    // when there is none.
    static std::string ReadingJson(const SReading& reading, TimePoint time);
    // The reading as an Observation: body temperature (LOINC 8310-5, Cel) or heart rate
    // (LOINC 8867-4, /min), the device named by host and port, L/H when the alarm is on.
    static std::string FhirObservation(const SReading& reading, TimePoint time,
                                       std::string_view host, unsigned port);
    // {"time","event","port","device","elapsed_ms"}
    static std::string EventJson(const SMonitorEvent& event, TimePoint time);
    // {"time","event":"dropped","count"}
    static std::string DroppedJson(std::uint64_t count, TimePoint time);
};

}  // namespace vemora
