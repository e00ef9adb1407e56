// SPDX-License-Identifier: MIT
#pragma once
// The system calls the program makes, each retried on EINTR: a signal never
// reaches a caller as a failure. Each gives the result or the errno, never both.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace vemora {

// A count (bytes moved, descriptors ready) or the errno of the failure.
struct SysResult {
    ssize_t count = 0;
    int error = 0;  // 0: count holds the result
};

namespace detail {

template <typename Call>
SysResult RetryCount(Call call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            return {n, 0};
        }
        if (errno != EINTR) {
            return {-1, errno};
        }
    }
}

template <typename Call>
int RetryStatus(Call call) {
    for (;;) {
        if (call() == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace detail

inline SysResult SysRead(int fd, void* buffer, std::size_t size) {
    return detail::RetryCount([&] { return ::read(fd, buffer, size); });
}

inline SysResult SysWrite(int fd, const void* data, std::size_t size) {
    return detail::RetryCount([&] { return ::write(fd, data, size); });
}

inline SysResult SysPread(int fd, void* buffer, std::size_t size, off_t offset) {
    return detail::RetryCount([&] { return ::pread(fd, buffer, size, offset); });
}

inline SysResult SysPwrite(int fd, const void* data, std::size_t size, off_t offset) {
    return detail::RetryCount([&] { return ::pwrite(fd, data, size, offset); });
}

// A descriptor, or -1 with the errno in *error.
inline int SysOpen(const char* path, int flags, mode_t mode, int* error) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) {
            *error = fd >= 0 ? 0 : errno;
            return fd;
        }
    }
}

inline int SysFtruncate(int fd, off_t length) {
    return detail::RetryStatus([&] { return ::ftruncate(fd, length); });
}

inline int SysFstatvfs(int fd, struct statvfs* info) {
    return detail::RetryStatus([&] { return ::fstatvfs(fd, info); });
}

// A retry waits the whole time-out again: for 0 (a look) or -1 (no time-out).
inline SysResult SysPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    return detail::RetryCount([&] { return static_cast<ssize_t>(::poll(fds, count, timeoutMs)); });
}

// Waits until the deadline at the latest, to the microsecond (a frame's end is not a
// whole number of milliseconds); a retry waits only the time left.
inline SysResult SysPollUntil(pollfd* fds, nfds_t count,
                              std::chrono::steady_clock::time_point deadline) {
    return detail::RetryCount([&] {
        const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                                   std::chrono::steady_clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        return static_cast<ssize_t>(::ppoll(fds, count, &timeout, nullptr));
    });
}

// Each returns 0 or the errno.
inline int SysTcGetAttr(int fd, termios* settings) {
    return detail::RetryStatus([&] { return ::tcgetattr(fd, settings); });
}

inline int SysTcSetAttr(int fd, int when, const termios* settings) {
    return detail::RetryStatus([&] { return ::tcsetattr(fd, when, settings); });
}

inline int SysTcFlush(int fd, int queue) {
    return detail::RetryStatus([&] { return ::tcflush(fd, queue); });
}

inline int SysFlock(int fd, int operation) {
    return detail::RetryStatus([&] { return ::flock(fd, operation); });
}

inline int SysFdatasync(int fd) {
    return detail::RetryStatus([&] { return ::fdatasync(fd); });
}

inline int SysIoctl(int fd, unsigned long request, int* arg) {
    return detail::RetryStatus([&] { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; });
}

}  // namespace vemora
