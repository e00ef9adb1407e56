// SPDX-License-Identifier: MIT
#include "widgets/FrameIcon.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <memory>

namespace vemora {
namespace {

// A frame icon raises the caller's counter while it lives and lowers it when destroyed; Key() is
// its icon's cache key, which differs even between icons built from the same pixmap.
TEST(FrameIcon, CountsItselfWhileItLives) {
    int live = 0;
    QPixmap pixmap(16, 18);
    pixmap.fill(Qt::red);
    auto first = std::make_unique<CFrameIcon>(QIcon(pixmap), live);
    {
        const CFrameIcon second(QIcon(pixmap), live);
        EXPECT_EQ(live, 2);
        EXPECT_NE(second.Key(), first->Key());
    }
    EXPECT_EQ(live, 1);
    EXPECT_EQ(first->Icon().cacheKey(), first->Key());
    first.reset();
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace vemora
