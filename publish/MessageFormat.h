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

    // Each message of a run carries its number (seq, from 1) and the run's name, so a
    // station can tell a message sent twice (QoS 1 may) from a new one.
    struct SStamp {
        TimePoint time;
        std::uint64_t seq = 0;
        std::string_view run;
    };

    // {"time","kind","value","unit","alarm","elapsed_ms","seq","run"}; alarm and
    // elapsed_ms are null when there is none. The value is the decoder's text where it
    // has one (37.0 stays 37.0).
    static std::string ReadingJson(const SReading& reading, const SStamp& stamp);
    // The reading as an Observation: body temperature (LOINC 8310-5, Cel) or heart rate
    // (LOINC 8867-4, /min), the device named by bed and port, L/H when the alarm is on,
    // the identifier urn:vemora:reading "BED/RUN/SEQ".
    static std::string FhirObservation(const SReading& reading, const SStamp& stamp,
                                       std::string_view bed, unsigned port);
    // {"time","event","port","device","elapsed_ms","seq","run"}
    static std::string EventJson(const SMonitorEvent& event, const SStamp& stamp);
    // {"time","event":"dropped","count","seq","run"}
    static std::string DroppedJson(std::uint64_t count, const SStamp& stamp);
};

}  // namespace vemora
