// SPDX-License-Identifier: MIT
#pragma once
// The text of the engine's error report for a failing call.

#include <string>

#include "platform/core/Types.h"

namespace vemora {

// The report is composed in a buffer of this many characters (terminator included).
inline constexpr std::size_t kCommReportBufferSize = 200;

// "WARNING:  <call> Failed with the following error: \n<text>\nPort: <n>\n". A
// system text too long for the buffer is cut (at a character boundary, marked
// "...") so that the port line always survives.
std::string FormatCommReport(const char* pszCall, const std::string& systemText, UINT portnr);

}  // namespace vemora
