// SPDX-License-Identifier: MIT
// CMessageFormat: local times, our reading and event JSON, and the FHIR R4 Observation
// checked against the rules of the FHIR JSON format and the vital-signs profile.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdlib>
#include <ctime>

#include "publish/MessageFormat.h"

namespace vemora {
namespace {

using TimePoint = CMessageFormat::TimePoint;

// 2026-12-16T05:30:07.123Z
const TimePoint kTime{std::chrono::milliseconds(1797399007123LL)};
// The stamp shared by the tests below: the time, the sequence number and the run. The expected
// texts show them again as "time", "seq" and "run", and the FHIR identifier joins run and number.
const CMessageFormat::SStamp kStamp{kTime, 41, "20261216T053000Z-77"};

// Sets the process's time zone for one scope and puts the former one back at its end, so that
// expected local times do not depend on the machine. The environment is shared by the whole
// process, so these objects must nest like scopes and not be used while another thread reads the
// zone.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone() {
        // An empty m_old stands for a variable that was not set. It is then removed instead of set
        // to an empty text, which the C library may take as UTC and not as the system's own zone.
        m_old.empty() ? ::unsetenv("TZ") : ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

// Parses a message that must be one JSON object. The checks are EXPECT and not ASSERT, since
// ASSERT can only be used in a function returning void; after a failure the caller gets an empty
// object and its own field checks fail as well.
QJsonObject Parse(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(doc.isObject()) << text;
    return doc.object();
}

TEST(MessageFormat, LocalTimeHasMillisecondsAndTheUtcOffset) {
    {
        // The sign in a POSIX TZ is the reverse of the one in the output: CST-8 lies eight hours
        // east of UTC, so 05:30 becomes 13:30 with +08:00.
        const TimeZone zone("CST-8");
        EXPECT_EQ(CMessageFormat::LocalTime(kTime), "2026-12-16T13:30:07.123+08:00");
    }
    {
        // West of UTC and not a whole hour: 05:30 less 3:30 is 02:00, and the offset's minutes
        // have to show up as -03:30.
        const TimeZone zone("NST+3:30");
        EXPECT_EQ(CMessageFormat::LocalTime(kTime), "2026-12-16T02:00:07.123-03:30");
    }
    {
        const TimeZone zone("UTC0");
        // 123 + 7 gives 130 ms, whose last zero must be kept. A zero offset is written +00:00, not
        // Z.
        EXPECT_EQ(CMessageFormat::LocalTime(kTime + std::chrono::milliseconds(7)),
                  "2026-12-16T05:30:07.130+00:00");
    }
}

TEST(MessageFormat, ReadingJsonOutsideATestHasNoElapsedTime) {
    const TimeZone zone("UTC0");
    SReading reading;
    reading.kind = SReading::EKind::Temperature;
    reading.value = 36.5;
    // Comparing the whole text also fixes the order of the keys. Without an alarm or a test the
    // two fields are present as null, unlike in the FHIR form, which may not hold null at all.
    EXPECT_EQ(CMessageFormat::ReadingJson(reading, kStamp),
              R"({"time":"2026-12-16T05:30:07.123+00:00","kind":"temperature","value":36.5,)"
              R"("unit":"°C","alarm":null,"elapsed_ms":null,"seq":41,)"
              R"("run":"20261216T053000Z-77"})");
}

// 37.0 is not 37: the decoder's text keeps the precision in both formats.
TEST(MessageFormat, ValuesKeepTheDecodersDecimalText) {
    for (const char* text : {"37.0", "36.5", "72", "123.0"}) {
        SReading reading;
        reading.kind = SReading::EKind::Temperature;
        reading.value = std::strtod(text, nullptr);
        reading.valueText = text;
        // The text is searched rather than parsed, because a parser would turn 37.0 into 37. The
        // comma at the end keeps a longer number such as 37.05 from matching.
        const std::string value = std::string("\"value\":") + text + ",";
        const std::string json = CMessageFormat::ReadingJson(reading, kStamp);
        EXPECT_NE(json.find(value), std::string::npos) << json;
        const std::string fhir = CMessageFormat::FhirObservation(reading, kStamp, "bed-7", 1);
        EXPECT_NE(fhir.find(value), std::string::npos) << fhir;
    }
}

TEST(MessageFormat, EventJsonNamesTheEventPortAndDevice) {
    const TimeZone zone("UTC0");
    SMonitorEvent event;
    event.event = EMonitorEvent::TestStarted;
    event.port = 12;
    // The quotation marks in the path make the test depend on proper escaping: unescaped, they
    // would end the string early and Parse would report an error.
    event.device = "/dev/serial/by-id/usb-\"odd\"";
    event.inTest = true;
    event.elapsedMs = 0;
    const QJsonObject json = Parse(CMessageFormat::EventJson(event, kStamp));
    EXPECT_EQ(json.value(QStringLiteral("event")).toString(), QStringLiteral("test-started"));
    EXPECT_EQ(json.value(QStringLiteral("port")).toString(), QStringLiteral("COM12"));
    EXPECT_EQ(json.value(QStringLiteral("device")).toString(),
              QStringLiteral("/dev/serial/by-id/usb-\"odd\""));
    // Zero is a real elapsed time, at the start of a test. The default of -1 tells it from a field
    // that is missing or null, which toInt() alone would also give as 0.
    EXPECT_EQ(json.value(QStringLiteral("elapsed_ms")).toInt(-1), 0);
    EXPECT_EQ(json.value(QStringLiteral("seq")).toInt(), 41);
    // The count differs from the stamp's 41, so mixing up the two numbers would be noticed.
    const QJsonObject dropped = Parse(CMessageFormat::DroppedJson(42, kStamp));
    EXPECT_EQ(dropped.value(QStringLiteral("count")).toInt(), 42);
    EXPECT_EQ(dropped.value(QStringLiteral("seq")).toInt(), 41);
    EXPECT_EQ(dropped.value(QStringLiteral("run")).toString(),
              QStringLiteral("20261216T053000Z-77"));
}

// ---- FHIR R4 -------------------------------------------------------------------------

// FHIR JSON never has null, an empty string, array or object, nor a string with
// leading or trailing white space.
void ExpectFhirJsonRules(const QJsonValue& value, const QString& path) {
    // Walks the tree depth first and lengthens the path on the way, so that a failure names its
    // place, such as Observation.identifier[0].system. Numbers and booleans fall to the default
    // case, as no rule here limits them.
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            ADD_FAILURE() << path.toStdString() << " is null";
            break;
        case QJsonValue::String:
            EXPECT_FALSE(value.toString().isEmpty()) << path.toStdString();
            EXPECT_EQ(value.toString(), value.toString().trimmed()) << path.toStdString();
            break;
        case QJsonValue::Array:
            EXPECT_FALSE(value.toArray().isEmpty()) << path.toStdString();
            for (qsizetype i = 0; i < value.toArray().size(); ++i) {
                ExpectFhirJsonRules(value.toArray().at(i), path + QStringLiteral("[%1]").arg(i));
            }
            break;
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            EXPECT_FALSE(object.isEmpty()) << path.toStdString();
            for (auto it = object.begin(); it != object.end(); ++it) {
                ExpectFhirJsonRules(it.value(), path + QLatin1Char('.') + it.key());
            }
            break;
        }
        default:
            break;
    }
}

