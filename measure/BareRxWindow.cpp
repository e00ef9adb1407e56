// SPDX-License-Identifier: MIT
#include "measure/BareRxWindow.h"

#include "platform/core/TickCount.h"

namespace vemora {

DWORD CBareRxWindow::GetTickCount() {
    return vemora::GetTickCount();
}

}  // namespace vemora
