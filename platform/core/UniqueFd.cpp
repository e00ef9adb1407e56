// SPDX-License-Identifier: MIT
#include "platform/core/UniqueFd.h"

#include <unistd.h>

#include <utility>

namespace vemora {

CUniqueFd::~CUniqueFd() {
    Reset();
}

CUniqueFd::CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(std::exchange(other.m_fd, -1));
    }
    return *this;
}

void CUniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        ::close(m_fd);
    }
    m_fd = fd;
}

}  // namespace vemora
