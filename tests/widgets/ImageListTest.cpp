// SPDX-License-Identifier: MIT
#include "widgets/ImageList.h"

#include <gtest/gtest.h>

#include "res/resource.h"

namespace vemora {
namespace {

// Cuts picture strips into an image list and checks the pieces: their size, their number, and
// which pixels the mask colour turned transparent. One strip is painted in memory and one comes
// from the resources. Each test builds its own list, so nothing carries over between them. Create
// and the picture count are asserted first where pictures are read afterwards, so a failed build
// ends the test there.
TEST(ImageList, CutsTheStripAndClearsTheMaskColour) {
    QImage strip(9, 2, QImage::Format_RGB32);
    strip.fill(qRgb(0, 128, 128));
    strip.setPixel(0, 0, qRgb(0, 0, 0));
    // With pictures 3 wide, strip column 4 falls in picture 1 at column 4 - 3 = 1, where its alpha
    // is read below.
    strip.setPixel(4, 1, qRgb(0, 0, 0));
    strip.setPixel(5, 0, qRgb(1, 0, 0));  // near the mask colour, but not it
    CImageList list;
    ASSERT_TRUE(list.Create(strip, 3, RGB(0, 0, 0)));
    ASSERT_EQ(list.GetImageCount(), 3);
    EXPECT_EQ(list.GetImage(0).size(), QSize(3, 2));
    EXPECT_EQ(qAlpha(list.GetImage(0).pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(list.GetImage(1).pixel(1, 1)), 0);
    // qRgb has alpha 255, so equality also shows that this pixel stayed opaque.
    EXPECT_EQ(list.GetImage(1).pixel(2, 0), qRgb(1, 0, 0));
    EXPECT_EQ(list.GetImage(2).pixel(0, 0), qRgb(0, 128, 128));
    // Valid indexes are 0 to 2; past either end the answer is a null picture or icon.
    EXPECT_TRUE(list.GetImage(3).isNull());
    EXPECT_TRUE(list.ExtractIcon(-1).isNull());
    EXPECT_FALSE(list.ExtractIcon(2).isNull());
}

TEST(ImageList, TheFrameStripGivesFourFramesWithTransparentOutlines) {
    CImageList list;
    ASSERT_TRUE(list.Create(IDB_ICON_FRAMES, 16, 1, RGB(0, 0, 0)));
    ASSERT_EQ(list.GetImageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const QImage frame = list.GetImage(i);
        EXPECT_EQ(frame.size(), QSize(16, 18));
        EXPECT_EQ(frame.pixel(15, 0), qRgb(0, 128, 128)) << "teal ground stays";
        EXPECT_EQ(qAlpha(frame.pixel(0, 1)), 0) << "black outline is the mask";
    }
    EXPECT_NE(list.GetImage(0), list.GetImage(1)) << "the signal moves";
}

TEST(ImageList, CannotBeBuiltFromNothing) {
    CImageList list;
    EXPECT_FALSE(list.Create(9999, 16, 1, RGB(0, 0, 0)));
    EXPECT_FALSE(list.IsCreated());
    // A strip 8 wide holds no whole picture of 16, so Create refuses it.
    EXPECT_FALSE(list.Create(QImage(8, 4, QImage::Format_RGB32), 16, RGB(0, 0, 0)));
    EXPECT_EQ(list.GetImageCount(), 0);
}

}  // namespace
}  // namespace vemora
