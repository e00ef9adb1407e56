// SPDX-License-Identifier: MIT
#pragma once
// The current test's trend, kept from the test's start whether or not a trend window
// was ever opened: the two plots' series and every reading for the export. A sink of
// its own in the main window's fan-out, cheap when nobody looks: a reading goes into
// its series' bucket and a small record, nothing of the toolkit, no timer. A trend
// window that looks is told of each change and takes what came at its own pace.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "measure/ReadingClock.h"
#include "trend/TrendReadings.h"
#include "trend/TrendSeries.h"

namespace vemora {

// What a trend window hears from the store, on the store's thread.
class ITrendView {
public:
    virtual void OnTrendReading(SReading::EKind kind) = 0;
    // A new test: the series are empty again.
    virtual void OnTrendRestarted() = 0;

protected:
    ~ITrendView() = default;
};

class CTrendStore final : public IMonitorSink {
public:
    explicit CTrendStore(std::string folder = {},
                         std::uint64_t capBytes = CTrendReadings::kDefaultCapBytes);

    // The window that looks (null: none).
    void SetView(ITrendView* view) { m_view = view; }

    // IMonitorSink: readings outside a test are not kept (the time axis is the test's).
    void OnReading(const SReading& reading) override;
    void OnEvent(const SMonitorEvent& event) override;

    // The port the readings come from until an event names another (0: none).
    void SetPort(UINT port, std::string_view device) { m_readings.SetPort(port, device); }

    CTrendSeries& Series(SReading::EKind kind) { return m_series[static_cast<std::size_t>(kind)]; }
    const CTrendSeries& Series(SReading::EKind kind) const {
        return m_series[static_cast<std::size_t>(kind)];
    }
    CTrendReadings& Readings() { return m_readings; }

private:
    std::array<CTrendSeries, 2> m_series{CTrendSeries(640), CTrendSeries(640)};  // by EKind
    CReadingClock m_clock;  // for readings that come unstamped
    CTrendReadings m_readings;
    ITrendView* m_view = nullptr;
};

}  // namespace vemora
