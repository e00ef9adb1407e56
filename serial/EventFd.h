// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/UniqueFd.h"

namespace vemora {

// A manual-reset event the monitor thread can poll: it stays signalled until
// Reset(). Built on a non-blocking eventfd.
class CEventFd {
public:
    // Creates the eventfd; returns the errno on failure, else 0.
    int Create();
    bool IsValid() const { return m_fd.IsValid(); }
    int Fd() const { return m_fd.Get(); }

    void Signal();
    void Reset();
    // Looks without waiting.
    bool IsSignalled() const;

private:
    CUniqueFd m_fd;
};

}  // namespace vemora
