// SPDX-License-Identifier: MIT
#pragma once
// Equal-width images cut from a horizontal bitmap strip, with every pixel of
// the mask colour made transparent.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "platform/core/Types.h"

namespace vemora {

class CImageList {
public:
    // From the bitmap resource nBitmapID; images cx wide and as high as the strip.
    BOOL Create(int nBitmapID, int cx, int nGrow, COLORREF crMask);
    BOOL Create(const QImage& strip, int cx, COLORREF crMask);
    void DeleteImageList();

    BOOL IsCreated() const { return m_bCreated; }
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // The image, or a null one out of range.
    QImage GetImage(int nImage) const;
    // A new icon of that image; null out of range.
    QIcon ExtractIcon(int nImage) const;

private:
    std::vector<QImage> m_images;
    BOOL m_bCreated = FALSE;
};

}  // namespace vemora
