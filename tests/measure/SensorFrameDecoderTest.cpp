// SPDX-License-Identifier: MIT
#include "measure/SensorFrameDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "measure/RxWindowModel.h"

namespace vemora {
namespace {

// Runs five-byte hex groups through the decoder and checks what reaches the display model, the
// elapsed-time variable and an optional reading sink. The fixture owns a model and a decoder bound
// to it; tests build a group, pass it to Decode and read back the texts by control id. Expected
// results come mostly from tables, and a last test recomputes them for each 16-bit reading. The
// displays start with a marker text, so a display left alone can be told from one that was
// cleared.
constexpr std::string_view kTooFast = "***心率过速***";
constexpr std::string_view kTooSlow = "***心率过缓***";
constexpr std::string_view kUntouched = "(untouched)";

// The group the receive pipeline forms from five bytes.
std::string Group(unsigned kind, unsigned reading, unsigned last = 0) {
    // Five times two digits and a space make 15 characters, so 32 leaves room for the terminator.
    char buf[32];
    // The masks keep each field at two digits. Reading 365 is 0x016D, so Group(0xFC, 365) gives
    // "FC C0 01 6D 00 " with its trailing space.
    std::snprintf(buf, sizeof buf, "%02X C0 %02X %02X %02X ", kind & 0xFF, (reading >> 8) & 0xFF,
                  reading & 0xFF, last & 0xFF);
    return buf;
}

class SensorFrameDecoderTest : public ::testing::Test {
protected:
    SensorFrameDecoderTest() {
        for (const auto id : {EDisplaySlot::Temperature, EDisplaySlot::Pulse, EDisplaySlot::Alarm,
                              EDisplaySlot::TestTime}) {
            m_model.SetDisplayText(id, kUntouched);
        }
    }
    bool Decode(std::string_view group) { return m_decoder.Decode(group, m_dwStart, m_dwElapsed); }
    std::string_view Text(EDisplaySlot id) const { return m_model.DisplayText(id); }

