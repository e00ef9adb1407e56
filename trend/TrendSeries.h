// SPDX-License-Identifier: MIT
#pragma once
// One plot's points with a budget: never more points than the plot has pixel
// columns, however long the test runs. Readings are kept in buckets of equal
// size, each as its lowest and highest point (in time order); when the points
// would exceed the budget, the bucket size doubles and neighbouring buckets
// merge. So the whole test stays evenly drawn, a peak or a dip (and its alarm
// mark) stays visible, and memory stays flat. No toolkit: a test can drive it
// through a day of readings.

#include <cstddef>
#include <vector>

namespace vemora {

struct STrendPoint {
    double x = 0.0;  // test minutes
    double y = 0.0;
    bool alarm = false;
};

class CTrendSeries {
public:
    // The smallest budget that merging can keep.
    static constexpr std::size_t kMinBudget = 4;

    explicit CTrendSeries(std::size_t budget);

    // A smaller budget merges at once; a larger one takes effect as points come.
    void SetBudget(std::size_t budget);
    std::size_t Budget() const { return m_budget; }

    // Points are expected in x order (as a test's readings come).
    void Add(const STrendPoint& point);
    void Clear();

    const std::vector<STrendPoint>& Points() const { return m_points; }

private:
    void Coarsen();

    std::size_t m_budget;
    std::size_t m_bucket = 2;     // readings per bucket; a full one is two points
    std::size_t m_openCount = 0;  // readings in the last, unfinished bucket
    std::size_t m_openSize = 0;   // and its points at the end of m_points (0 to 2)
    std::vector<STrendPoint> m_points;
};

}  // namespace vemora
