// SPDX-License-Identifier: MIT
#pragma once
// The trend window's CSV lines for "导出CSV...": the recording's columns
// (time,elapsed_ms,port,device,kind,value,unit,alarm,text), RFC 4180 quoting,
// CRLF line ends. No toolkit.

#include <chrono>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "platform/core/Types.h"

namespace vemora {

class CTrendCsv {
public:
    static constexpr std::string_view kHeader =
        "time,elapsed_ms,port,device,kind,value,unit,alarm,text\r\n";

    // One field; quoted (its quotes doubled) when it holds a comma, a quote, CR or LF.
    static void AppendField(std::string& out, std::string_view field);
    // One reading's line: time as given, elapsed_ms empty outside a test, port as COMn.
    static void AppendReading(std::string& out, std::string_view time, const SReading& reading,
                              UINT port, std::string_view device);
    // Local ISO 8601 with milliseconds and the UTC offset: 2026-12-16T09:30:07.125+08:00.
    static std::string LocalTimeText(std::chrono::system_clock::time_point when);
};

}  // namespace vemora
