// SPDX-License-Identifier: MIT
#include "sensor/CommandScanner.h"

#include <algorithm>

#include "platform/core/SensorCommands.h"

namespace vemora {
namespace {

bool Holds(const std::array<std::uint8_t, 3>& window, std::string_view command) {
    return std::equal(window.begin(), window.end(), command.begin(), command.end(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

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
    if (Holds(m_window, kStartCommand)) {
        found = ECommand::Start;
    } else if (Holds(m_window, kStopCommand)) {
        found = ECommand::Stop;
    }
    if (found != ECommand::None) {
        m_filled = 0;  // a command's bytes never count towards the next one
    }
    return found;
}

}  // namespace vemora
