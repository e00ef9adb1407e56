// SPDX-License-Identifier: MIT
#include "platform/qt/WindowIcons.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QTest>
#include <vector>

#include "platform/qt/EventLoopWait.h"
#include "tests/support/PollIo.h"
#include "tests/support/XWindowProperties.h"

namespace vemora {
namespace {

// Checks how a window's big and small icon slots are kept, handed back and merged into the one
// icon that Qt shows. The test icons are plain coloured squares, so the colour at a picture's
// centre tells which slot supplied that size. Equal cacheKey values tell that the very same icon
// came back and not a redrawn copy. Most checks read the QWidget directly; the X test shows a
// window and polls its property while events are processed.
QIcon Solid(QColor colour, std::initializer_list<int> sizes) {
    QIcon icon;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(colour);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// QIcon does not scale pictures up and may return a smaller one than asked for, so the middle is
// worked out from the image received, not from size. The icon must not be null, or there is no
// pixel to read.
QRgb Centre(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST(WindowIcons, EachSlotKeepsItsIconAndGivesBackTheOneItReplaces) {
    QWidget window;
    const QIcon big = Solid(Qt::blue, {16, 32, 256});
    const QIcon small = Solid(Qt::red, {16});
    EXPECT_TRUE(WindowIcons::SetIcon(&window, big, true).isNull());
    // Still null although the big slot is filled: SetIcon on one slot does not fill the other. The
    // next call gets big back because this one put it there.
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
    // Since Qt does not enlarge, a full 256 result shows that the big icon's largest picture
    // survived the merge.
    EXPECT_EQ(shown.pixmap(QSize(256, 256)).size(), QSize(256, 256));
}

TEST(WindowIcons, AnIconSetTheQtWayStaysTheBigIconWhenTheSmallOneChanges) {
    QWidget window;
    const QIcon app = Solid(Qt::blue, {16, 32, 256});
    window.setWindowIcon(app);
    // An icon set through setWindowIcon counts for both slots: the small slot gives it back here,
    // and the big slot still holds it afterwards.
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
    const CPreparedWindowIcon composed(WindowIcons::Compose(app, small));
    EXPECT_EQ(WindowIcons::SetSmallIconComposed(&window, small, composed).cacheKey(),
              app.cacheKey());
    // The same key means the window shows the prepared icon itself, while both slots below still
    // report the separate icons it was made from.
    EXPECT_EQ(window.windowIcon().cacheKey(), composed.Icon().cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, false).cacheKey(), small.cacheKey());
    EXPECT_EQ(WindowIcons::GetIcon(&window, true).cacheKey(), app.cacheKey());
    EXPECT_TRUE(WindowIcons::SetSmallIconComposed(nullptr, small, composed).isNull());
}

TEST(WindowIcons, AnEmptySlotBorrowsTheOther) {
    const QIcon onlySmall = WindowIcons::Compose(QIcon(), Solid(Qt::red, {16}));
    EXPECT_EQ(Centre(onlySmall, 16), QColor(Qt::red).rgb());
    // The small icon has no 48 picture, yet a request for 48 must still be answered from it. The
    // big-only case below goes the other way, with 16 drawn from a 48 picture.
    EXPECT_EQ(Centre(onlySmall, 48), QColor(Qt::red).rgb());
    const QIcon onlyBig = WindowIcons::Compose(Solid(Qt::blue, {48}), QIcon());
    EXPECT_EQ(Centre(onlyBig, 16), QColor(Qt::blue).rgb());
    EXPECT_TRUE(WindowIcons::Compose(QIcon(), QIcon()).isNull());
}

// The X icon property is sent whole at every switch of the small icon: it carries
// the title bar's size from the small icon and the big icon's from the big one, no
// more. On X a prepared icon is written to the property straight, at every switch.
TEST(WindowIcons, TheXIconPropertyFollowsEverySwitchWithOnlyTheSizesADesktopTakes) {
    // The test program chooses the offscreen platform when QT_QPA_PLATFORM is empty, so this runs
    // only where xcb was asked for.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs an X display";
    }
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QIcon big = Solid(Qt::blue, {16, 22, 24, 32, 48, 64, 128, 256});
    WindowIcons::SetIcon(&window, big, true);
    const QIcon red = Solid(Qt::red, {16});
    const QIcon green = Solid(Qt::green, {16});
    const CPreparedWindowIcon withRed(WindowIcons::Compose(big, red));
    const CPreparedWindowIcon withGreen(WindowIcons::Compose(big, green));
    std::vector<test::XIconPicture> icons;
    // Builds a condition for ProcessEventsUntil. The colour is copied because the inner lambda
    // outlives this call, while icons is shared, so the last property read stays available after
    // the wait. A failed read empties icons and the wait goes on.
    const auto titleBarIconIs = [&](QColor colour) {
        return [&icons, &window, colour] {
            const auto properties = test::ReadXWindowProperties(window.winId());
            icons = properties ? properties->icons : std::vector<test::XIconPicture>{};
            return !icons.empty() && icons[0].centre == colour.rgba();
        };
    };
    // The second round returns to icons that were already shown once, so a prepared icon has to
    // reach the property again and not just on first use.
    for (int round = 0; round < 2; ++round) {
        WindowIcons::SetSmallIconComposed(&window, red, withRed);
        ASSERT_TRUE(ProcessEventsUntil(titleBarIconIs(Qt::red), test::kWaitMs)) << round;
        WindowIcons::SetSmallIconComposed(&window, green, withGreen);
        ASSERT_TRUE(ProcessEventsUntil(titleBarIconIs(Qt::green), test::kWaitMs)) << round;
    }
    std::vector<int> widths;
    for (const auto& icon : icons) {
        widths.push_back(icon.width);
        EXPECT_EQ(icon.height, icon.width);
        // icons still holds the read that ended the last wait, with green as the small icon: width
        // 16 must be green and width 32 blue.
        EXPECT_EQ(icon.centre, QColor(icon.width < 32 ? Qt::green : Qt::blue).rgba()) << icon.width;
    }
    // The big icon offers eight sizes, but just 16 and 32 may reach the property, smallest first.
    EXPECT_EQ(widths, (std::vector<int>{16, 32}));
    EXPECT_EQ(WindowIcons::GetIcon(&window, false).cacheKey(), green.cacheKey());
    // Qt's own icon still draws at every size.
    EXPECT_EQ(window.windowIcon().pixmap(QSize(256, 256)).size(), QSize(256, 256));
}

TEST(WindowIcons, NoWindowIsHarmless) {
    EXPECT_TRUE(WindowIcons::SetIcon(nullptr, Solid(Qt::red, {16}), true).isNull());
    EXPECT_TRUE(WindowIcons::GetIcon(nullptr, false).isNull());
}

}  // namespace
}  // namespace vemora
