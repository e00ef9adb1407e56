// SPDX-License-Identifier: MIT
#pragma once
// A window icon that draws at every size of the icon it wraps but names only a
// few sizes as its own. On X the window icon property carries each size an icon
// names, all of it sent again whenever the icon changes; a desktop takes only the
// title bar's small size and the task switcher's large one from it (bigger ones
// come from the installed icon theme), so only those are named.

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QSize>

namespace vemora {

class CWindowIconEngine final : public QIconEngine {
public:
    CWindowIconEngine(QIcon icon, QList<QSize> namedSizes);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    bool isNull() override { return m_icon.isNull(); }

private:
    QIcon m_icon;
    QList<QSize> m_namedSizes;
};

}  // namespace vemora
