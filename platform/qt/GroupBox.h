// SPDX-License-Identifier: MIT
#pragma once
// A group box that keeps its drawing. A template's group box lies above the controls
// inside it, so each change of one of them paints the box again over it, and the
// style lays out the title and fetches its frame picture every time. The box draws
// itself once into a clear image and, for a paint wholly inside its frame where that
// image is of one colour (nothing, or the style's shading), puts that part of the
// image down instead: blended as the style's own drawing is, pixel for pixel. Any
// other paint (the frame, the title, where layers meet and rounding may differ), and
// the first after a change of what the drawing depends on, goes to the style.

#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QStyle;

namespace vemora {

class CGroupBox final : public QGroupBox {
public:
    CGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the box's drawing depends on.
    struct SLook {
        QSize size;
        QString title;
        QFont font;
        qint64 palette = 0;
        bool checkable = false;
        bool checked = false;
        bool flat = false;
        bool enabled = false;
        bool active = false;
        bool focus = false;
        bool hovered = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qreal pixelRatio = 0;
        const QStyle* style = nullptr;
        bool operator==(const SLook&) const = default;
    };
    SLook Look() const;
    // The part of `contents` where `drawn` is one colour: a paint wholly there can put
    // the image down. Empty when there is none.
    static QRect Inner(const QImage& drawn, const QRect& contents, qreal ratio);

    SLook m_look;
    QImage m_drawn;  // empty until drawn for m_look
    QRect m_inner;
};

}  // namespace vemora
