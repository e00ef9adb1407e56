// SPDX-License-Identifier: MIT
#pragma once
// Line settings read from the settings text "baud=%d parity=%c data=%d stop=%d"
// the way the engine has always given them, and put into a termios record.

#include <optional>
#include <string_view>

#include "platform/core/Types.h"

struct termios;

namespace vemora {

class CLineSettings {
public:
    // Accepts exactly the four keys, each once, in any order, separated by blanks:
    // baud a positive decimal, parity one of N E O M S (any case), data 5 to 8,
    // stop 1 or 2. Anything else is bad text.
    static std::optional<CLineSettings> Parse(std::string_view text);

    // Raw 8-bit-clean mode, the framing from the text, receiver on, modem lines
    // ignored, no flow control of any kind. The speed is left to ApplySpeed().
    void ApplyFraming(termios& settings) const;
    // 0, or EINVAL for a rate the terminal interface has no code for.
    int ApplySpeed(termios& settings) const;

    UINT Baud() const { return m_baud; }
    char Parity() const { return m_parity; }
    UINT DataBits() const { return m_dataBits; }
    UINT StopBits() const { return m_stopBits; }

private:
    UINT m_baud = 0;
    char m_parity = 'N';
    UINT m_dataBits = 8;
    UINT m_stopBits = 1;
};

}  // namespace vemora
