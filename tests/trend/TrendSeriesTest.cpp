// SPDX-License-Identifier: MIT
#include "trend/TrendSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vemora {
namespace {

bool HasPoint(const CTrendSeries& series, double y, bool alarm) {
    const auto& p = series.Points();
    return std::any_of(p.begin(), p.end(),
                       [&](const STrendPoint& q) { return q.y == y && q.alarm == alarm; });
}

bool InXOrder(const CTrendSeries& series) {
    const auto& p = series.Points();
    return std::is_sorted(p.begin(), p.end(),
                          [](const STrendPoint& a, const STrendPoint& b) { return a.x < b.x; });
}

// A day-long test at two frames a second, fed at speed: the series never holds more
// points than its budget, keeps its storage, and still shows the whole day evenly,
// with its peak and dip (in red) and its newest reading.
TEST(TrendSeriesTest, ADayAtTwoFramesASecondStaysWithinItsBudget) {
    constexpr std::size_t kBudget = 700;
    constexpr long kFrames = 86400L * 2;
    CTrendSeries series(kBudget);
    const std::size_t capacity = series.Points().capacity();
    std::size_t most = 0;
    for (long i = 0; i < kFrames; ++i) {
        double y = 72.0 + 8.0 * std::sin(static_cast<double>(i) / 900.0);
        const bool spike = i == 40'001 || i == 123'457;
        if (spike) {
            y = i == 40'001 ? 41.0 : 151.0;
        }
        series.Add({static_cast<double>(i) / 120.0, y, spike});
        most = std::max(most, series.Points().size());
    }
    EXPECT_LE(most, kBudget);
    EXPECT_GE(series.Points().size(), kBudget / 2);
    EXPECT_EQ(series.Points().capacity(), capacity);
    EXPECT_TRUE(HasPoint(series, 41.0, true));
    EXPECT_TRUE(HasPoint(series, 151.0, true));
    EXPECT_EQ(series.Points().back().x, static_cast<double>(kFrames - 1) / 120.0);
    EXPECT_TRUE(InXOrder(series));
    // No stretch of the day is left bare: neighbours lie within two buckets' time.
    const auto& p = series.Points();
    const double day = static_cast<double>(kFrames) / 120.0;
    const double bucket = day / static_cast<double>(kBudget / 2);
    EXPECT_LT(p.front().x, 2 * bucket);
    for (std::size_t i = 1; i < p.size(); ++i) {
        ASSERT_LT(p[i].x - p[i - 1].x, 4 * bucket) << "at " << p[i].x;
    }
}

// A narrower plot thins at once, keeping the lowest and highest.
TEST(TrendSeriesTest, ASmallerBudgetThinsAtOnceKeepingTheExtremes) {
    CTrendSeries series(1000);
    for (int i = 0; i < 1000; ++i) {
        series.Add({static_cast<double>(i), static_cast<double>((i * 37) % 101), false});
    }
    ASSERT_EQ(series.Points().size(), 1000u);
    series.SetBudget(90);
    EXPECT_LE(series.Points().size(), 90u);
    EXPECT_TRUE(HasPoint(series, 0.0, false));
    EXPECT_TRUE(HasPoint(series, 100.0, false));
    EXPECT_TRUE(InXOrder(series));
}

// An alarm point is not lost to a plain one of the same value, and an alarm among
// points that are dropped marks the kept point nearest its value.
struct AlarmRow {
    const char* name;
    double y[4];
    bool alarm[4];
    double redY;  // the kept point that must be red
};

class TrendAlarmTable : public ::testing::TestWithParam<AlarmRow> {};

TEST_P(TrendAlarmTable, ThinningKeepsTheRedMark) {
    const AlarmRow& row = GetParam();
    CTrendSeries series(CTrendSeries::kMinBudget);
    for (int i = 0; i < 4; ++i) {
        series.Add({static_cast<double>(i), row.y[i], row.alarm[i]});
    }
    series.Add({4.0, 70.0, false});  // one over the budget: the first four are thinned
    ASSERT_EQ(series.Points().size(), 3u);
    EXPECT_TRUE(HasPoint(series, row.redY, true));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TrendAlarmTable,
    ::testing::Values(
        AlarmRow{"TieWithAPlainPoint", {70, 140, 140, 70}, {false, false, true, false}, 140},
        AlarmRow{"AllAlike", {99, 99, 99, 99}, {false, false, true, false}, 99},
        AlarmRow{"DroppedBetween", {50, 58, 59, 140}, {false, true, false, true}, 50}),
    [](const ::testing::TestParamInfo<AlarmRow>& info) { return std::string(info.param.name); });

// As readings come into a bucket of four, it keeps their lowest and highest, in time
// order: a plateau at the top is kept at its newest reading, and an alarm between the
// two marks the nearer of them.
struct BucketRow {
    const char* name;
    double y[4];
    bool alarm[4];
    STrendPoint kept[2];
};

class TrendBucketTable : public ::testing::TestWithParam<BucketRow> {};

TEST_P(TrendBucketTable, ABucketKeepsItsLowestAndHighest) {
    const BucketRow& row = GetParam();
    CTrendSeries series(CTrendSeries::kMinBudget);
    // Four readings fill the budget: the next one thins them and opens a bucket of four.
    for (int i = 0; i < 4; ++i) {
        series.Add({static_cast<double>(i - 4), 50.0, false});
    }
    for (int i = 0; i < 4; ++i) {
        series.Add({static_cast<double>(i), row.y[i], row.alarm[i]});
    }
    const auto& p = series.Points();
    ASSERT_EQ(p.size(), 4u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p[2 + k].x, row.kept[k].x) << k;
        EXPECT_EQ(p[2 + k].y, row.kept[k].y) << k;
        EXPECT_EQ(p[2 + k].alarm, row.kept[k].alarm) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TrendBucketTable,
    ::testing::Values(
        BucketRow{"Between", {70, 80, 75, 72}, {}, {{0, 70, false}, {1, 80, false}}},
        BucketRow{"NewLow", {70, 80, 60, 75}, {}, {{1, 80, false}, {2, 60, false}}},
        BucketRow{"NewHigh", {70, 80, 75, 90}, {}, {{0, 70, false}, {3, 90, false}}},
        BucketRow{"PlateauAtTheTop", {70, 80, 80, 75}, {}, {{0, 70, false}, {2, 80, false}}},
        BucketRow{"AlarmBetween",
                  {70, 80, 77, 72},
                  {false, false, true, false},
                  {{0, 70, false}, {1, 80, true}}}),
    [](const ::testing::TestParamInfo<BucketRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
