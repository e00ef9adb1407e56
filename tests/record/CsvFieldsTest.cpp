// SPDX-License-Identifier: MIT
#include "record/CsvFields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace vemora {
namespace {

TEST(CsvFieldsTest, AReadingLineHasTheRecordsColumns) {
    EXPECT_EQ(CCsvFields::kHeader, "time,elapsed_ms,port,device,kind,value,unit,alarm,text\r\n");
    SReading temperature;
    temperature.kind = SReading::EKind::Temperature;
    temperature.valueText = "36.5";
    temperature.inTest = true;
    temperature.elapsedMs = 61500;
    SReading pulse;
    pulse.kind = SReading::EKind::Pulse;
    pulse.valueText = "123.4";
    pulse.alarm = SReading::EAlarm::High;
    std::string out;
    CCsvFields::AppendReading(out, "T1", temperature, 1, "/dev/pts/7");
    CCsvFields::AppendReading(out, "T2", pulse, 12, "/dev/odd,name");
    EXPECT_EQ(out,
              "T1,61500,COM1,/dev/pts/7,temperature,36.5,°C,,\r\n"
              "T2,,COM12,\"/dev/odd,name\",pulse,123.4,/min,high,\r\n");
}

// Local time with milliseconds and the offset, east and west of UTC.
struct TimeRow {
    const char* name;
    const char* tz;
    const char* text;
};

class CsvTimeTable : public ::testing::TestWithParam<TimeRow> {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
        }
        ::setenv("TZ", GetParam().tz, 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> m_saved;
};

TEST_P(CsvTimeTable, IsLocalIsoWithMillisecondsAndOffset) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
    EXPECT_EQ(CCsvFields::LocalTimestamp(when), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, CsvTimeTable,
    ::testing::Values(TimeRow{"Utc", "UTC0", "1970-01-01T00:00:01.234+00:00"},
                      TimeRow{"East", "<+0530>-5:30", "1970-01-01T05:30:01.234+05:30"},
                      TimeRow{"West", "<-03>3", "1969-12-31T21:00:01.234-03:00"}),
    [](const ::testing::TestParamInfo<TimeRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
