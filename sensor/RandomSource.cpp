// SPDX-License-Identifier: MIT
#include "sensor/RandomSource.h"

namespace vemora {

// Keeps the top 53 bits of a draw, so the fraction is exact and stays below 1.
double CRandomSource::Unit() {
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
}

bool CRandomSource::Chance(double probability) {
    if (probability <= 0.0) {
        return false;
    }
    return Unit() < probability;
}

}  // namespace vemora
