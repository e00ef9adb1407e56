// SPDX-License-Identifier: MIT
#include "platform/qt/WindowIconEngine.h"

#include <QPixmap>
#include <cmath>
#include <utility>

namespace vemora {

// Stands between Qt and a wrapped icon: requests to draw, size or make a picture go on to that
// icon, while the question of which sizes exist is answered from the separate list given here. Qt
// can therefore still get a picture at a size the list leaves out.
CWindowIconEngine::CWindowIconEngine(QIcon icon, QList<QSize> namedSizes)
    : m_icon(std::move(icon)), m_namedSizes(std::move(namedSizes)) {}

void CWindowIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State state) {
    m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize CWindowIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return m_icon.actualSize(size, mode, state);
}

QPixmap CWindowIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return m_icon.pixmap(size, mode, state);
}

QPixmap CWindowIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                                        qreal scale) {
    if (scale <= 1.0) {
        return m_icon.pixmap(size, 1.0, mode, state);
    }
    // QIcon takes the size before scaling and multiplies it by the ratio itself, so the requested
    // pixels are divided first: 32 by 32 at scale 2.0 becomes 16 by 16 at ratio 2.0.
    const QSize logical(static_cast<int>(std::lround(size.width() / scale)),
                        static_cast<int>(std::lround(size.height() / scale)));
    return m_icon.pixmap(logical, scale, mode, state);
}

QList<QSize> CWindowIconEngine::availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) {
    return m_namedSizes;
}

QString CWindowIconEngine::key() const {
    return QStringLiteral("vemoraWindowIcon");
}

QIconEngine* CWindowIconEngine::clone() const {
    return new CWindowIconEngine(m_icon, m_namedSizes);  // the QIcon that asked owns it
}

}  // namespace vemora
