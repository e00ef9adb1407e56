// SPDX-License-Identifier: MIT
#include "measure/SensorFrameDecoder.h"

#include <charconv>
#include <optional>

#include "measure/PulseLimits.h"
#include "res/resource.h"

namespace vemora {
namespace {

constexpr DWORD kMsPerMinute = 60000;

// The alarm compares the pulse label's text, so the limits as the label's two digits.
// Three digits are too fast, which makes 100 the high limit; the last two-digit rate
// below it stands for it in the comparison.
static_assert(kPulseAlarmLow >= 10 && kPulseAlarmLow < kPulseAlarmHigh && kPulseAlarmHigh == 100);
constexpr char kLowText[] = {static_cast<char>('0' + kPulseAlarmLow / 10),
                             static_cast<char>('0' + kPulseAlarmLow % 10), '\0'};
constexpr char kBelowHighText[] = {static_cast<char>('0' + (kPulseAlarmHigh - 1) / 10),
                                   static_cast<char>('0' + (kPulseAlarmHigh - 1) % 10), '\0'};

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

// The reading's four hex digits, high byte first. Anything but hex digits
// there is refused rather than half-parsed as strtoul would.
std::optional<unsigned> Reading(std::string_view g) {
    unsigned value = 0;
    for (const std::size_t pos : {6u, 7u, 9u, 10u}) {
        const auto digit = HexDigit(g[pos]);
        if (!digit) {
            return std::nullopt;
        }
        value = value * 16 + *digit;
    }
    return value;
}

}  // namespace

CSensorFrameDecoder::CSensorFrameDecoder(IRxWindow& window) : m_window(window) {
    m_strResult.reserve(48);
    m_strPulse.reserve(8);
}

bool CSensorFrameDecoder::Decode(std::string_view g, DWORD dwStartTick, DWORD& dwElapsed) {
    // Only a whole group is examined; a shorter text must not be read past its end.
    if (g.size() != kGroupLength || g[0] != 'F' || g[2] != ' ' || g[3] != 'C' || g[4] != '0' ||
        (g[1] != 'C' && g[1] != '0')) {
        return false;
    }
    const auto reading = Reading(g);
    if (!reading) {
        return false;
    }
    const bool bTemperature = g[1] == 'C';

    char buf[8];
    const auto end = std::to_chars(buf, buf + sizeof buf, *reading).ptr;
    ShowResult(bTemperature, std::string_view(buf, static_cast<std::size_t>(end - buf)));
    ShowTestTime(dwStartTick, dwElapsed);
    if (!bTemperature) {
        ShowPulseAlarm();
    }
    TellSink(bTemperature, *reading, dwStartTick, dwElapsed);
    return true;
}

void CSensorFrameDecoder::ShowResult(bool bTemperature, std::string_view d) {
    m_strResult.clear();
    m_strPulse.clear();
    m_strValue.clear();
    if (d.size() <= 4) {
        if (bTemperature) {
            static constexpr std::string_view kHead[] = {"体温：0.", "体温： ", "体温：", "体温："};
            m_strResult.append(kHead[d.size() - 1]);
            if (d.size() == 1) {
                m_strValue.append("0.").append(d);
                m_strResult.append(d);
            } else {
                m_strValue.append(d.substr(0, d.size() - 1))
                    .append(".")
                    .append(d.substr(d.size() - 1));
                m_strResult.append(m_strValue);
            }
            m_strResult.append("℃");
        } else {
            if (d.size() == 4) {
                m_strPulse.append(d.substr(0, 3)).append(".").append(d.substr(3));
            } else {
                m_strPulse.append(d);
            }
            m_strValue = m_strPulse;
            m_strResult.append("当前脉率：").append(m_strPulse).append(" 次/分钟");
        }
    }
    m_window.SetDisplayText(bTemperature ? IDC_STATIC_RESULT1 : IDC_STATIC_RESULT2, m_strResult);
}

void CSensorFrameDecoder::ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed) {
    if (dwStartTick == 0) {
        m_window.SetDisplayText(IDC_STATIC_TESTTIME, "0");
        return;
    }
    dwElapsed = m_window.GetTickCount() - dwStartTick;  // unsigned: right across the wrap
    char buf[12];
    const auto end = std::to_chars(buf, buf + sizeof buf, dwElapsed / kMsPerMinute).ptr;
    m_window.SetDisplayText(IDC_STATIC_TESTTIME,
                            std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void CSensorFrameDecoder::ShowPulseAlarm() {
    // String comparisons on purpose: "60" and "99" themselves leave the alarm as it is.
    const std::string_view p = m_strPulse;
    if (p.size() > 2) {
        m_window.SetDisplayText(IDC_STATIC_ALARM, kAlarmTooFast);
        m_alarm = SReading::EAlarm::High;
    }
    if ((p.size() == 2 && p < kLowText) || p.size() == 1) {
        m_window.SetDisplayText(IDC_STATIC_ALARM, kAlarmTooSlow);
        m_alarm = SReading::EAlarm::Low;
    }
    if (p.size() == 2 && p < kBelowHighText && p > kLowText) {
        m_window.SetDisplayText(IDC_STATIC_ALARM, "");
        m_alarm = SReading::EAlarm::None;
    }
}

void CSensorFrameDecoder::TellSink(bool bTemperature, unsigned raw, DWORD dwStartTick,
                                   DWORD dwElapsed) {
    // A reading too long for the label is shown as nothing, and so is no reading.
    if (m_sink == nullptr || m_strValue.empty()) {
        return;
    }
    SReading reading;
    reading.kind = bTemperature ? SReading::EKind::Temperature : SReading::EKind::Pulse;
    reading.raw = raw;
    // Tenths wherever the label shows a decimal point.
    const bool tenths = m_strValue.find('.') != std::string::npos;
    reading.value = tenths ? raw / 10.0 : static_cast<double>(raw);
    reading.valueText = m_strValue;
    reading.alarm = bTemperature ? SReading::EAlarm::None : m_alarm;
    reading.inTest = dwStartTick != 0;
    reading.elapsedMs = reading.inTest ? dwElapsed : 0;
    m_sink->OnReading(reading);
}

}  // namespace vemora
