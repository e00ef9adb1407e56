// SPDX-License-Identifier: MIT
#include "measure/RxPipeline.h"

#include <array>
#include <span>

#include "platform/core/PortRange.h"

namespace vemora {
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

// Whether the text is the byte text of these bytes.
bool IsTextOf(std::string_view text, std::span<const std::uint8_t> bytes) {
    if (text.size() != bytes.size() * kByteTextLength) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (text.substr(i * kByteTextLength, kByteTextLength) != ByteText(bytes[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

CRxPipeline::CRxPipeline(IRxWindow& window) : m_window(window), m_decoder(window) {
    m_strRxText.reserve(kOverflowNotice.size() + 4 * kGroupLength);
}

LRESULT CRxPipeline::OnPortRxChar(WPARAM wParam, LPARAM lParam) {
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
    m_lastBytes = m_lastBytes << 8 | wParam;

    if (m_strRxText.size() == kGroupLength) {
        DecodeGroup();
        m_strRxText.clear();
        m_window.UpdateRxArea(m_strRxText);
    }
    return 0;
}

void CRxPipeline::OnButtonRxClear() {
    m_strRxText.clear();
    m_window.UpdateRxArea(m_strRxText);
}

void CRxPipeline::OnButtonRxPause() {
    m_bRxPaused = m_bRxPaused ? FALSE : TRUE;
    m_window.SetRxPauseCaption(m_bRxPaused ? kCaptionPaused : kCaptionRunning);
}

void CRxPipeline::DecodeGroup() {
    std::array<std::uint8_t, CSensorFrameDecoder::kFrameBytes> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(m_lastBytes >> (8 * (bytes.size() - 1 - i)));
    }
    const auto frame = CSensorFrameDecoder::FrameOf(bytes);
    // Neither the bytes nor a text of the window's own can be a frame (whose text begins
    // with F): the usual noise costs no more.
    if (!frame && m_strRxText[0] != 'F') {
        return;
    }
    // The group is the last five bytes unless the window wrote the receive text itself
    // (its data exchange copies the area back); then it is read as the area shows it.
    if (!IsTextOf(m_strRxText, bytes)) {
        DecodeSensorFrame(m_strRxText);
    } else if (frame) {
        m_decoder.Show(*frame, m_dwStartTick, m_dwElapsed);
    }
}

void CRxPipeline::DecodeSensorFrame(std::string_view group) {
    m_decoder.Decode(group, m_dwStartTick, m_dwElapsed);
}

}  // namespace vemora
