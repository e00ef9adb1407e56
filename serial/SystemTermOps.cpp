// SPDX-License-Identifier: MIT
#include "serial/SystemTermOps.h"

#include <termios.h>

#include "platform/core/SysCall.h"

namespace vemora {

int CSystemTermOps::GetAttr(int fd, termios* settings) {
    return SysTcGetAttr(fd, settings);
}

int CSystemTermOps::SetAttr(int fd, const termios* settings) {
    // TCSANOW: a draining variant could wait forever on a stalled line.
    return SysTcSetAttr(fd, TCSANOW, settings);
}

int CSystemTermOps::Ioctl(int fd, unsigned long request, int* arg) {
    return SysIoctl(fd, request, arg);
}

int CSystemTermOps::Flush(int fd, int queue) {
    return SysTcFlush(fd, queue);
}

}  // namespace vemora
