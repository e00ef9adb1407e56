// SPDX-License-Identifier: MIT
#pragma once
// A failed system call as the engine keeps it: the errno, the kind of failure
// the owner can act on, and the system's own text for it.

#include <string>

namespace vemora {

// Why the last OpenPort could not open the device.
enum class OpenFailure { None, NotFound, Busy, PermissionDenied, NotATerminal, Other };

// The one place errno values are sorted into kinds.
class CSysError {
public:
    CSysError() = default;
    static CSysError FromErrno(int code);

    int Code() const { return m_code; }
    OpenFailure Kind() const { return m_kind; }
    const std::string& Text() const { return m_text; }
    // The device went away or broke: no later I/O on it can succeed.
    bool IsDeviceGone() const;

private:
    int m_code = 0;
    OpenFailure m_kind = OpenFailure::None;
    std::string m_text;
};

// The one set of errnos that mean the device (or the far end of a line) is gone.
bool IsDeviceGoneErrno(int code);

// strerror's text, safe from any thread.
std::string SystemErrorText(int code);

}  // namespace vemora
