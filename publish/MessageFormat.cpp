// SPDX-License-Identifier: MIT
#include "publish/MessageFormat.h"

#include <cstdio>
#include <ctime>

#include "platform/core/PortName.h"
#include "publish/JsonWriter.h"

namespace vemora {

namespace {

constexpr std::string_view kLoinc = "http://loinc.org";
constexpr std::string_view kUcum = "http://unitsofmeasure.org";
constexpr std::string_view kCategorySystem =
    "http://terminology.hl7.org/CodeSystem/observation-category";
constexpr std::string_view kInterpretationSystem =
    "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation";

// Writes one complete object as the next value, so the caller must have opened the coding array
// and must close it afterwards.
void Coding(CJsonWriter& json, std::string_view system, std::string_view code,
            std::string_view display) {
    json.BeginObject()
        .Key("system")
        .String(system)
        .Key("code")
        .String(code)
        .Key("display")
        .String(display)
        .EndObject();
}

// Adds two members to the object that is open, so it has to be called between values and before
// EndObject.
void Numbered(CJsonWriter& json, const CMessageFormat::SStamp& stamp) {
    json.Key("seq").Integer(static_cast<std::int64_t>(stamp.seq)).Key("run").String(stamp.run);
}

}  // namespace

std::string CMessageFormat::LocalTime(TimePoint time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long milli = static_cast<long>(ms % 1000);
    // Division rounds toward zero, so a time before the epoch leaves a negative remainder. One
    // millisecond before it gives 0 seconds and -1, corrected here to -1 seconds and 999
    // milliseconds.
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    // Minutes east of UTC at that very moment, so daylight saving is counted in. The sign is
    // printed apart from the size: -12600 seconds gives -210 minutes, then 210, then "-03:30".
    const long offset = local.tm_gmtoff / 60;
    const long offsetAbs = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, milli, offset < 0 ? '-' : '+', offsetAbs / 60,
                  offsetAbs % 60);
    return text;
}

std::string CMessageFormat::ReadingJson(const SReading& reading, const SStamp& stamp) {
    CJsonWriter json;
    json.BeginObject().Key("time").String(LocalTime(stamp.time));
    json.Key("kind").String(reading.kind == SReading::EKind::Temperature ? "temperature" : "pulse");
    // The text goes first to keep its digits: "37.0" is sent as 37.0, while the double alone would
    // be written as 37.
    json.Key("value").Number(reading.valueText, reading.value);
    json.Key("unit").String(UnitOf(reading.kind));
    json.Key("alarm");
    if (reading.alarm == SReading::EAlarm::None) {
        json.Null();
    } else {
        json.String(AlarmName(reading.alarm));
    }
    json.Key("elapsed_ms");
    // Outside a test the key stays with null, so a receiver can tell that from an elapsed time of
    // 0.
    if (reading.inTest) {
        json.Integer(reading.elapsedMs);
    } else {
        json.Null();
    }
    Numbered(json, stamp);
    json.EndObject();
    // The string is copied out here, since Text() refers to a member of the local writer.
    return json.Text();
}

