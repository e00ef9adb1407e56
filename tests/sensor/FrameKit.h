// SPDX-License-Identifier: MIT
#pragma once
// Reads the model's frames back in the tests.
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/PollIo.h"

namespace vemora::test {

struct SFrame {
    bool temperature = false;
    std::uint16_t reading = 0;
    bool operator==(const SFrame&) const = default;
};

inline const Bytes kStartCommand{0xF0, 0xC0, 0xB0};
inline const Bytes kStopCommand{0xF0, 0xC1, 0xB1};

// A clean stream, strictly: whole frames, right kinds, right check bytes; else nothing.
inline std::optional<std::vector<SFrame>> DecodeFrames(const Bytes& bytes) {
    if (bytes.size() % 5 != 0) {
        return std::nullopt;
    }
    std::vector<SFrame> frames;
    for (std::size_t i = 0; i < bytes.size(); i += 5) {
        const std::uint8_t kind = bytes[i];
        const auto sum =
            static_cast<std::uint8_t>(kind + bytes[i + 1] + bytes[i + 2] + bytes[i + 3]);
        if ((kind != 0xFC && kind != 0xF0) || bytes[i + 1] != 0xC0 || bytes[i + 4] != sum) {
            return std::nullopt;
        }
        frames.push_back(
            {kind == 0xFC, static_cast<std::uint16_t>((bytes[i + 2] << 8) | bytes[i + 3])});
    }
    return frames;
}

}  // namespace vemora::test
