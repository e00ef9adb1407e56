// SPDX-License-Identifier: MIT
// Preloaded (LD_PRELOAD) into a serial terminal that terminal-line.sh runs on a
// pseudo-terminal. A pseudo-terminal has no modem lines, and a terminal that asks for
// them when it opens a port closes the port again when the kernel refuses. Here the
// refused modem-line requests succeed (the lines read as all up), so the terminal reads
// the line as it would a real port; every other request goes through untouched.

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* const argument = va_arg(args, void*);
    va_end(args);
    using RealIoctl = int (*)(int, unsigned long, void*);
    // Looked up once: the terminal's every read may pass here.
    static const auto real = reinterpret_cast<RealIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fd, request, argument);
    if (result == 0 || errno != ENOTTY) {
        return result;
    }
    switch (request) {
        case TIOCMGET:
            *static_cast<int*>(argument) =
                TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
            return 0;
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return 0;
        default:
            return result;
    }
}
