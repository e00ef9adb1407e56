// SPDX-License-Identifier: MIT
#include "res/Resources.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QSet>

#include "res/resource.h"

namespace vemora {
namespace {

// A set bit of a cursor bitmap: black in the bitmap, opaque in the mask.
bool IsSet(const QImage& image, int x, int y) {
    // qGray weighs red, green and blue and ignores alpha: black gives 0, white 255.
    return qGray(image.pixel(x, y)) == 0;
}

// Keeps the order in which the icon reports its sizes, so the expected lists check order as well
// as content.
QList<int> Widths(const QIcon& icon) {
    QList<int> widths;
    for (const QSize& size : icon.availableSizes()) {
        widths << size.width();
    }
    return widths;
}

TEST(Resources, IconsComeInTheSizesADesktopAsksFor) {
    EXPECT_EQ(Widths(res::LoadIcon(IDI_APPICON)), (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    EXPECT_EQ(Widths(res::LoadIcon(IDI_PORT_CLOSED)), (QList<int>{16, 32}));
    EXPECT_EQ(Widths(res::LoadIcon(IDI_PORT_OPEN)), (QList<int>{16, 32}));
    // The open lamp is red, the closed one is not.
    const QImage open = res::LoadIcon(IDI_PORT_OPEN).pixmap(32, 32).toImage();
    const QImage closed = res::LoadIcon(IDI_PORT_CLOSED).pixmap(32, 32).toImage();
    // The centre pixel is compared with limits, 150 and 100, so the exact shade of the lamps may
    // change while red stays apart from not red.
    EXPECT_GT(qRed(open.pixel(16, 16)), 150);
    EXPECT_LT(qRed(closed.pixel(16, 16)), 100);
    EXPECT_EQ(closed.pixel(16, 5), qRgb(255, 255, 255)) << "the white ring";
}

TEST(Resources, TheFrameStripUsesOnlyTheSixteenColours) {
    const QImage strip = res::LoadBitmap(IDB_ICON_FRAMES).toImage();
    ASSERT_EQ(strip.size(), QSize(64, 18));
    const QSet<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    QSet<QRgb> used;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            // qRgb builds palette entries with alpha 0xFF. Forcing the same alpha here makes the
            // comparison one of colour alone.
            used.insert(strip.pixel(x, y) | 0xFF000000u);
        }
    }
    // Contains, given a set, is a subset test: the strip may leave palette colours out but may not
    // add one.
    EXPECT_TRUE(palette.contains(used));
    EXPECT_TRUE(used.contains(qRgb(255, 0, 0)) && used.contains(qRgb(0, 255, 0)));
}

TEST(Resources, TheLogoIsOpaqueColour) {
    const QPixmap logo = res::LoadBitmap(IDB_LOGO);
    EXPECT_EQ(logo.size(), QSize(104, 97));
    EXPECT_FALSE(logo.hasAlphaChannel());
}

TEST(Resources, TheLinkCursorIsATwoColourHandWithItsHotSpotAtTheFingerTip) {
    const QCursor cursor = res::LoadCursor(IDC_CURSOR_LINK);
    // Only a bitmap cursor has a mask and bitmap to read, so the test stops here for another
    // shape.
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(1, 11));
    const QImage mask = cursor.mask().toImage();
    const QImage bits = cursor.bitmap().toImage();
    ASSERT_EQ(mask.size(), QSize(32, 32));
    // The tip is an opaque black pixel with nothing to its left.
    EXPECT_TRUE(IsSet(mask, 1, 11));
    EXPECT_TRUE(IsSet(bits, 1, 11));
    EXPECT_FALSE(IsSet(mask, 0, 11));
    // Inside the finger is white.
    EXPECT_TRUE(IsSet(mask, 5, 11));
    // A set mask bit with a clear bitmap bit draws white; both clear would be transparent.
    EXPECT_FALSE(IsSet(bits, 5, 11));
}

TEST(Resources, UnknownIdsGiveNullObjects) {
    EXPECT_TRUE(res::LoadIcon(9999).isNull());
    // IDI_APPICON is a valid icon id, so this shows that an id of one kind is not found as
    // another.
    EXPECT_TRUE(res::LoadBitmap(IDI_APPICON).isNull());
    // QCursor has no null state to ask for, so a failed load is recognised by its shape.
    EXPECT_NE(res::LoadCursor(9999).shape(), Qt::BitmapCursor);
    EXPECT_TRUE(res::LoadString(9999).isEmpty());
    EXPECT_EQ(res::LoadString(IDS_ABOUTBOX), QString::fromUtf8("关于VemoraAbout Vemora"));
}

}  // namespace
}  // namespace vemora
