// SPDX-License-Identifier: MIT
#include "platform/core/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vemora {

void Trace(ITraceSink* sink, const char* format, ...) {
    if (sink == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets the copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(needed > 0 ? static_cast<std::size_t>(needed) : 0u, '\0');
    if (needed > 0) {
        // For "ab\n" needed is 3 and the limit 4; the final null lands on the string's own
        // terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    sink->TraceLine(text);
}

}  // namespace vemora
