// SPDX-License-Identifier: MIT
#include "headless/HeadlessWindow.h"

#include "platform/core/TickCount.h"

namespace vemora {

// Qualified with vemora:: because the plain name would call this method again.
DWORD CHeadlessWindow::GetTickCount() {
    return vemora::GetTickCount();
}

}  // namespace vemora
