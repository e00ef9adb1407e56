// SPDX-License-Identifier: MIT
#pragma once
// Bounded reads and writes for the tests: every wait has a time-out, none spins.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/UniqueFd.h"

namespace vemora::test {

using Bytes = std::vector<std::uint8_t>;
inline constexpr int kWaitMs = 5000;

// The client side of a sensor's line, non-blocking so every read can be bounded.
inline CUniqueFd OpenLine(const std::string& path) {
    return CUniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
}

// Milliseconds left until deadline, never negative.
inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads until n bytes came, the line ends or the time-out passes; returns what came.
inline Bytes ReadUpTo(int fd, std::size_t n, int timeoutMs = kWaitMs) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        std::uint8_t buf[512];
        const std::size_t want = std::min(sizeof buf, n - out.size());
        const ssize_t got = ::read(fd, buf, want);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// Reads and drops what comes until the line hangs up; false when a wait for it
// passed timeoutMs.
inline bool DrainUntilHangup(int fd, int timeoutMs = kWaitMs) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r != 1) {
            return false;
        }
        if ((p.revents & (POLLHUP | POLLERR)) != 0) {
            return true;
        }
        ReadUpTo(fd, 1, 0);
    }
}

// Writes all bytes within the time-out; false if the line refused them.
inline bool WriteAll(int fd, const Bytes& bytes, int timeoutMs = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace vemora::test
