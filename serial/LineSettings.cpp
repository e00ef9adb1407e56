// SPDX-License-Identifier: MIT
#include "serial/LineSettings.h"

#include <termios.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <utility>

namespace vemora {

namespace {

// Turns a settings text into checked values and writes them into a termios record. Parse hands out
// an object only when the whole text is valid, with ParseNumber checking its numbers. ApplyFraming
// then sets raw mode and the character format, and ApplySpeed looks the rate up in the table below
// and sets it for both directions. These two change just the record, so the caller still has to
// pass it to the device; they touch different bits and can run in either order.
constexpr std::array<std::pair<UINT, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// The whole value must be a number: from_chars stops at the first foreign character, so "8x"
// leaves ptr short of end and fails, as does a value too large for UINT. Leading zeros pass: "08"
// gives 8.
std::optional<UINT> ParseNumber(std::string_view value, UINT low, UINT high) {
    UINT n = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, n);
    if (value.empty() || ec != std::errc() || ptr != end || n < low || n > high) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::optional<CLineSettings> CLineSettings::Parse(std::string_view text) {
    CLineSettings s;
    unsigned seen = 0;  // one bit per key
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        // find gives npos for the last token, which min turns into the end of the text. Only a
        // blank separates tokens; a tab stays inside one.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;
        const std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = token.substr(0, eq);
        const std::string_view value = token.substr(eq + 1);
        unsigned bit = 0;
        if (key == "baud") {
            // 0 would mean "hang up" to the terminal interface: not a rate.
            const auto n = ParseNumber(value, 1, 4000000);
            if (!n) {
                return std::nullopt;
            }
            s.m_baud = *n;
            bit = 1;
        } else if (key == "parity") {
            if (value.size() != 1) {
                return std::nullopt;
            }
            const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
            if (std::string_view("NEOMS").find(p) == std::string_view::npos) {
                return std::nullopt;
            }
            s.m_parity = p;
            bit = 2;
        } else if (key == "data") {
            const auto n = ParseNumber(value, 5, 8);
            if (!n) {
                return std::nullopt;
            }
            s.m_dataBits = *n;
            bit = 4;
        } else if (key == "stop") {
            const auto n = ParseNumber(value, 1, 2);
            if (!n) {
                return std::nullopt;
            }
            s.m_stopBits = *n;
            bit = 8;
        } else {
            return std::nullopt;
        }
        if ((seen & bit) != 0) {
            return std::nullopt;
        }
        seen |= bit;
    }
    // The key bits 1, 2, 4 and 8 add up to 15. A text without stop ends at 7 and is refused, so no
    // default stands in for a missing key.
    if (seen != 15) {
        return std::nullopt;
    }
    return s;
}

void CLineSettings::ApplyFraming(termios& settings) const {
    // Must come first: cfmakeraw itself selects 8 data bits and no parity, and would undo the
    // framing set below.
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // The data size is a field of several bits, so the old one has to go first: CS7 ORed onto CS8
    // would still read as CS8.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    switch (m_dataBits) {
        case 5:
            settings.c_cflag |= CS5;
            break;
        case 6:
            settings.c_cflag |= CS6;
            break;
        case 7:
            settings.c_cflag |= CS7;
            break;
        default:
            settings.c_cflag |= CS8;
            break;
    }
    switch (m_parity) {
        case 'E':
            settings.c_cflag |= PARENB;
            break;
        case 'O':
            settings.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            // With CMSPAR the parity bit is constant and PARODD picks its value: 1 for mark here,
            // 0 for space below.
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            settings.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (m_stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    }
}

int CLineSettings::ApplySpeed(termios& settings) const {
    for (const auto& [baud, code] : kSpeeds) {
        if (baud == m_baud && baud != 0) {
            cfsetispeed(&settings, code);
            cfsetospeed(&settings, code);
            return 0;
        }
    }
    // Parse lets any rate from 1 to 4000000 through, so 12345 gets this far; the record then keeps
    // the speed it had.
    return EINVAL;
}

}  // namespace vemora
