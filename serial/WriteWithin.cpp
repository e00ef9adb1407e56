// SPDX-License-Identifier: MIT
#include "serial/WriteWithin.h"

#include <poll.h>

#include <array>
#include <cerrno>

#include "platform/core/SysCall.h"

namespace vemora {

// Tries the write first and waits only when the line takes nothing, looping until all bytes are
// out, the deadline passes, a stop arrives or the line fails. The budget is computed in long long
// so a large DWORD product cannot wrap: 2 ms per byte, 50 bytes and a constant 100 give 200 ms.
std::chrono::milliseconds WriteBudget(DWORD perByteMs, DWORD constantMs, std::size_t length) {
    return std::chrono::milliseconds(
        static_cast<long long>(perByteMs) * static_cast<long long>(length) + constantMs);
}

SWriteWithin WriteWithin(int fd, std::span<const char> data, std::chrono::milliseconds budget,
                         int stopFd) {
    using EEnd = SWriteWithin::EEnd;
    // One deadline covers the whole write; partial progress does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    SWriteWithin result;
    while (result.sent < data.size()) {
        const SysResult n = SysWrite(fd, data.data() + result.sent, data.size() - result.sent);
        if (n.count > 0) {
            result.sent += static_cast<std::size_t>(n.count);
            continue;
        }
        if (n.error != 0 && n.error != EAGAIN) {
            result.end = EEnd::Failed;
            result.error = n.error;
            return result;
        }
        // Checked only after a write that took nothing, so a zero budget still gets one attempt.
        // The cast truncates: 0.9 ms left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.end = EEnd::TimedOut;
            return result;
        }
        std::array<pollfd, 2> room{{{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}}};
        if (const SysResult ready = SysPollUntil(room.data(), room.size(), deadline);
            ready.error != 0) {
            result.end = EEnd::Failed;
            result.error = ready.error;
            return result;
        }
        // Looked at before the line's state, so a stop wins over a simultaneous hang-up.
        if (room[1].revents != 0) {
            result.end = EEnd::Stopped;
            return result;
        }
        if ((room[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            result.end = EEnd::Failed;
            result.error = EIO;
            return result;
        }
    }
    return result;
}

}  // namespace vemora
