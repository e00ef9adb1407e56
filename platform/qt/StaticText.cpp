// SPDX-License-Identifier: MIT
#include "platform/qt/StaticText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace vemora {

namespace {

constexpr int kUnbounded = 2000;  // as a plain label bounds its text
// Texts kept laid out. A stream of readings shows few values (a body temperature in
// tenths, a pulse rate) again and again; laying one out cost more than drawing it.
constexpr std::size_t kLaidOutTexts = 64;

}  // namespace

int CStaticText::TextFlags() const {
    // A plain label expands tabs, drawing and measuring.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) |
                Qt::TextExpandTabs;
    if (wordWrap()) {
        flags |= Qt::TextWordWrap;
    }
    return flags;
}

QRect CStaticText::TextRect(QRect contents) const {
    const int m = margin();
    return contents.adjusted(m, m, -m, -m);
}

QSize CStaticText::SizeForWidth(int width) const {
    // As a plain label measures itself: the text at the width given, or for a wrapped
    // text with none given, at about eighty characters and narrower while it stays short.
    if (minimumWidth() > 0) {
        width = std::max(width, minimumWidth());
    }
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    const int hExtra = 2 * margin() + margins.left() + margins.right();
    const int vExtra = 2 * margin() + margins.top() + margins.bottom();
    // Centring only rounds; the size is the same without it.
    const int flags = TextFlags() & ~static_cast<int>(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = width < 0 && wordWrap();
    if (tryWidth) {
        width = std::min(metrics.averageCharWidth() * 80, maximumWidth());
    } else if (width < 0) {
        width = kUnbounded;
    }
    width -= hExtra;
    QRect bounds = metrics.boundingRect(0, 0, width, kUnbounded, flags, text());
    if (tryWidth && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2) {
        bounds = metrics.boundingRect(0, 0, width / 2, kUnbounded, flags, text());
    }
    if (tryWidth && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4) {
        bounds = metrics.boundingRect(0, 0, width / 4, kUnbounded, flags, text());
    }
    return QSize(bounds.width() + hExtra, bounds.height() + vExtra).expandedTo(minimumSize());
}

// An empty text is cheap to lay out, and a label that never had one measures itself
// in its own way: the label's own answers stand.
QSize CStaticText::sizeHint() const {
    return text().isEmpty() ? QLabel::sizeHint() : SizeForWidth(-1);
}

QSize CStaticText::minimumSizeHint() const {
    if (text().isEmpty()) {
        return QLabel::minimumSizeHint();
    }
    // One line's height at most, and the widest word's width.
    const QSize hint = SizeForWidth(-1);
    return {SizeForWidth(0).width(),
            std::min(hint.height(), SizeForWidth(QWIDGETSIZE_MAX).height())};
}

int CStaticText::heightForWidth(int width) const {
    return text().isEmpty() ? QLabel::heightForWidth(width) : SizeForWidth(width).height();
}

const CStaticText::SLaidOut* CStaticText::LaidOut(const QRect& rect) {
    const QString& shown = text();
    // As the style draws a label's enabled text at the top left; another alignment,
    // a second line or a tab is left to it.
    if (!isEnabled() || shown.isEmpty() ||
        (TextFlags() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify |
                        Qt::AlignVertical_Mask)) != (Qt::AlignLeft | Qt::AlignTop) ||
        shown.contains(QChar::LineFeed) || shown.contains(QChar::LineSeparator) ||
        shown.contains(QChar::ParagraphSeparator) || shown.contains(QChar::Tabulation)) {
        return nullptr;
    }
    auto found = std::find_if(m_laidOut.begin(), m_laidOut.end(),
                              [&](const SLaidOut& t) { return t.text == shown; });
    if (found == m_laidOut.end()) {
        if (m_laidOut.size() == kLaidOutTexts) {
            m_laidOut.pop_back();
        }
        QStaticText laidOut(shown);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), font());
        // Every pixel the text may cover, from its top left: the laid-out box and the
        // glyphs' own reach, a pixel more for the edges' shading.
        const QFontMetricsF metrics(font());
        const QRect inked = QRectF(QPointF(0, 0), laidOut.size())
                                .united(metrics.boundingRect(shown).translated(0, metrics.ascent()))
                                .toAlignedRect()
                                .adjusted(-1, -1, 1, 1);
        m_laidOut.insert(m_laidOut.begin(), SLaidOut{shown, std::move(laidOut), inked});
        found = m_laidOut.begin();
    } else if (found != m_laidOut.begin()) {
        std::rotate(m_laidOut.begin(), found, found + 1);
        found = m_laidOut.begin();
    }
    const QSizeF size = found->laidOut.size();
    if (size.width() > rect.width() || size.height() > rect.height()) {
        return nullptr;  // it would wrap or be clipped
    }
    return &*found;
}

void CStaticText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_laidOut.clear();
    }
    QLabel::changeEvent(event);
}

void CStaticText::paintEvent(QPaintEvent* event) {
    const QRect rect = TextRect(contentsRect());
    const SLaidOut* laidOut = LaidOut(rect);
    // A line beneath another (the result band) is often painted only where its text
    // is not; its background is already filled.
    if (laidOut != nullptr && frameWidth() == 0 &&
        !event->region().intersects(laidOut->inked.translated(rect.topLeft()))) {
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    if (laidOut != nullptr) {
        const QPen saved = painter.pen();
        painter.setPen(QPen(option.palette.brush(foregroundRole()), saved.widthF()));
        painter.drawStaticText(rect.topLeft(), laidOut->laidOut);
        painter.setPen(saved);
        return;
    }
    style()->drawItemText(&painter, rect, TextFlags(), option.palette, isEnabled(), text(),
                          foregroundRole());
}

}  // namespace vemora
