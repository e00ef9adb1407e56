// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

namespace vemora {

// A snapshot of what the model sensor has done so far.
struct SSensorCounters {
    std::uint64_t framesSent = 0;  // frames whose bytes have all gone to the line
    std::uint64_t temperatureFrames = 0;
    std::uint64_t pulseFrames = 0;
    std::uint64_t startCommands = 0;
    std::uint64_t stopCommands = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t garbageBytes = 0;
    std::uint64_t droppedBytes = 0;
    std::uint64_t extraBytes = 0;

    std::uint64_t CommandsSeen() const { return startCommands + stopCommands; }
};

}  // namespace vemora
