// SPDX-License-Identifier: MIT
#include "record/CsvFields.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/core/PortName.h"

namespace vemora {

// Builds the pieces of a CSV record: quoted fields, local timestamps and whole reading lines. The
// functions mostly append to a string the caller owns, so a line can be put together in one
// buffer. CTimestampCache takes its text from LocalTimestamp and cuts it at the dot, so the two
// depend on the same layout.
std::string CCsvFields::Quote(std::string_view field) {
    std::string quoted;
    AppendQuoted(quoted, field);
    return quoted;
}

void CCsvFields::AppendQuoted(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        // A quote inside the field is doubled: a"b is written as "a""b".
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

std::string CCsvFields::LocalTimestamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    long millis = static_cast<long>(ms.count() % 1000);
    std::time_t whole = seconds;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 ms gives 0 s
    // and -1 ms, turned here into -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --whole;
    }
    std::tm local{};
    ::localtime_r(&whole, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds, positive east of UTC. The sign is written apart from the digits:
    // -12600 s is -210 minutes, shown as -03:30.
    const long offset = local.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    std::snprintf(text + n, sizeof text - n, ".%03ld%c%02ld:%02ld", millis, offset < 0 ? '-' : '+',
                  absOffset / 60, absOffset % 60);
    return text;
}

SCsvRow CCsvFields::ReadingRow(const SReading& reading, UINT port, std::string_view device) {
    SCsvRow row;
    row.inTest = reading.inTest;
    row.elapsedMs = reading.elapsedMs;
    row.port = port;
    row.device = device;
    row.kind = reading.kind == SReading::EKind::Temperature ? "temperature" : "pulse";
    row.value = reading.valueText;
    row.unit = UnitOf(reading.kind);
    row.alarm = AlarmName(reading.alarm);
    return row;  // text: only events have one
}

SCsvRow CCsvFields::EventRow(bool inTest, DWORD elapsedMs, UINT port, std::string_view device,
                             std::string_view name) {
    SCsvRow row;
    row.inTest = inTest;
    row.elapsedMs = elapsedMs;
    row.port = port;
    row.device = device;
    row.kind = "event";
    row.text = name;
    return row;
}

void CCsvFields::AppendRow(std::string& out, const SCsvRow& row) {
    if (row.inTest) {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, row.elapsedMs).ptr;
        out.append(digits, end);
    }
    out.push_back(',');
    if (row.port != 0) {
        AppendPortName(out, row.port);
    }
    out.push_back(',');
    AppendQuoted(out, row.device);
    for (const std::string_view field : {row.kind, row.value, row.unit, row.alarm, row.text}) {
        out.push_back(',');
        AppendQuoted(out, field);
    }
    out.append("\r\n");
}

void CCsvFields::AppendReading(std::string& out, std::string_view time, const SReading& reading,
                               UINT port, std::string_view device) {
    AppendQuoted(out, time);
    out.push_back(',');
    AppendRow(out, ReadingRow(reading, port, device));
}

void CTimestampCache::Append(std::string& out, std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const long long second = ms.count() / 1000;
    if (second != m_second || ms.count() < 0) {
        const std::string full = CCsvFields::LocalTimestamp(when);
        const std::size_t dot = full.find('.');
        m_stamp = full.substr(0, dot);
        // Skips the dot and three digits: in ".042+01:00" the offset starts 4 after the dot. It is
        // renewed along with the second, so a change to or from summer time shows at once.
        m_offset = full.substr(dot + 4);
        m_second = second;
    }
    const long millis = static_cast<long>(ms.count() % 1000);
    out.append(m_stamp);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + millis / 100));
    out.push_back(static_cast<char>('0' + millis / 10 % 10));
    out.push_back(static_cast<char>('0' + millis % 10));
    out.append(m_offset);
}

}  // namespace vemora
