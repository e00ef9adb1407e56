// SPDX-License-Identifier: MIT
#pragma once
// A one-shot timer on the clock that counts time spent suspended (CLOCK_BOOTTIME), as a
// descriptor to watch: after a resume it fires at once if its time has passed meanwhile,
// where a timer on the monotonic clock would wait for the rest of its interval.

#include "platform/core/UniqueFd.h"

namespace vemora {

class CBootTimerFd {
public:
    CBootTimerFd();

    // -1 when the timer could not be made.
    int Fd() const { return m_fd.Get(); }
    // Fires once, milliseconds from now (replacing an earlier arming); false on failure.
    bool Arm(unsigned milliseconds);
    void Disarm();
    // After the descriptor became readable: true when the timer has fired since.
    bool Take();

private:
    CUniqueFd m_fd;
};

}  // namespace vemora
