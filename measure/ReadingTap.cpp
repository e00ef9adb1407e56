// SPDX-License-Identifier: MIT
#include "measure/ReadingTap.h"

namespace vemora {

// Calls the observer, if one is set, before the next sink, within the same call.
void CReadingTap::OnReading(const SReading& reading) {
    if (m_observer) {
        m_observer(reading);
    }
    if (m_next != nullptr) {
        m_next->OnReading(reading);
    }
}

}  // namespace vemora
