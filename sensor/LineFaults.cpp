// SPDX-License-Identifier: MIT
#include "sensor/LineFaults.h"

namespace vemora {

// A stream of its own, so that turning faults on leaves the readings as they were.
CLineFaults::CLineFaults(const SSensorOptions& options)
    : m_random(options.seed ^ 0x9E3779B97F4A7C15ull),
      m_garbage(options.garbageProbability),
      m_drop(options.dropProbability),
      m_extra(options.extraProbability) {}

CLineFaults::SCounts CLineFaults::Apply(std::span<const std::uint8_t> bytes,
                                        std::vector<std::uint8_t>& out) {
    SCounts counts;
    for (const std::uint8_t byte : bytes) {
        if (m_random.Chance(m_drop)) {
            ++counts.dropped;
        } else if (m_random.Chance(m_garbage)) {
            // Never the same value again, or the fault would not show.
            out.push_back(static_cast<std::uint8_t>(byte ^ (1u + m_random.Byte() % 255u)));
            ++counts.garbage;
        } else {
            out.push_back(byte);
        }
        if (m_random.Chance(m_extra)) {
            out.push_back(m_random.Byte());
            ++counts.extra;
        }
    }
    return counts;
}

}  // namespace vemora
