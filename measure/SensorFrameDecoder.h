// SPDX-License-Identifier: MIT
#pragma once
// Turns a sensor frame into a reading (kind, raw digits, value, alarm) and shows it:
// the temperature or pulse line, the test minutes and the pulse alarm, all formatted
// from the reading's values. Stamps each reading it tells once, as it is decoded.
// Keeps its text buffers between frames so decoding does not allocate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "measure/Reading.h"
#include "measure/ReadingClock.h"
#include "measure/RxWindow.h"
#include "platform/core/Types.h"

namespace vemora {

// What a frame carries: which reading, and its four hex digits as a number.
struct SSensorFrame {
    SReading::EKind kind = SReading::EKind::Temperature;
    unsigned raw = 0;
};

class CSensorFrameDecoder {
public:
    explicit CSensorFrameDecoder(IRxWindow& window);

    // The bytes of one frame, and the characters of their byte text ("FC C0 01 6D 00 ").
    static constexpr std::size_t kFrameBytes = 5;
    static constexpr std::size_t kGroupLength = 15;
    // Readings above this have more digits than the labels take: shown as nothing.
    static constexpr unsigned kLargestShown = 9999;
    static constexpr std::string_view kAlarmTooFast = "***心率过速***";
    static constexpr std::string_view kAlarmTooSlow = "***心率过缓***";

    // FC (temperature) or F0 (pulse), C0, the reading high byte first; the last byte
    // is not looked at.
    static std::optional<SSensorFrame> FrameOf(std::span<const std::uint8_t, kFrameBytes> bytes);
    // The same read off a group of byte text as the receive area shows it: only a
    // 15-character group, "FC" or "F0" and " C0" at its start, and four hexadecimal
    // digits (either case) at 6, 7, 9 and 10; the other characters are not looked at.
    static std::optional<SSensorFrame> FrameOfText(std::string_view group);

    // Shows the group's reading when it is a sensor frame; returns whether it was.
    // dwStartTick 0 means no test has been started; dwElapsed is written otherwise.
    bool Decode(std::string_view group, DWORD dwStartTick, DWORD& dwElapsed);
    // Shows a frame's reading and tells the sink; as Decode for the ticks.
    void Show(const SSensorFrame& frame, DWORD dwStartTick, DWORD& dwElapsed);

    // Told of each reading shown, after the labels; null: nobody.
    void SetReadingSink(IReadingSink* sink) { m_sink = sink; }
    // The clock readings are stamped with (tests count its looks).
    void SetClock(CReadingClock::FNow now) { m_clock = CReadingClock(std::move(now)); }

private:
    void ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed);
    void ShowPulseAlarm(unsigned raw);
    void TellSink(SReading& reading, DWORD dwStartTick, DWORD dwElapsed);

    IRxWindow& m_window;
    std::string m_strResult;  // the result line
    std::string m_strValue;   // the reading as the line shows it, without its words
    SReading::EAlarm m_alarm = SReading::EAlarm::None;  // the alarm line standing
    IReadingSink* m_sink = nullptr;
    CReadingClock m_clock;
    DWORD m_dwClockStart = 0;  // the start tick the clock counts from
};

}  // namespace vemora
