#pragma once

namespace vemora {

// Owns one file descriptor of the engine (the port, an eventfd) and closes it
// when it goes; move-only.
class CFdHandle {
public:
    CFdHandle() = default;
    explicit CFdHandle(int fd) : m_fd(fd) {}
    ~CFdHandle();
    CFdHandle(CFdHandle&& other) noexcept;
    CFdHandle& operator=(CFdHandle&& other) noexcept;
    CFdHandle(const CFdHandle&) = delete;
    CFdHandle& operator=(const CFdHandle&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Closes the held descriptor (if any) and takes fd instead.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace vemora
