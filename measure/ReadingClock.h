// SPDX-License-Identifier: MIT
#pragma once
// When a reading came, to the millisecond. All the readings of one millisecond of a
// test share one look at the clock: a fast stream brings hundreds a millisecond, and
// the look would cost more than the rest of what is done with a reading. Outside a
// test (no elapsed time to go by) every reading looks.

#include <chrono>
#include <functional>
#include <utility>

#include "measure/Reading.h"

namespace vemora {

class CReadingClock {
public:
    using FNow = std::function<std::chrono::system_clock::time_point()>;

    CReadingClock() = default;
    // now: the clock to look at (tests count the looks); empty: the system clock.
    explicit CReadingClock(FNow now) : m_now(std::move(now)) {}

    std::chrono::system_clock::time_point When(const SReading& reading) {
        if (!reading.inTest || !m_seen || reading.elapsedMs != m_elapsedMs) {
            m_when = m_now ? m_now() : std::chrono::system_clock::now();
            m_elapsedMs = reading.elapsedMs;
            m_seen = true;
        }
        return m_when;
    }
    // A new test counts its milliseconds from 0 again.
    void Restart() { m_seen = false; }

private:
    FNow m_now;
    std::chrono::system_clock::time_point m_when;
    DWORD m_elapsedMs = 0;
    bool m_seen = false;
};

}  // namespace vemora
