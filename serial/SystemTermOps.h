// SPDX-License-Identifier: MIT
#pragma once

#include "serial/TermOps.h"

namespace vemora {

// The terminal calls as the system makes them.
class CSystemTermOps : public ITermOps {
public:
    int GetAttr(int fd, termios* settings) override;
    int SetAttr(int fd, const termios* settings) override;
    int Ioctl(int fd, unsigned long request, int* arg) override;
    int Flush(int fd, int queue) override;
};

}  // namespace vemora
