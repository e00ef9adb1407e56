// SPDX-License-Identifier: MIT
#include "sensor/CommandScanner.h"

namespace vemora {
namespace {

constexpr std::array<std::uint8_t, 3> kStart{0xF0, 0xC0, 0xB0};
constexpr std::array<std::uint8_t, 3> kStop{0xF0, 0xC1, 0xB1};

}  // namespace

CCommandScanner::ECommand CCommandScanner::Feed(std::uint8_t byte) {
    // A sliding window over the last three bytes: garbage before a command just slides out.
    m_window[0] = m_window[1];
    m_window[1] = m_window[2];
    m_window[2] = byte;
    if (m_filled < m_window.size()) {
        ++m_filled;
    }
    if (m_filled < m_window.size()) {
        return ECommand::None;
    }
    ECommand found = ECommand::None;
    if (m_window == kStart) {
        found = ECommand::Start;
    } else if (m_window == kStop) {
        found = ECommand::Stop;
    }
    if (found != ECommand::None) {
        m_filled = 0;  // a command's bytes never count towards the next one
    }
    return found;
}

}  // namespace vemora
