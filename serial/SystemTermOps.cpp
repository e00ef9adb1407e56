// SPDX-License-Identifier: MIT
#include "serial/SystemTermOps.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace vemora {

namespace {

int Result(int rc) {
    return rc == 0 ? 0 : errno;
}

}  // namespace

int CSystemTermOps::GetAttr(int fd, termios* settings) {
    return Result(::tcgetattr(fd, settings));
}

int CSystemTermOps::SetAttr(int fd, const termios* settings) {
    // TCSANOW: a draining variant could wait forever on a stalled line.
    return Result(::tcsetattr(fd, TCSANOW, settings));
}

int CSystemTermOps::Ioctl(int fd, unsigned long request, int* arg) {
    return ::ioctl(fd, request, arg) < 0 ? errno : 0;
}

int CSystemTermOps::Flush(int fd, int queue) {
    return Result(::tcflush(fd, queue));
}

}  // namespace vemora
