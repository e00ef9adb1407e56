// SPDX-License-Identifier: MIT
// THE ORACLE's code, as it was (see OracleRxPipeline.h).
#include "tests/measure/oracle/OracleRxPipeline.h"

#include <array>
#include <charconv>
#include <optional>

#include "platform/core/PortRange.h"

namespace vemora::oracle {

namespace {

constexpr DWORD kMsPerMinute = 60000;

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

COracleSensorFrameDecoder::COracleSensorFrameDecoder(IOracleRxWindow& window) : m_window(window) {
    m_strResult.reserve(48);
    m_strPulse.reserve(8);
}

bool COracleSensorFrameDecoder::Decode(std::string_view g, DWORD dwStartTick, DWORD& dwElapsed) {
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

void COracleSensorFrameDecoder::ShowResult(bool bTemperature, std::string_view d) {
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

void COracleSensorFrameDecoder::ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed) {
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

void COracleSensorFrameDecoder::ShowPulseAlarm() {
    // String comparisons on purpose: "60" and "99" themselves leave the alarm as it is.
    const std::string_view p = m_strPulse;
    if (p.size() > 2) {
        m_window.SetDisplayText(IDC_STATIC_ALARM, kAlarmTooFast);
        m_alarm = SReading::EAlarm::High;
    }
    if ((p.size() == 2 && p < "60") || p.size() == 1) {
        m_window.SetDisplayText(IDC_STATIC_ALARM, kAlarmTooSlow);
        m_alarm = SReading::EAlarm::Low;
    }
    if (p.size() == 2 && p < "99" && p > "60") {
        m_window.SetDisplayText(IDC_STATIC_ALARM, "");
        m_alarm = SReading::EAlarm::None;
    }
}

void COracleSensorFrameDecoder::TellSink(bool bTemperature, unsigned raw, DWORD dwStartTick,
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

namespace {

constexpr std::size_t kByteTextLength = 3;

// "%02X " of every byte, made once at compile time so the per-byte path never formats.
constexpr auto kByteTexts = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, kByteTextLength>, 256> texts{};
    for (std::size_t b = 0; b < texts.size(); ++b) {
        texts[b] = {kHex[b >> 4], kHex[b & 0xF], ' '};
    }
    return texts;
}();

std::string_view ByteText(WPARAM byte) {
    return {kByteTexts[byte].data(), kByteTextLength};
}

}  // namespace

COracleRxPipeline::COracleRxPipeline(IOracleRxWindow& window)
    : m_window(window), m_decoder(window) {
    m_strRxText.reserve(kOverflowNotice.size() + 4 * kGroupLength);
}

LRESULT COracleRxPipeline::OnPortRxChar(WPARAM wParam, LPARAM lParam) {
    if (lParam < static_cast<LPARAM>(kFirstPort) || lParam > static_cast<LPARAM>(kLastPort)) {
        return -1;
    }
    // Not a byte: refused like a bad port, so no invented byte is shown
    // and every byte text stays three characters long.
    if (wParam > 0xFF) {
        return -1;
    }
    if (m_bRxPaused) {
        return -1;
    }
    if (m_window.GetRxAutoClearCheck() != 0 && m_window.GetRxAreaLineCount() >= kLineLimit) {
        m_strRxText.clear();
        m_window.UpdateRxArea(m_strRxText);
    }
    if (m_window.GetRxAreaLineCount() > kLineLimit) {
        m_strRxText.assign(kOverflowNotice);
        m_window.UpdateRxArea(m_strRxText);
    }

    const std::string_view text = ByteText(wParam);
    const int n = m_window.GetRxAreaTextLength();
    m_window.SetRxAreaSel(n, n, FALSE);
    m_window.ReplaceRxAreaSel(text, FALSE);
    m_strRxText.append(text);

    if (m_strRxText.size() == kGroupLength) {
        DecodeSensorFrame(m_strRxText);
        m_strRxText.clear();
        m_window.UpdateRxArea(m_strRxText);
    }
    return 0;
}

void COracleRxPipeline::OnButtonRxClear() {
    m_strRxText.clear();
    m_window.UpdateRxArea(m_strRxText);
}

void COracleRxPipeline::OnButtonRxPause() {
    m_bRxPaused = m_bRxPaused ? FALSE : TRUE;
    m_window.SetRxPauseCaption(m_bRxPaused ? kCaptionPaused : kCaptionRunning);
}

void COracleRxPipeline::DecodeSensorFrame(std::string_view group) {
    m_decoder.Decode(group, m_dwStartTick, m_dwElapsed);
}

}  // namespace vemora::oracle
