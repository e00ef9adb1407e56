// SPDX-License-Identifier: MIT
#pragma once
// Passes readings and events on to every sink added, in the order they were added.
// Sinks are not owned; each must outlive the fan-out's use.

#include <vector>

#include "measure/Reading.h"

namespace vemora {

class CMonitorFanOut final : public IMonitorSink {
public:
    void Add(IMonitorSink* sink) { m_sinks.push_back(sink); }
    bool Empty() const { return m_sinks.empty(); }

    void OnReading(const SReading& reading) override {
        for (IMonitorSink* sink : m_sinks) {
            sink->OnReading(reading);
        }
    }
    void OnEvent(const SMonitorEvent& event) override {
        for (IMonitorSink* sink : m_sinks) {
            sink->OnEvent(event);
        }
    }

private:
    std::vector<IMonitorSink*> m_sinks;
};

}  // namespace vemora