// Every coding of a CodeableConcept has a system and a code (vital signs: all codes
// SHALL have a system); true when one of them is system|code.
bool HasCoding(const QJsonValue& codeable, const char* system, const char* code) {
    bool found = false;
    // A missing or wrongly typed value converts to an empty object or array, so the loop does not
    // run and the result is false. The loop goes on after a match, so that the remaining codings
    // are checked for a system and a code too.
    for (const QJsonValue coding : codeable.toObject().value(QStringLiteral("coding")).toArray()) {
        const QJsonObject c = coding.toObject();
        EXPECT_FALSE(c.value(QStringLiteral("system")).toString().isEmpty());
        EXPECT_FALSE(c.value(QStringLiteral("code")).toString().isEmpty());
        // Both must match in the same coding; the system of one and the code of another do not
        // count.
        found = found || (c.value(QStringLiteral("system")).toString() == QLatin1String(system) &&
                          c.value(QStringLiteral("code")).toString() == QLatin1String(code));
    }
    return found;
}

// The dateTime type of FHIR R4; with a time, seconds and a zone are required.
const QRegularExpression kFhirDateTime(QStringLiteral(
    R"(^([0-9]([0-9]([0-9][1-9]|[1-9]0)|[1-9]00)|[1-9]000)(-(0[1-9]|1[0-2])(-(0[1-9]|[1-2][0-9]|3[0-1])(T([01][0-9]|2[0-3]):[0-5][0-9]:([0-5][0-9]|60)(\.[0-9]+)?(Z|(\+|-)((0[0-9]|1[0-3]):[0-5][0-9]|14:00)))?)?)?$)"));

