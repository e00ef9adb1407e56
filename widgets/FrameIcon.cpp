// SPDX-License-Identifier: MIT
#include "widgets/FrameIcon.h"

#include <utility>

namespace vemora {

// Tracks live icons through a borrowed counter, which must outlive this object.
CFrameIcon::CFrameIcon(QIcon icon, int& liveCount)
    : m_icon(std::move(icon)), m_liveCount(liveCount) {
    ++m_liveCount;
}

CFrameIcon::~CFrameIcon() {
    --m_liveCount;
}

}  // namespace vemora
