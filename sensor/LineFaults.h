// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "sensor/RandomSource.h"
#include "sensor/SensorOptions.h"

namespace vemora {

// Spoils bytes on their way to the line as a noisy cable would: changes, loses or adds them.
class CLineFaults {
public:
    struct SCounts {
        std::uint64_t garbage = 0;
        std::uint64_t dropped = 0;
        std::uint64_t extra = 0;
    };

    explicit CLineFaults(const SSensorOptions& options);

    // Appends bytes, as the faults leave them, to out; says which faults struck.
    SCounts Apply(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

private:
    CRandomSource m_random;
    double m_garbage;
    double m_drop;
    double m_extra;
};

}  // namespace vemora