// One observation to build and what it must contain: kind, value and alarm go into the reading,
// the fields after them are the expected codes.
struct FhirRow {
    const char* name;
    SReading::EKind kind;
    double value;
    SReading::EAlarm alarm;
    const char* loinc;
    const char* profile;
    const char* ucum;
    const char* interpretation;  // nullptr: none
};

// Runs the one long check below for each row of the table at the end.
class FhirObservation : public ::testing::TestWithParam<FhirRow> {};

TEST_P(FhirObservation, IsAValidVitalSignsObservation) {
    const TimeZone zone("CST-8");
    const FhirRow& row = GetParam();
    SReading reading;
    reading.kind = row.kind;
    reading.value = row.value;
    reading.alarm = row.alarm;
    reading.inTest = true;
    reading.elapsedMs = 61000;
    // The host name and port 4 given here are looked for again in the identifier and in the
    // device's display text.
    const std::string text = CMessageFormat::FhirObservation(reading, kStamp, "ward3-pc", 4);
    const QJsonObject obs = Parse(text);
    // The general rules go over the whole resource first; the checks after this look at single
    // fields.
    ExpectFhirJsonRules(obs, QStringLiteral("Observation"));

    EXPECT_EQ(obs.value(QStringLiteral("resourceType")).toString(), QStringLiteral("Observation"));
    // Indexing a missing member or element gives an undefined value, whose toString() is empty. A
    // missing profile thus fails the comparison and does not crash the test.
    EXPECT_EQ(obs.value(QStringLiteral("meta"))[QStringLiteral("profile")][0].toString(),
              QLatin1String(row.profile));
    EXPECT_EQ(obs.value(QStringLiteral("status")).toString(), QStringLiteral("final"));
    ASSERT_TRUE(obs.value(QStringLiteral("category")).isArray());
    bool vitalSigns = false;
    // An observation may have several categories, and it is enough for one of them to carry the
    // vital-signs code.
    for (const QJsonValue category : obs.value(QStringLiteral("category")).toArray()) {
        vitalSigns =
            vitalSigns ||
            HasCoding(category, "http://terminology.hl7.org/CodeSystem/observation-category",
                      "vital-signs");
    }
    EXPECT_TRUE(vitalSigns) << text;
    EXPECT_TRUE(HasCoding(obs.value(QStringLiteral("code")), "http://loinc.org", row.loinc))
        << text;
    // The profile's patient: a Reference with something to resolve it by.
    const QJsonObject subject = obs.value(QStringLiteral("subject")).toObject();
    EXPECT_EQ(subject.value(QStringLiteral("type")).toString(), QStringLiteral("Patient"));
    // Either form is accepted: a reference to a patient resource, or an identifier by which the
    // patient can be looked up.
    EXPECT_TRUE(subject.contains(QStringLiteral("reference")) ||
                subject.contains(QStringLiteral("identifier")));
    // effectiveDateTime: a FHIR dateTime at least to the day (vs-1).
    const QString effective = obs.value(QStringLiteral("effectiveDateTime")).toString();
    EXPECT_TRUE(kFhirDateTime.match(effective).hasMatch()) << effective.toStdString();
    // The pattern proves only the form. This proves the instant and the zone: kTime is
    // 05:30:07.123 UTC, eight hours earlier than the local time under CST-8.
    EXPECT_EQ(effective, QStringLiteral("2026-12-16T13:30:07.123+08:00"));
    // FHIR allows one form of the effective time in an observation, so a period may not stand
    // beside the dateTime.
    EXPECT_FALSE(obs.contains(QStringLiteral("effectivePeriod")));
    // One value: a UCUM quantity with a number.
    const QJsonObject quantity = obs.value(QStringLiteral("valueQuantity")).toObject();
    EXPECT_TRUE(quantity.value(QStringLiteral("value")).isDouble());
    // Exact equality: 123.4 must come through the text as the very same double.
    EXPECT_EQ(quantity.value(QStringLiteral("value")).toDouble(), row.value);
    EXPECT_EQ(quantity.value(QStringLiteral("system")).toString(),
              QStringLiteral("http://unitsofmeasure.org"));
    EXPECT_EQ(quantity.value(QStringLiteral("code")).toString(), QLatin1String(row.ucum));
    EXPECT_FALSE(obs.contains(QStringLiteral("dataAbsentReason")));  // vs-3: a value or this
    // One reading sent twice is known by its identifier: bed, run, number.
    const QJsonObject identifier = obs.value(QStringLiteral("identifier"))[0].toObject();
    EXPECT_EQ(identifier.value(QStringLiteral("system")).toString(),
              QStringLiteral("urn:vemora:reading"));
    // Made of the host argument, the stamp's run and its sequence number 41, joined by slashes.
    // Sending the same reading again with the same stamp therefore gives the same identifier.
    EXPECT_EQ(identifier.value(QStringLiteral("value")).toString(),
              QStringLiteral("ward3-pc/20261216T053000Z-77/41"));
    // The device names the host and the port.
    const QString device =
        obs.value(QStringLiteral("device"))[QStringLiteral("display")].toString();
    EXPECT_TRUE(device.contains(QStringLiteral("ward3-pc")) &&
                device.contains(QStringLiteral("COM4")))
        << device.toStdString();
    if (row.interpretation == nullptr) {
        // Without an alarm the field must be absent altogether, as a null or an empty array would
        // break the FHIR JSON rules checked above.
        EXPECT_FALSE(obs.contains(QStringLiteral("interpretation"))) << text;
    } else {
        ASSERT_TRUE(obs.value(QStringLiteral("interpretation")).isArray()) << text;
        // Only the first interpretation is examined, so the alarm's code has to be in that one.
        EXPECT_TRUE(HasCoding(obs.value(QStringLiteral("interpretation"))[0],
                              "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation",
                              row.interpretation))
            << text;
    }
}

// The three pulse rows share code, profile and unit; the alarm alone decides the interpretation:
// none, L for low, H for high. The unit is the UCUM code, "Cel" here, where our own reading JSON
// writes "°C". Each name becomes part of a test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Readings, FhirObservation,
    ::testing::Values(
        FhirRow{"Temperature", SReading::EKind::Temperature, 36.5, SReading::EAlarm::None, "8310-5",
                "http://hl7.org/fhir/StructureDefinition/bodytemp", "Cel", nullptr},
        FhirRow{"Pulse", SReading::EKind::Pulse, 72, SReading::EAlarm::None, "8867-4",
                "http://hl7.org/fhir/StructureDefinition/heartrate", "/min", nullptr},
        FhirRow{"PulseLow", SReading::EKind::Pulse, 48, SReading::EAlarm::Low, "8867-4",
                "http://hl7.org/fhir/StructureDefinition/heartrate", "/min", "L"},
        FhirRow{"PulseHigh", SReading::EKind::Pulse, 123.4, SReading::EAlarm::High, "8867-4",
                "http://hl7.org/fhir/StructureDefinition/heartrate", "/min", "H"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
