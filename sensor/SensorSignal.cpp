// SPDX-License-Identifier: MIT
#include "sensor/SensorSignal.h"

#include <algorithm>
#include <cmath>

namespace vemora {
namespace {

// Produces the 16-bit readings from two running values, one in tenths of a degree and one in
// beats. Walk moves the value kept as a double, and only the returned copy is rounded and clamped
// to 0 to 65535, so small steps add up. Both walks draw from one random source, so the order of
// the calls shapes the sequence.
std::uint16_t ToReading(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

}  // namespace

CSensorSignal::CSensorSignal(const SSensorOptions& options)
    : m_random(options.seed),
      m_baseTenths(options.temperature * 10.0),
      m_basePulse(options.pulse),
      m_step(options.drift),
      m_alarmEvery(options.alarmEvery),
      m_tenths(m_baseTenths),
      m_pulse(m_basePulse) {}

// Without drift no random number is drawn and the value stays put. At 375 with base 365 the pull
// is 0.5, giving 374.5 plus the random step.
double CSensorSignal::Walk(double value, double base, double step) {
    if (step <= 0.0) {
        return value;
    }
    // The pull back towards the base keeps a long run near believable values.
    return value + m_random.Symmetric(step) - 0.05 * (value - base);
}

std::uint16_t CSensorSignal::NextTemperature() {
    m_tenths = Walk(m_tenths, m_baseTenths, m_step);
    return ToReading(m_tenths);
}

std::uint16_t CSensorSignal::NextPulse() {
    ++m_pulseCount;
    m_pulse = Walk(m_pulse, m_basePulse, m_step);
    // With alarmEvery 5, reading 5 gives 140, reading 10 gives 45 and reading 15 gives 140 again.
    // The walk has already moved on, unaffected by the alarm value.
    if (m_alarmEvery != 0 && m_pulseCount % m_alarmEvery == 0) {
        const bool fast = (m_pulseCount / m_alarmEvery) % 2 == 1;
        return fast ? kTooFastPulse : kTooSlowPulse;
    }
    return ToReading(m_pulse);
}

}  // namespace vemora
