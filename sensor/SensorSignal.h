// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

#include "sensor/RandomSource.h"
#include "sensor/SensorOptions.h"

namespace vemora {

// The readings the model sensor reports: steady values with an optional slow random walk
// around them, and pulse alarm excursions at a fixed cadence.
class CSensorSignal {
public:
    static constexpr std::uint16_t kTooFastPulse = 140;
    static constexpr std::uint16_t kTooSlowPulse = 45;

    explicit CSensorSignal(const SSensorOptions& options);

    // Tenths of a degree Celsius.
    std::uint16_t NextTemperature();
    // Beats per minute; every alarmEvery-th reading is too fast, the next such too slow.
    std::uint16_t NextPulse();

private:
    double Walk(double value, double base, double step);

    CRandomSource m_random;
    double m_baseTenths;
    double m_basePulse;
    double m_step;
    std::uint64_t m_alarmEvery;
    double m_tenths;
    double m_pulse;
    std::uint64_t m_pulseCount = 0;
};

}  // namespace vemora
