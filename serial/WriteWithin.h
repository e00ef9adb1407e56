// SPDX-License-Identifier: MIT
#pragma once
// A write of every byte to a non-blocking descriptor within a time budget: what
// the line does not take in time is given up, and so is all of it once a stop
// descriptor becomes readable.

#include <chrono>
#include <cstddef>
#include <span>

#include "platform/core/Types.h"

namespace vemora {

struct SWriteWithin {
    enum class EEnd { Written, TimedOut, Stopped, Failed };
    EEnd end = EEnd::Written;
    std::size_t sent = 0;
    int error = 0;  // the errno when Failed; EIO for a line that reports an error or hang-up
};

// The write time-outs: a time per byte and a constant, in milliseconds.
std::chrono::milliseconds WriteBudget(DWORD perByteMs, DWORD constantMs, std::size_t length);

// Writes data to fd, waiting for room until the budget is spent or stopFd is readable.
SWriteWithin WriteWithin(int fd, std::span<const char> data, std::chrono::milliseconds budget,
                         int stopFd);

}  // namespace vemora
