// SPDX-License-Identifier: MIT
#include "sensor/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {
namespace {

// Creates a pseudo-terminal pair and owns its descriptors. Open takes the master through grant,
// unlock, name lookup and raw mode in that order, and any failure closes it again as the local
// CUniqueFd goes out of scope. HoldSlave can then add a slave descriptor, and Hangup closes both.
bool Fail(std::string* error, const char* what, int err) {
    if (error != nullptr) {
        *error = std::string("pseudo-terminal: ") + what + ": " + SystemErrorText(err);
    }
    return false;
}

}  // namespace

CPseudoTerminal::CPseudoTerminal(CUniqueFd master, std::string slavePath)
    : m_master(std::move(master)), m_slavePath(std::move(slavePath)) {}

std::optional<CPseudoTerminal> CPseudoTerminal::Open(std::string* error) {
    CUniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.IsValid()) {
        Fail(error, "posix_openpt", errno);
        return std::nullopt;
    }
    if (grantpt(master.Get()) != 0) {
        Fail(error, "grantpt", errno);
        return std::nullopt;
    }
    if (unlockpt(master.Get()) != 0) {
        Fail(error, "unlockpt", errno);
        return std::nullopt;
    }
    std::array<char, 128> name{};
    // ptsname_r hands back its error number, so err is reported here instead of errno.
    if (const int err = ptsname_r(master.Get(), name.data(), name.size()); err != 0) {
        Fail(error, "ptsname_r", err);
        return std::nullopt;
    }
    // Terminal settings asked of the master act on the slave side. Raw mode: no echo, no
    // CR/LF mapping, no signal or flow-control characters, 8 clean bits.
    termios tio{};
    if (const int err = SysTcGetAttr(master.Get(), &tio); err != 0) {
        Fail(error, "tcgetattr", err);
        return std::nullopt;
    }
    cfmakeraw(&tio);
    if (const int err = SysTcSetAttr(master.Get(), TCSANOW, &tio); err != 0) {
        Fail(error, "tcsetattr", err);
        return std::nullopt;
    }
    return CPseudoTerminal(std::move(master), std::string(name.data()));
}

// Calling it again while a slave is held changes nothing. After Hangup the master is gone, so it
// fails with EBADF and does not open a path that may by then belong to another pair.
bool CPseudoTerminal::HoldSlave(std::string* error) {
    if (!m_master.IsValid()) {
        return Fail(error, "hold slave", EBADF);
    }
    if (m_heldSlave.IsValid()) {
        return true;
    }
    m_heldSlave.Reset(::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_heldSlave.IsValid()) {
        return Fail(error, m_slavePath.c_str(), errno);
    }
    return true;
}

void CPseudoTerminal::Hangup() {
    m_heldSlave.Reset();
    m_master.Reset();
}

}  // namespace vemora
