// SPDX-License-Identifier: MIT
#pragma once
// What the window benchmarks feed the line with: valid temperature frames whose
// reading counts up, written on the master in 4 KiB chunks.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vemora::bench {

// Frame i: 30.0 to 39.9 °C in turn, with its sum byte.
inline void Frame(std::size_t i, std::uint8_t* out) {
    const unsigned reading = 300 + static_cast<unsigned>(i % 100);
    out[0] = 0xFC;
    out[1] = 0xC0;
    out[2] = static_cast<std::uint8_t>(reading >> 8);
    out[3] = static_cast<std::uint8_t>(reading & 0xFF);
    out[4] = static_cast<std::uint8_t>(out[0] + out[1] + out[2] + out[3]);
}

// Writes frames first..first+count on the master, blocking while the line is full.
inline void WriteFrames(int master, std::size_t count, std::size_t first = 0) {
    std::vector<std::uint8_t> chunk;
    chunk.reserve(4100);
    std::size_t i = first;
    while (i < first + count) {
        chunk.clear();
        while (i < first + count && chunk.size() + 5 <= 4095) {
            chunk.resize(chunk.size() + 5);
            Frame(i++, chunk.data() + chunk.size() - 5);
        }
        std::size_t put = 0;
        while (put < chunk.size()) {
            const ssize_t w = ::write(master, chunk.data() + put, chunk.size() - put);
            if (w <= 0) {
                std::fprintf(stderr, "writer: %s\n", std::strerror(errno));
                return;
            }
            put += static_cast<std::size_t>(w);
        }
    }
}

}  // namespace vemora::bench
