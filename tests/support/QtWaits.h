// SPDX-License-Identifier: MIT
#pragma once
// Small helpers of the window tests: bounded waits that run the event loop (none
// spins), the thread count, and UTF-8 text.

#include <QDir>
#include <QString>
#include <functional>

#include "platform/qt/EventLoopWait.h"
#include "tests/support/PollIo.h"

namespace vemora::test {

// Runs the event loop until done() holds or timeoutMs passed; false on time-out.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return ProcessEventsUntil(done, timeoutMs);
}

// Threads of this process right now.
inline int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

inline QString U(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace vemora::test
