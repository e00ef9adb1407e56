// SPDX-License-Identifier: MIT
#include "app/StderrTraceSink.h"

#include <unistd.h>

namespace vemora {

void CStderrTraceSink::TraceLine(std::string_view line) {
    const std::lock_guard guard(m_lock);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;  // nowhere to write: trace is best effort
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace vemora