std::string CMessageFormat::FhirObservation(const SReading& reading, const SStamp& stamp,
                                            std::string_view bed, unsigned port) {
    // This one flag picks the profile, the code, its display text and the unit, so they must be
    // changed together to keep the observation consistent. A kind other than temperature is
    // described as heart rate.
    const bool temperature = reading.kind == SReading::EKind::Temperature;
    const std::string where = std::string(bed) + " " + PortName(port);
    CJsonWriter json;
    json.BeginObject().Key("resourceType").String("Observation");
    // The same reading sent twice has the same identifier.
    json.Key("identifier").BeginArray().BeginObject().Key("system").String("urn:vemora:reading");
    // Bed, run and sequence number joined by slashes, such as "b4/r1/17". The port is not part of
    // it, so readings from two ports of one bed are told apart by the number alone within a run.
    json.Key("value")
        .String(std::string(bed) + "/" + std::string(stamp.run) + "/" + std::to_string(stamp.seq))
        .EndObject()
        .EndArray();
    json.Key("meta").BeginObject().Key("profile").BeginArray();
    json.String(temperature ? "http://hl7.org/fhir/StructureDefinition/bodytemp"
                            : "http://hl7.org/fhir/StructureDefinition/heartrate");
    json.EndArray().EndObject();
    json.Key("status").String("final");
    json.Key("category").BeginArray().BeginObject().Key("coding").BeginArray();
    Coding(json, kCategorySystem, "vital-signs", "Vital Signs");
    json.EndArray().Key("text").String("Vital Signs").EndObject().EndArray();
    json.Key("code").BeginObject().Key("coding").BeginArray();
    Coding(json, kLoinc, temperature ? "8310-5" : "8867-4",
           temperature ? "Body temperature" : "Heart rate");
    json.EndArray().Key("text").String(temperature ? "Body temperature" : "Heart rate");
    json.EndObject();
    // The profile wants a patient; the bed (host and port) is what we know, so the
    // receiving side maps it by that identifier.
    json.Key("subject").BeginObject().Key("type").String("Patient");
    json.Key("identifier").BeginObject().Key("system").String("urn:vemora:bed");
    json.Key("value").String(std::string(bed) + "/" + PortName(port)).EndObject();
    json.Key("display").String("Patient at " + where).EndObject();
    json.Key("effectiveDateTime").String(LocalTime(stamp.time));
    json.Key("valueQuantity").BeginObject().Key("value").Number(reading.valueText, reading.value);
    // The unit is the wording for people and the code below is the UCUM form for programs; they
    // differ for the pulse, "beats/minute" against "/min".
    json.Key("unit").String(temperature ? "Cel" : "beats/minute");
    json.Key("system").String(kUcum);
    json.Key("code").String(temperature ? "Cel" : "/min").EndObject();
    // Without an alarm the whole member is left out, unlike the null in ReadingJson, because FHIR
    // does not allow null for an absent element. An alarm other than Low is reported as High.
    if (reading.alarm != SReading::EAlarm::None) {
        const bool low = reading.alarm == SReading::EAlarm::Low;
        json.Key("interpretation").BeginArray().BeginObject().Key("coding").BeginArray();
        Coding(json, kInterpretationSystem, low ? "L" : "H", low ? "Low" : "High");
        json.EndArray().EndObject().EndArray();
    }
    json.Key("device").BeginObject().Key("display").String("Vemora on " + where).EndObject();
    json.EndObject();
    return json.Text();
}

std::string CMessageFormat::EventJson(const SMonitorEvent& event, const SStamp& stamp) {
    CJsonWriter json;
    json.BeginObject().Key("time").String(LocalTime(stamp.time));
    json.Key("event").String(EventName(event.event));
    json.Key("port").String(PortName(event.port));
    json.Key("device");
    // An empty device name is sent as null, so the key is present in every event.
    if (event.device.empty()) {
        json.Null();
    } else {
        json.String(event.device);
    }
    json.Key("elapsed_ms");
    if (event.inTest) {
        json.Integer(event.elapsedMs);
    } else {
        json.Null();
    }
    Numbered(json, stamp);
    json.EndObject();
    return json.Text();
}

std::string CMessageFormat::DroppedJson(std::uint64_t count, const SStamp& stamp) {
    CJsonWriter json;
    json.BeginObject().Key("time").String(LocalTime(stamp.time));
    // Uses the same "event" key as EventJson, so a receiver can tell the two apart by its value.
    // There is no port or device here, only the count.
    json.Key("event").String("dropped").Key("count").Integer(static_cast<std::int64_t>(count));
    Numbered(json, stamp);
    json.EndObject();
    return json.Text();
}

}  // namespace vemora
