// SPDX-License-Identifier: MIT
#include "widgets/ImageList.h"

#include "res/Resources.h"

namespace vemora {

// Cuts a bitmap strip into images of equal width and makes the mask colour transparent. The
// resource overload loads the bitmap and hands it to the strip overload, which replaces the whole
// list; GetImage and ExtractIcon then read from it by index.
BOOL CImageList::Create(int nBitmapID, int cx, int /*nGrow: the list never grows*/,
                        COLORREF crMask) {
    return Create(res::LoadBitmap(nBitmapID).toImage(), cx, crMask);
}

BOOL CImageList::Create(const QImage& strip, int cx, COLORREF crMask) {
    // Emptied before the checks, so a failed call leaves an empty list, not the old one.
    DeleteImageList();
    if (strip.isNull() || cx <= 0 || strip.width() < cx) {
        return FALSE;
    }
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = qRgb(static_cast<int>(GetRValue(crMask)), static_cast<int>(GetGValue(crMask)),
                           static_cast<int>(GetBValue(crMask)));
    // A partial image at the end is dropped: width 50 with cx 16 gives three images.
    for (int x0 = 0; x0 + cx <= argb.width(); x0 += cx) {
        QImage image = argb.copy(x0, 0, cx, argb.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < cx; ++x) {
                // Alpha is forced opaque for the comparison, so colour alone decides.
                if ((line[x] | 0xFF000000u) == mask) {
                    line[x] = qRgba(0, 0, 0, 0);
                }
            }
        }
        m_images.push_back(std::move(image));
    }
    m_bCreated = TRUE;
    return TRUE;
}

void CImageList::DeleteImageList() {
    m_images.clear();
    m_bCreated = FALSE;
}

QImage CImageList::GetImage(int nImage) const {
    // A bad index gives a null image, which ExtractIcon turns into a null icon.
    if (nImage < 0 || nImage >= GetImageCount()) {
        return {};
    }
    return m_images[static_cast<size_t>(nImage)];
}

QIcon CImageList::ExtractIcon(int nImage) const {
    const QImage image = GetImage(nImage);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace vemora
