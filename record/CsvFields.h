// SPDX-License-Identifier: MIT
#pragma once
// The record's CSV format, shared by the recorder and the trend window's export:
// the columns, RFC 4180 quoting, local time, and the one place a line's fields are put
// together. No toolkit.

#include <chrono>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "platform/core/Types.h"

namespace vemora {

// A line's fields after its time. The views are valid while the line is made.
struct SCsvRow {
    bool inTest = false;
    DWORD elapsedMs = 0;  // written only in a test
    UINT port = 0;        // written as COMn; 0 leaves the column empty
    std::string_view device;
    std::string_view kind;
    std::string_view value;
    std::string_view unit;
    std::string_view alarm;
    std::string_view text;
};

class CCsvFields {
public:
    static constexpr std::string_view kHeader =
        "time,elapsed_ms,port,device,kind,value,unit,alarm,text\r\n";

    // The field as RFC 4180 wants it: quoted when it holds a comma, a quote or a line end.
    static std::string Quote(std::string_view field);
    static void AppendQuoted(std::string& out, std::string_view field);
    // Local time, ISO 8601 with milliseconds and the UTC offset: 2026-12-16T08:30:05.042+01:00.
    static std::string LocalTimestamp(std::chrono::system_clock::time_point when);
    static SCsvRow ReadingRow(const SReading& reading, UINT port, std::string_view device);
    static SCsvRow EventRow(bool inTest, DWORD elapsedMs, UINT port, std::string_view device,
                            std::string_view name);
    // Everything after the time and its comma, with the line end.
    static void AppendRow(std::string& out, const SCsvRow& row);
    // One reading's line: time as given, elapsed_ms empty outside a test, port as COMn.
    static void AppendReading(std::string& out, std::string_view time, const SReading& reading,
                              UINT port, std::string_view device);
};

// LocalTimestamp for many lines a second: the local time is worked out once a second,
// a line only adds its milliseconds.
class CTimestampCache {
public:
    void Append(std::string& out, std::chrono::system_clock::time_point when);

private:
    long long m_second = -1;  // the second m_stamp was made for
    std::string m_stamp;      // its text up to the milliseconds
    std::string m_offset;     // and its UTC offset
};

}  // namespace vemora
