// SPDX-License-Identifier: MIT
#pragma once
#include <array>
#include <cstdint>

namespace vemora {

// Finds the sensor's three-byte commands in a byte stream, whatever surrounds them and
// however the stream is split into reads.
class CCommandScanner {
public:
    enum class ECommand { None, Start, Stop };

    // Takes the next byte; says which command, if any, it completes.
    ECommand Feed(std::uint8_t byte);

private:
    std::array<std::uint8_t, 3> m_window{};
    std::size_t m_filled = 0;
};

}  // namespace vemora
