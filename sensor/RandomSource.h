// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <random>

namespace vemora {

// A seeded random stream that gives the same numbers with every standard library.
class CRandomSource {
public:
    explicit CRandomSource(std::uint64_t seed) : m_engine(seed) {}

    // Uniform in [0, 1).
    double Unit();
    // Uniform in [-limit, +limit).
    double Symmetric(double limit) { return (2.0 * Unit() - 1.0) * limit; }
    // True with the given probability; draws nothing when it is 0, so fault-free runs
    // keep the same stream whatever other faults would have drawn.
    bool Chance(double probability);
    std::uint8_t Byte() { return static_cast<std::uint8_t>(m_engine() >> 56); }

private:
    std::mt19937_64 m_engine;  // fully specified by the standard, unlike the distributions
};

}  // namespace vemora