    CRxWindowModel m_model;
    // Must stay below m_model: members are built in declaration order and the decoder is
    // constructed from the model.
    CSensorFrameDecoder m_decoder{m_model};
    // Zero means that no test is running.
    DWORD m_dwStart = 0;
    DWORD m_dwElapsed = 12345;
};

struct ReadingCase {
    unsigned reading;
    std::string_view temperature;  // the temperature line after an FC frame
    std::string_view pulse;        // the pulse line after an F0 frame
};

// Digit counts 1 to 5 of the decimal reading.
const ReadingCase kReadingCases[] = {
    {0, "体温：0.0℃", "当前脉率：0 次/分钟"},
    {5, "体温：0.5℃", "当前脉率：5 次/分钟"},
    {57, "体温： 5.7℃", "当前脉率：57 次/分钟"},
    {72, "体温： 7.2℃", "当前脉率：72 次/分钟"},
    {365, "体温：36.5℃", "当前脉率：365 次/分钟"},
    {1234, "体温：123.4℃", "当前脉率：123.4 次/分钟"},
    {9999, "体温：999.9℃", "当前脉率：999.9 次/分钟"},
    {10000, "", ""},
    {65535, "", ""},
};

TEST_F(SensorFrameDecoderTest, TemperatureTextByDigitCountLeavesPulseAndAlarm) {
    for (const auto& c : kReadingCases) {
        SCOPED_TRACE(c.reading);
        EXPECT_TRUE(Decode(Group(0xFC, c.reading)));
        EXPECT_EQ(Text(EDisplaySlot::Temperature), c.temperature);
        EXPECT_EQ(Text(EDisplaySlot::Pulse), kUntouched);
        EXPECT_EQ(Text(EDisplaySlot::Alarm), kUntouched);
    }
}

TEST_F(SensorFrameDecoderTest, PulseTextByDigitCountLeavesTemperature) {
    for (const auto& c : kReadingCases) {
        SCOPED_TRACE(c.reading);
        EXPECT_TRUE(Decode(Group(0xF0, c.reading)));
        EXPECT_EQ(Text(EDisplaySlot::Pulse), c.pulse);
        EXPECT_EQ(Text(EDisplaySlot::Temperature), kUntouched);
    }
}

// Below 60 the slow text appears, 61 to 98 clears the alarm, and 100 to 9999 gives the fast text.
// The gaps at 60 and 99, and five-digit readings, change nothing.
struct AlarmCase {
    unsigned reading;
    std::string_view alarm;  // kUntouched: the alarm keeps its text
};

// Both ends of every row of the alarm table.
const AlarmCase kAlarmCases[] = {
    {0, kTooSlow},
    {9, kTooSlow},
    {10, kTooSlow},
    {59, kTooSlow},
    {60, kUntouched},
    {61, ""},
    {72, ""},
    {98, ""},
    {99, kUntouched},
    {100, kTooFast},
    {600, kTooFast},
    {990, kTooFast},
    {999, kTooFast},
    {1000, kTooFast},
    {1234, kTooFast},
    {9999, kTooFast},
    {10000, kUntouched},
    {65535, kUntouched},
};

TEST_F(SensorFrameDecoderTest, PulseAlarmFollowsTheThreeRules) {
    for (const auto& c : kAlarmCases) {
        SCOPED_TRACE(c.reading);
        m_model.SetDisplayText(EDisplaySlot::Alarm, kUntouched);
        EXPECT_TRUE(Decode(Group(0xF0, c.reading)));
        EXPECT_EQ(Text(EDisplaySlot::Alarm), c.alarm);
    }
}

struct FrameCase {
    // An owning string with its own length, since one row holds NUL characters that would cut a C
    // string short at 11 of its 15.
    std::string group;
    bool frame;
    std::string_view result1;
};

// The lead "FC C0" must match exactly, including case and the space within it, while the two
// reading bytes accept either case. What follows the second reading byte is free, but its length
// still counts.
const FrameCase kFrameCases[] = {
    {"FC C0 01 6D 00 ", true, "体温：36.5℃"},
    {"FC C0 01 6d 00 ", true, "体温：36.5℃"},  // lowercase digits read as strtoul would
    {"FC C0 01x6D?!~ ", true, "体温：36.5℃"},  // the separators are not looked at
    {"FC C1 01 6D 00 ", false, kUntouched},
    {"F1 C0 01 6D 00 ", false, kUntouched},
    {"FD C0 01 6D 00 ", false, kUntouched},
    {"fc c0 01 6D 00 ", false, kUntouched},
    {"FC-C0 01 6D 00 ", false, kUntouched},
    {"EC C0 01 6D 00 ", false, kUntouched},
    {"12 34 56 78 9A ", false, kUntouched},
    {"FC C0 0G 6D 00 ", false, kUntouched},  // not a reading: refused, not half-read
    {"FC C0 -1 6D 00 ", false, kUntouched},
    {"FC C0 01  D 00 ", false, kUntouched},
    {"FC C0 01 6D 00", false, kUntouched},  // a group is exactly 15 characters
    {"FC C0 01 6D 00 F", false, kUntouched},
    {"FC C0", false, kUntouched},
    {"", false, kUntouched},
    {std::string("FC C0 01 6D\0\0\0\0", 15), true, "体温：36.5℃"},
};

TEST_F(SensorFrameDecoderTest, OnlySensorFramesAreShown) {
    for (const auto& c : kFrameCases) {
        SCOPED_TRACE(c.group);
        m_model.SetDisplayText(EDisplaySlot::Temperature, kUntouched);
        const int before = m_model.DisplayWrites();
        EXPECT_EQ(Decode(c.group), c.frame);
        EXPECT_EQ(Text(EDisplaySlot::Temperature), c.result1);
        if (!c.frame) {
            EXPECT_EQ(m_model.DisplayWrites(), before);
        }
    }
}

// Minutes are the elapsed milliseconds divided by 60000 and rounded down, so 59999 still shows 0.
struct TimeCase {
    DWORD start;
    DWORD now;
    std::string_view minutes;
    DWORD elapsed;  // 12345: left as it was
};

// The difference is taken modulo 2^32: from 0xFFFFFFFF to 59999 is 60000 ms, one minute. From 1 to
// 0 is the longest span, 4294967295 ms, or 71582 full minutes.
const TimeCase kTimeCases[] = {
    {0, 5000000, "0", 12345},  // no test started
    {1000, 1000, "0", 0},
    {1000, 1000 + 59999, "0", 59999},
    {1000, 1000 + 60000, "1", 60000},
    {1000, 1000 + 3600000, "60", 3600000},
    {0xFFFFFF00u, 0xFFFFFF00u + 120000u, "2", 120000},  // the tick count wrapped
    {0xFFFFFFFFu, 59999, "1", 60000},
    {1, 0, "71582", 0xFFFFFFFFu},
};

TEST_F(SensorFrameDecoderTest, TestMinutesCountFromTheStartTickModulo32Bits) {
    for (const unsigned kind : {0xFCu, 0xF0u}) {
        for (const auto& c : kTimeCases) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(c.start) + " " +
                         std::to_string(c.now));
            m_dwStart = c.start;
            m_dwElapsed = 12345;
            m_model.SetTickCount(c.now);
            EXPECT_TRUE(Decode(Group(kind, 365)));
            EXPECT_EQ(Text(EDisplaySlot::TestTime), c.minutes);
            EXPECT_EQ(m_dwElapsed, c.elapsed);
        }
    }
}

