// SPDX-License-Identifier: MIT
#include "measure/SensorFrameDecoder.h"

#include <charconv>

#include "measure/PulseLimits.h"

namespace vemora {
namespace {

constexpr DWORD kMsPerMinute = 60000;
constexpr std::uint8_t kTemperatureByte = 0xFC;
constexpr std::uint8_t kPulseByte = 0xF0;
constexpr std::uint8_t kSecondByte = 0xC0;

std::optional<unsigned> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return std::nullopt;
}

void AppendNumber(std::string& out, unsigned n) {
    char buf[12];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// Tenths wherever the line shows a decimal point: every temperature, and a pulse of
// four digits (the label has room for three before the point).
bool InTenths(SReading::EKind kind, unsigned raw) {
    return kind == SReading::EKind::Temperature || raw >= 1000;
}

}  // namespace

CSensorFrameDecoder::CSensorFrameDecoder(IRxWindow& window) : m_window(window) {
    m_strResult.reserve(48);
    m_strValue.reserve(8);
}

std::optional<SSensorFrame> CSensorFrameDecoder::FrameOf(
    std::span<const std::uint8_t, kFrameBytes> b) {
    if ((b[0] != kTemperatureByte && b[0] != kPulseByte) || b[1] != kSecondByte) {
        return std::nullopt;
    }
    return SSensorFrame{
        b[0] == kTemperatureByte ? SReading::EKind::Temperature : SReading::EKind::Pulse,
        static_cast<unsigned>(b[2]) << 8 | b[3]};
}

std::optional<SSensorFrame> CSensorFrameDecoder::FrameOfText(std::string_view g) {
    // Only a whole group is examined; a shorter text must not be read past its end.
    if (g.size() != kGroupLength || g[0] != 'F' || g[2] != ' ' || g[3] != 'C' || g[4] != '0' ||
        (g[1] != 'C' && g[1] != '0')) {
        return std::nullopt;
    }
    // The reading's four hex digits, high byte first. Anything but hex digits there
    // is refused rather than half-parsed as strtoul would.
    unsigned raw = 0;
    for (const std::size_t pos : {6u, 7u, 9u, 10u}) {
        const auto digit = HexDigit(g[pos]);
        if (!digit) {
            return std::nullopt;
        }
        raw = raw * 16 + *digit;
    }
    return SSensorFrame{g[1] == 'C' ? SReading::EKind::Temperature : SReading::EKind::Pulse, raw};
}

bool CSensorFrameDecoder::Decode(std::string_view group, DWORD dwStartTick, DWORD& dwElapsed) {
    const auto frame = FrameOfText(group);
    if (frame) {
        Show(*frame, dwStartTick, dwElapsed);
    }
    return frame.has_value();
}

void CSensorFrameDecoder::Show(const SSensorFrame& frame, DWORD dwStartTick, DWORD& dwElapsed) {
    const bool bTemperature = frame.kind == SReading::EKind::Temperature;
    const bool bShown = frame.raw <= kLargestShown;
    SReading reading;
    reading.kind = frame.kind;
    reading.raw = frame.raw;
    m_strResult.clear();
    m_strValue.clear();
    if (bShown) {
        const bool tenths = InTenths(frame.kind, frame.raw);
        reading.value = tenths ? frame.raw / 10.0 : static_cast<double>(frame.raw);
        if (tenths) {
            AppendNumber(m_strValue, frame.raw / 10);
            m_strValue.push_back('.');
            AppendNumber(m_strValue, frame.raw % 10);
        } else {
            AppendNumber(m_strValue, frame.raw);
        }
        if (bTemperature) {
            // Two digits keep the place of a third, so 5.7 stands where 36.5 would.
            m_strResult.append(frame.raw >= 10 && frame.raw < 100 ? "体温： " : "体温：")
                .append(m_strValue)
                .append("℃");
        } else {
            m_strResult.append("当前脉率：").append(m_strValue).append(" 次/分钟");
        }
    }
    m_window.SetDisplayText(bTemperature ? EDisplaySlot::Temperature : EDisplaySlot::Pulse,
                            m_strResult);
    ShowTestTime(dwStartTick, dwElapsed);
    if (!bTemperature && bShown) {
        ShowPulseAlarm(frame.raw);
    }
    if (bShown) {
        TellSink(reading, dwStartTick, dwElapsed);
    }
}

void CSensorFrameDecoder::ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed) {
    if (dwStartTick == 0) {
        m_window.SetDisplayText(EDisplaySlot::TestTime, "0");
        return;
    }
    dwElapsed = m_window.GetTickCount() - dwStartTick;  // unsigned: right across the wrap
    char buf[12];
    const auto end = std::to_chars(buf, buf + sizeof buf, dwElapsed / kMsPerMinute).ptr;
    m_window.SetDisplayText(EDisplaySlot::TestTime,
                            std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void CSensorFrameDecoder::ShowPulseAlarm(unsigned raw) {
    // The low limit and the rate just below the high one leave the alarm as it is (the
    // rules once compared the label's texts).
    constexpr unsigned kBelowHigh = kPulseAlarmHigh - 1;
    if (raw == kPulseAlarmLow || raw == kBelowHigh) {
        return;
    }
    m_alarm = raw < kPulseAlarmLow ? SReading::EAlarm::Low
              : raw < kBelowHigh   ? SReading::EAlarm::None
                                   : SReading::EAlarm::High;
    m_window.SetDisplayText(EDisplaySlot::Alarm, m_alarm == SReading::EAlarm::Low    ? kAlarmTooSlow
                                                 : m_alarm == SReading::EAlarm::High ? kAlarmTooFast
                                                                                     : "");
}

void CSensorFrameDecoder::TellSink(SReading& reading, DWORD dwStartTick, DWORD dwElapsed) {
    if (m_sink == nullptr) {
        return;
    }
    reading.valueText = m_strValue;
    reading.alarm = reading.kind == SReading::EKind::Temperature ? SReading::EAlarm::None : m_alarm;
    reading.inTest = dwStartTick != 0;
    reading.elapsedMs = reading.inTest ? dwElapsed : 0;
    if (dwStartTick != m_dwClockStart) {
        m_clock.Restart();  // another test: its milliseconds count from 0 again
        m_dwClockStart = dwStartTick;
    }
    reading.time = m_clock.When(reading);
    m_sink->OnReading(reading);
}

}  // namespace vemora
