// SPDX-License-Identifier: MIT
#pragma once
// The terminal calls the engine makes on an open device, behind one small
// interface so a test can make a single call fail while the device stays a real
// pseudo-terminal. Each returns 0 or the errno of the failure.

struct termios;

namespace vemora {

class ITermOps {
public:
    virtual ~ITermOps() = default;
    virtual int GetAttr(int fd, termios* settings) = 0;        // tcgetattr
    virtual int SetAttr(int fd, const termios* settings) = 0;  // tcsetattr, TCSANOW
    virtual int Ioctl(int fd, unsigned long request, int* arg) = 0;
    virtual int Flush(int fd, int queue) = 0;  // tcflush
};

}  // namespace vemora
