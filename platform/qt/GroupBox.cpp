// SPDX-License-Identifier: MIT
#include "platform/qt/GroupBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cmath>

namespace vemora {

CGroupBox::SLook CGroupBox::Look() const {
    return {size(),
            title(),
            font(),
            palette().cacheKey(),
            isCheckable(),
            isChecked(),
            isFlat(),
            isEnabled(),
            isActiveWindow(),
            hasFocus(),
            underMouse(),
            layoutDirection(),
            devicePixelRatioF(),
            style()};
}

void CGroupBox::paintEvent(QPaintEvent* event) {
    const SLook look = Look();
    if (look == m_look && !m_drawn.isNull() && m_inner.contains(event->region().boundingRect())) {
        QPainter painter(this);
        for (const QRect& part : event->region()) {
            painter.drawImage(part, m_drawn,
                              QRectF(QPointF(part.topLeft()) * look.pixelRatio,
                                     QSizeF(part.size()) * look.pixelRatio));
        }
        return;
    }
    QGroupBox::paintEvent(event);
    if (look == m_look && !m_drawn.isNull()) {
        return;
    }
    // Drawn as QGroupBox::paintEvent draws, into a clear image.
    m_look = look;
    m_drawn =
        QImage((QSizeF(look.size) * look.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_drawn.setDevicePixelRatio(look.pixelRatio);
    m_drawn.fill(Qt::transparent);
    QPainter painter(&m_drawn);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setBackground(palette().brush(backgroundRole()));
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    painter.end();
    m_inner = Inner(m_drawn, contentsRect(), look.pixelRatio);
}

QRect CGroupBox::Inner(const QImage& drawn, const QRect& contents, qreal ratio) {
    // In device pixels, rounded outwards.
    QRect inner(QPoint(static_cast<int>(std::floor(contents.left() * ratio)),
                       static_cast<int>(std::floor(contents.top() * ratio))),
                QPoint(static_cast<int>(std::ceil((contents.right() + 1) * ratio)) - 1,
                       static_cast<int>(std::ceil((contents.bottom() + 1) * ratio)) - 1));
    inner &= drawn.rect();
    if (inner.isEmpty()) {
        return {};
    }
    const QRgb middle = drawn.pixel(inner.center());
    const auto uniform = [&](int left, int top, int right, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            if (!std::all_of(line + left, line + right + 1, [&](QRgb p) { return p == middle; })) {
                return false;
            }
        }
        return true;
    };
    // The edges move in past the frame's own drawing: each edge line of another colour
    // moves in by one, until all four are of the middle's.
    const auto lineOf = [&](int edge) {
        switch (edge) {
            case 0:
                return QRect(inner.left(), inner.top(), inner.width(), 1);
            case 1:
                return QRect(inner.left(), inner.bottom(), inner.width(), 1);
            case 2:
                return QRect(inner.left(), inner.top(), 1, inner.height());
            default:
                return QRect(inner.right(), inner.top(), 1, inner.height());
        }
    };
    for (bool moved = true; moved && !inner.isEmpty();) {
        moved = false;
        for (int edge = 0; edge < 4 && !inner.isEmpty(); ++edge) {
            const QRect line = lineOf(edge);
            if (!uniform(line.left(), line.top(), line.right(), line.bottom())) {
                inner.adjust(edge == 2 ? 1 : 0, edge == 0 ? 1 : 0, edge == 3 ? -1 : 0,
                             edge == 1 ? -1 : 0);
                moved = true;
            }
        }
    }
    if (inner.isEmpty() || !uniform(inner.left(), inner.top(), inner.right(), inner.bottom())) {
        return {};
    }
    // Back in the box's coordinates, rounded inwards.
    return {QPoint(static_cast<int>(std::ceil(inner.left() / ratio)),
                   static_cast<int>(std::ceil(inner.top() / ratio))),
            QPoint(static_cast<int>(std::floor((inner.right() + 1) / ratio)) - 1,
                   static_cast<int>(std::floor((inner.bottom() + 1) / ratio)) - 1)};
}

}  // namespace vemora