class CReadingLog : public IReadingSink {
public:
    void OnReading(const SReading& r) override {
        // The stored copy's valueText must not be read later; the text is kept separately in
        // texts.
        readings.push_back(r);
        texts.emplace_back(r.valueText);
    }
    std::vector<SReading> readings;
    std::vector<std::string> texts;  // the views live only during the call
};

struct SinkCase {
    unsigned kind;
    unsigned reading;
    const char* text;  // null: nothing shown, nothing told
    double value;
    // Temperatures carry None even while a pulse alarm stands, as 371 does after the High of 99.
    SReading::EAlarm alarm;
};

// In order: the alarm a pulse leaves standing is the one told with the next pulses.
const SinkCase kSinkCases[] = {
    {0xFC, 365, "36.5", 36.5, SReading::EAlarm::None},
    {0xFC, 5, "0.5", 0.5, SReading::EAlarm::None},
    {0xF0, 72, "72", 72, SReading::EAlarm::None},
    {0xF0, 1234, "123.4", 123.4, SReading::EAlarm::High},
    {0xF0, 99, "99", 99, SReading::EAlarm::High},
    {0xFC, 371, "37.1", 37.1, SReading::EAlarm::None},
    {0xF0, 10000, nullptr, 0, SReading::EAlarm::None},
    {0xF0, 59, "59", 59, SReading::EAlarm::Low},
    {0xF0, 60, "60", 60, SReading::EAlarm::Low},
    {0xF0, 61, "61", 61, SReading::EAlarm::None},
};

TEST_F(SensorFrameDecoderTest, TheSinkIsToldEachShownReadingWithItsValueAndAlarm) {
    CReadingLog log;
    m_decoder.SetReadingSink(&log);
    // Places the start 90 seconds back. Unsigned arithmetic keeps the difference right even if the
    // current tick is smaller than that.
    m_dwStart = m_model.GetTickCount() - 90000;
    for (const auto& c : kSinkCases) {
        SCOPED_TRACE(c.reading);
        const std::size_t before = log.readings.size();
        ASSERT_TRUE(Decode(Group(c.kind, c.reading)));
        if (c.text == nullptr) {
            EXPECT_EQ(log.readings.size(), before);
            continue;
        }
        // Stops the test before back() could return an older entry and be compared with the wrong
        // row.
        ASSERT_EQ(log.readings.size(), before + 1);
        const SReading& r = log.readings.back();
        EXPECT_EQ(r.kind, c.kind == 0xFC ? SReading::EKind::Temperature : SReading::EKind::Pulse);
        EXPECT_EQ(r.raw, c.reading);
        EXPECT_EQ(log.texts.back(), c.text);
        EXPECT_DOUBLE_EQ(r.value, c.value);
        EXPECT_EQ(r.alarm, c.alarm);
        EXPECT_TRUE(r.inTest);
        EXPECT_EQ(r.elapsedMs, m_dwElapsed);
    }
    m_dwStart = 0;
    ASSERT_TRUE(Decode(Group(0xFC, 365)));
    EXPECT_FALSE(log.readings.back().inTest);
    // Without a running test the sink is told zero, whatever m_dwElapsed still holds from the rows
    // above.
    EXPECT_EQ(log.readings.back().elapsedMs, 0u);
}

// The same outcomes in numeric terms, checked for every reading.
TEST_F(SensorFrameDecoderTest, EveryReadingMatchesItsNumericMeaning) {
    for (unsigned r = 0; r <= 0xFFFF; ++r) {
        const std::string tenths = std::to_string(r / 10) + "." + std::to_string(r % 10);
        std::string temperature, pulse;
        if (r < 10000) {
            temperature = "体温：" +
                          std::string(r < 10    ? "0."
                                      : r < 100 ? " "
                                                : "") +
                          (r < 10 ? std::to_string(r) : tenths) + "℃";
            pulse = "当前脉率：" + (r < 1000 ? std::to_string(r) : tenths) + " 次/分钟";
        }
        std::string_view alarm = kUntouched;
        if (r < 60) {
            alarm = kTooSlow;
        } else if (r > 60 && r < 99) {
            alarm = "";
        } else if (r >= 100 && r < 10000) {
            alarm = kTooFast;
        }
        m_model.SetDisplayText(EDisplaySlot::Alarm, kUntouched);
        ASSERT_TRUE(Decode(Group(0xFC, r, r & 0xFF)));
        ASSERT_TRUE(Decode(Group(0xF0, r, r & 0xFF)));
        ASSERT_EQ(Text(EDisplaySlot::Temperature), temperature) << r;
        ASSERT_EQ(Text(EDisplaySlot::Pulse), pulse) << r;
        ASSERT_EQ(Text(EDisplaySlot::Alarm), alarm) << r;
    }
}

}  // namespace
}  // namespace vemora
