// SPDX-License-Identifier: MIT
#include "trend/TrendSeries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vemora {

namespace {

// Puts the lowest and highest of points [from, to) at out (out <= from), in x order;
// returns how many it put (one for a single point). Ties go to an alarm point, and
// an alarm among the dropped points marks the kept point nearest its value, so a
// red mark is never lost.
std::size_t Merge(STrendPoint* points, std::size_t from, std::size_t to, std::size_t out) {
    if (to - from == 1) {
        points[out] = points[from];
        return 1;
    }
    std::size_t lo = from;
    std::size_t hi = from;
    for (std::size_t k = from + 1; k < to; ++k) {
        const STrendPoint& p = points[k];
        if (p.y < points[lo].y || (p.y == points[lo].y && p.alarm && !points[lo].alarm)) {
            lo = k;
        }
        if (p.y > points[hi].y || (p.y == points[hi].y && (p.alarm || !points[hi].alarm))) {
            hi = k;
        }
    }
    if (lo == hi) {  // all alike: that one and the first or last
        hi = lo == from ? to - 1 : from;
    }
    STrendPoint first = points[std::min(lo, hi)];
    STrendPoint second = points[std::max(lo, hi)];
    for (std::size_t k = from; k < to; ++k) {
        const STrendPoint& p = points[k];
        if (p.alarm && k != lo && k != hi) {
            (std::abs(p.y - first.y) <= std::abs(p.y - second.y) ? first : second).alarm = true;
        }
    }
    points[out] = first;
    points[out + 1] = second;
    return 2;
}

}  // namespace

CTrendSeries::CTrendSeries(std::size_t budget) : m_budget(std::max(budget, kMinBudget)) {
    m_points.reserve(m_budget + 1);
}

void CTrendSeries::SetBudget(std::size_t budget) {
    m_budget = std::max(budget, kMinBudget);
    while (m_points.size() > m_budget) {
        Coarsen();
    }
    // The storage follows the budget, so a plot made narrower gives memory back.
    if (m_points.capacity() > 2 * (m_budget + 1)) {
        std::vector<STrendPoint> kept;
        kept.reserve(m_budget + 1);
        kept.assign(m_points.begin(), m_points.end());
        m_points.swap(kept);
    }
}

void CTrendSeries::Clear() {
    m_points.clear();
    m_bucket = 2;
    m_openCount = 0;
    m_openSize = 0;
}

void CTrendSeries::Add(const STrendPoint& point) {
    if (m_openSize < 2) {
        // One or two readings are their bucket's lowest and highest as they are.
        m_points.push_back(point);
        ++m_openSize;
    } else {
        // A third: the bucket keeps two of the three. Most readings lie strictly between
        // the two and change nothing.
        STrendPoint* open = m_points.data() + m_points.size() - 2;
        const auto [lo, hi] = std::minmax(open[0].y, open[1].y);
        if (point.alarm || point.y <= lo || point.y >= hi) {
            std::array<STrendPoint, 3> three{open[0], open[1], point};
            Merge(three.data(), 0, 3, 0);
            open[0] = three[0];
            open[1] = three[1];
        }
    }
    if (++m_openCount == m_bucket) {
        m_openCount = 0;  // full: the next reading opens a new bucket
        m_openSize = 0;
    }
    while (m_points.size() > m_budget) {
        Coarsen();
    }
}

void CTrendSeries::Coarsen() {
    // Full buckets hold two points each; pairs of them merge into one bucket of
    // twice the size. An unpaired last full bucket merges with the unfinished one.
    const std::size_t size = m_points.size();
    const std::size_t fullPoints = size - m_openSize;
    const std::size_t full = fullPoints / 2;
    std::size_t out = 0;
    for (std::size_t b = 0; b + 1 < full; b += 2) {
        out += Merge(m_points.data(), 2 * b, 2 * b + 4, out);
    }
    if (full % 2 == 1) {
        const std::size_t n = Merge(m_points.data(), fullPoints - 2, size, out);
        m_openCount += m_bucket;
        m_openSize = n;
        out += n;
    } else {
        for (std::size_t k = fullPoints; k < size; ++k) {
            m_points[out++] = m_points[k];
        }
    }
    m_points.resize(out);
    m_bucket *= 2;
}

}  // namespace vemora
