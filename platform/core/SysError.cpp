// SPDX-License-Identifier: MIT
#include "platform/core/SysError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vemora {

namespace {

// strerror_r comes in a GNU and an XSI flavour; both land here.
[[maybe_unused]] const char* PickText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
// In the GNU flavour the returned pointer may be a fixed system string with the buffer left
// untouched, so only the pointer counts.
[[maybe_unused]] const char* PickText(const char* result, const char*) {
    return result;
}

// Any errno not listed, EIO among them, becomes Other.
OpenFailure KindOf(int code) {
    switch (code) {
        case 0:
            return OpenFailure::None;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenFailure::NotFound;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenFailure::Busy;
        case EACCES:
        case EPERM:
        case EROFS:
            return OpenFailure::PermissionDenied;
        case ENOTTY:
            return OpenFailure::NotATerminal;
        default:
            return OpenFailure::Other;
    }
}

}  // namespace

bool IsDeviceGoneErrno(int code) {
    // A separate question from KindOf: ENXIO is both NotFound and gone, while EIO is Other there
    // and gone here.
    constexpr std::array kGone{EIO, ENXIO, ENODEV, EPIPE, ECONNRESET, EBADF};
    return std::ranges::find(kGone, code) != kGone.end();
}

std::string SystemErrorText(int code) {
    char buffer[256] = {};
    // The return type of strerror_r picks the PickText overload at compile time.
    return PickText(strerror_r(code, buffer, sizeof buffer), buffer);
}

CSysError CSysError::FromErrno(int code) {
    CSysError e;
    e.m_code = code;
    e.m_kind = KindOf(code);
    // Code 0 keeps the text empty, where strerror would supply words for success, so the result
    // equals a default-constructed error.
    e.m_text = code == 0 ? std::string() : SystemErrorText(code);
    return e;
}

bool CSysError::IsDeviceGone() const {
    return IsDeviceGoneErrno(m_code);
}

}  // namespace vemora
