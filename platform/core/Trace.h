// SPDX-License-Identifier: MIT
#pragma once
// Diagnostic trace lines ("Thread started\n"): never shown to the operator.
// A sink is silent unless one is installed (--trace, or a test capturing lines).

#include <string_view>

namespace vemora {

class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    // Called from any thread; `line` carries its own trailing newline.
    virtual void TraceLine(std::string_view line) = 0;
};

// Formats like printf and hands the result to `sink`; does nothing when `sink` is null.
void Trace(ITraceSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vemora
