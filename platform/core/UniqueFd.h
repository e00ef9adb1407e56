// SPDX-License-Identifier: MIT
#pragma once

namespace vemora {

// Owns one file descriptor (a port, an eventfd, a pty side) and closes it when it goes; move-only.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd();
    CUniqueFd(CUniqueFd&& other) noexcept;
    CUniqueFd& operator=(CUniqueFd&& other) noexcept;
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Closes the held descriptor (if any) and takes fd instead.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace vemora
