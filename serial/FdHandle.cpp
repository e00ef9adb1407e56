#include "serial/FdHandle.h"

#include <unistd.h>

#include <utility>

namespace vemora {

CFdHandle::~CFdHandle() {
    Reset();
}

CFdHandle::CFdHandle(CFdHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CFdHandle& CFdHandle::operator=(CFdHandle&& other) noexcept {
    if (this != &other) {
        Reset(std::exchange(other.m_fd, -1));
    }
    return *this;
}

void CFdHandle::Reset(int fd) {
    if (m_fd >= 0) {
        // No retry on EINTR: on Linux the descriptor is gone either way.
        ::close(m_fd);
    }
    m_fd = fd;
}

}  // namespace vemora
