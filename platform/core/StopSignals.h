// SPDX-License-Identifier: MIT
#pragma once
// SIGINT and SIGTERM as a readable descriptor (signalfd), so a loop ends the program
// in its own time: syncs what it keeps, closes the port. Create it before any other
// thread starts (threads inherit the blocked signals); the signals are blocked for the
// process's life from then on.

#include <string>

#include "platform/core/UniqueFd.h"

namespace vemora {

class CStopSignals {
public:
    CStopSignals();

    // -1 when it could not be set up (Error() says why).
    int Fd() const { return m_fd.Get(); }
    const std::string& Error() const { return m_error; }
    // The signal that arrived (SIGINT, SIGTERM), or 0; takes it from the descriptor.
    int Take();

private:
    CUniqueFd m_fd;
    std::string m_error;
};

}  // namespace vemora
