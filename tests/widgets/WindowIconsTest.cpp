// SPDX-License-Identifier: MIT
#include "platform/qt/WindowIcons.h"

#include <gtest/gtest.h>

#include <QPixmap>

namespace vemora {
namespace {

QIcon Solid(QColor colour, std::initializer_list<int> sizes) {
    QIcon icon;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(colour);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QRgb Centre(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST(WindowIcons, EachSlotKeepsItsIconAndGivesBackTheOneItReplaces) {
    QWidget window;
    const QIcon big = Solid(Qt::blue, {16, 32, 256});
    const QIcon small = Solid(Qt::red, {16});
    EXPECT_TRUE(WindowIcons::SetIcon(&window, big, true).isNull());
    EXPECT_TRUE(WindowIcons::SetIcon(&window, big, false).isNull());
    EXPECT_EQ(WindowIcons::SetIcon(&window, small, false).cacheKey(), big.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, true).cacheKey(), big.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, false).cacheKey(), small.cacheKey());
}

TEST(WindowIcons, TheTitleBarSizeComesFromTheSmallIconTheLargeOnesFromTheBig) {
    QWidget window;
    WindowIcons::SetIcon(&window, Solid(Qt::blue, {16, 32, 256}), true);
    WindowIcons::SetIcon(&window, Solid(Qt::red, {16}), false);
    const QIcon shown = window.windowIcon();
    EXPECT_EQ(Centre(shown, 16), QColor(Qt::red).rgb());
    EXPECT_EQ(Centre(shown, 32), QColor(Qt::blue).rgb());
    EXPECT_EQ(Centre(shown, 256), QColor(Qt::blue).rgb());
    EXPECT_EQ(shown.pixmap(QSize(256, 256)).size(), QSize(256, 256));
}

TEST(WindowIcons, AnIconSetTheQtWayStaysTheBigIconWhenTheSmallOneChanges) {
    QWidget window;
    const QIcon app = Solid(Qt::blue, {16, 32, 256});
    window.setWindowIcon(app);
    EXPECT_EQ(WindowIcons::SetIcon(&window, Solid(Qt::red, {16}), false).cacheKey(),
              app.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, true).cacheKey(), app.cacheKey());
    EXPECT_EQ(Centre(window.windowIcon(), 16), QColor(Qt::red).rgb());
    EXPECT_EQ(Centre(window.windowIcon(), 256), QColor(Qt::blue).rgb());
}

// A prepared composition is shown as it is: no new pictures per switch.
TEST(WindowIcons, APreparedCompositionIsShownAsItIs) {
    QWidget window;
    const QIcon app = Solid(Qt::blue, {16, 32, 256});
    window.setWindowIcon(app);
    const QIcon small = Solid(Qt::red, {16});
    const QIcon composed = WindowIcons::Compose(app, small);
    EXPECT_EQ(WindowIcons::SetSmallIconComposed(&window, small, composed).cacheKey(),
              app.cacheKey());
    EXPECT_EQ(window.windowIcon().cacheKey(), composed.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, false).cacheKey(), small.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, true).cacheKey(), app.cacheKey());
    EXPECT_TRUE(WindowIcons::SetSmallIconComposed(nullptr, small, composed).isNull());
}

TEST(WindowIcons, AnEmptySlotBorrowsTheOther) {
    const QIcon onlySmall = WindowIcons::Compose(QIcon(), Solid(Qt::red, {16}));
    EXPECT_EQ(Centre(onlySmall, 16), QColor(Qt::red).rgb());
    EXPECT_EQ(Centre(onlySmall, 48), QColor(Qt::red).rgb());
    const QIcon onlyBig = WindowIcons::Compose(Solid(Qt::blue, {48}), QIcon());
    EXPECT_EQ(Centre(onlyBig, 16), QColor(Qt::blue).rgb());
    EXPECT_TRUE(WindowIcons::Compose(QIcon(), QIcon()).isNull());
}

TEST(WindowIcons, NoWindowIsHarmless) {
    EXPECT_TRUE(WindowIcons::SetIcon(nullptr, Solid(Qt::red, {16}), true).isNull());
    EXPECT_TRUE(WindowIcons::GetIcon(nullptr, false).isNull());
}

}  // namespace
}  // namespace vemora
