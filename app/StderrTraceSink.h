// SPDX-License-Identifier: MIT
#pragma once
// Trace lines to standard error (--trace), whole lines at a time from any thread.

#include <mutex>

#include "platform/core/Trace.h"

namespace vemora {

class CStderrTraceSink final : public ITraceSink {
public:
    void TraceLine(std::string_view line) override;

private:
    std::mutex m_lock;
};

}  // namespace vemora
