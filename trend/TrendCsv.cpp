// SPDX-License-Identifier: MIT
#include "trend/TrendCsv.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vemora {

// Builds CSV text for trend readings by appending to a string the caller owns. AppendReading fills
// the nine columns in the order of kHeader and sends time, device and value through AppendField
// for quoting. LocalTimeText turns a clock value into a time text. Nothing is kept between calls,
// and the header is left to the caller.
void CTrendCsv::AppendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void CTrendCsv::AppendReading(std::string& out, std::string_view time, const SReading& reading,
                              UINT port, std::string_view device) {
    AppendField(out, time);
    out += ',';
    if (reading.inTest) {
        out += std::to_string(reading.elapsedMs);
    }
    out += ',';
    if (port != 0) {
        out += "COM" + std::to_string(port);
    }
    out += ',';
    AppendField(out, device);
    out += ',';
    out += reading.kind == SReading::EKind::Temperature ? "temperature" : "pulse";
    out += ',';
    AppendField(out, reading.valueText);
    out += ',';
    out += UnitOf(reading.kind);
    out += ',';
    out += AlarmName(reading.alarm);
    out += ",\r\n";  // text: only events have one
}

std::string CTrendCsv::LocalTimeText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Rounds down so that the milliseconds stay within 0 to 999 before 1970 too: -1500 ms gives -1
    // - 1 = -2 s, with 500 ms left over.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    // The sign is printed separately, so both parts come from the absolute value: -210 minutes
    // prints as -03:30.
    const int hours = static_cast<int>(std::labs(offset) / 60 % 100);
    const int minutes = static_cast<int>(std::labs(offset) % 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02d:%02d", date, millis, offset < 0 ? '-' : '+',
                  hours, minutes);
    return text;
}

}  // namespace vemora
