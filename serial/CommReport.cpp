// SPDX-License-Identifier: MIT
#include "serial/CommReport.h"

#include <array>
#include <cstdio>

namespace vemora {

namespace {

constexpr const char* kFormat = "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n";

// Length of the report with the given system text, or -1 when snprintf fails.
int Compose(std::array<char, kCommReportBufferSize>& buffer, const char* call, const char* text,
            UINT portnr) {
    return std::snprintf(buffer.data(), buffer.size(), kFormat, call, text,
                         static_cast<int>(portnr));
}

}  // namespace

std::string FormatCommReport(const char* pszCall, const std::string& systemText, UINT portnr) {
    std::array<char, kCommReportBufferSize> buffer{};
    const int full = Compose(buffer, pszCall, systemText.c_str(), portnr);
    if (full < 0) {
        return std::string();
    }
    if (static_cast<std::size_t>(full) < buffer.size()) {
        return std::string(buffer.data(), static_cast<std::size_t>(full));
    }
    // Too long: keep the frame and the port line, shorten the system text.
    const int frame = Compose(buffer, pszCall, "", portnr);
    const std::string marker = "...";
    const long room =
        static_cast<long>(buffer.size()) - 1 - frame - static_cast<long>(marker.size());
    if (frame < 0 || room <= 0) {
        // Only an absurdly long call name gets here: snprintf's own cut is still safe.
        Compose(buffer, pszCall, systemText.c_str(), portnr);
        return std::string(buffer.data());
    }
    std::size_t cut = static_cast<std::size_t>(room);
    // Never split a UTF-8 sequence (continuation bytes are 10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(systemText[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string shortened = systemText.substr(0, cut) + marker;
    const int n = Compose(buffer, pszCall, shortened.c_str(), portnr);
    return std::string(buffer.data(), static_cast<std::size_t>(n < 0 ? 0 : n));
}

}  // namespace vemora
