// SPDX-License-Identifier: MIT
#include "trend/TrendStore.h"

#include <utility>

namespace vemora {

// Feeds each reading taken during a test to its plot's bounded series and to the records kept for
// export, then tells the attached view. A test start resets the series, the records and the clock
// before the view hears of it, so a view that looks at once finds no points of the old test.
CTrendStore::CTrendStore(std::string folder, std::uint64_t capBytes)
    : m_readings(std::move(folder), capBytes) {}

void CTrendStore::OnEvent(const SMonitorEvent& event) {
    switch (event.event) {
        case EMonitorEvent::TestStarted:
            // A new test, a new trend.
            for (CTrendSeries& series : m_series) {
                series.Clear();
            }
            m_readings.Restart();
            m_clock.Restart();
            SetPort(event.port, event.device);
            if (m_view != nullptr) {
                m_view->OnTrendRestarted();
            }
            break;
        case EMonitorEvent::PortOpened:
        case EMonitorEvent::PortReconnected:
            SetPort(event.port, event.device);
            break;
        default:
            break;
    }
}

void CTrendStore::OnReading(const SReading& reading) {
    if (!reading.inTest) {
        return;
    }
    Series(reading.kind)
        .Add({reading.elapsedMs / 60000.0, reading.value, reading.alarm != SReading::EAlarm::None});
    // The decoder's stamp; the store's own look at the clock only for a reading without one.
    m_readings.Add(reading, reading.time != std::chrono::system_clock::time_point{}
                                ? reading.time
                                : m_clock.When(reading));
    if (m_view != nullptr) {
        m_view->OnTrendReading(reading.kind);
    }
}

}  // namespace vemora
