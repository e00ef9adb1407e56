// SPDX-License-Identifier: MIT
#pragma once
// SIGINT and SIGTERM as a readable descriptor (an eventfd written by a sigaction handler),
// so a loop ends the program in its own time: syncs what it keeps, closes the port. No
// signal is blocked, so programs we start get a clean mask. A second stop signal, while
// the first is still being acted on, ends the process at once. One object at a time; the
// previous handlers come back when it ends.

#include <csignal>
#include <string>

#include "platform/core/UniqueFd.h"

namespace vemora {

class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // -1 when it could not be set up (Error() says why).
    int Fd() const { return m_fd.Get(); }
    const std::string& Error() const { return m_error; }
    // The signal that arrived (SIGINT, SIGTERM), or 0; takes it from the descriptor.
    int Take();

private:
    CUniqueFd m_fd;
    std::string m_error;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    bool m_bInstalled = false;
};

}  // namespace vemora
