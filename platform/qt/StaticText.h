// SPDX-License-Identifier: MIT
#pragma once
// A text static that draws its plain text itself. Qt 6 gives any label that takes
// focus (a template's tab stop) a rich-text control, which builds and lays out a whole
// text document at every new text; a reading stream changes the text every frame.
// This draws and measures the text as a plain label does, with the same font,
// palette, alignment, word wrap and margins, and stays a QLabel for everything else.
// Template statics have no frame, so the indent a frame brings is left out.

#include <QLabel>
#include <QStaticText>
#include <QString>
#include <vector>

namespace vemora {

class CStaticText final : public QLabel {
public:
    explicit CStaticText(QWidget* parent) : QLabel(parent) {}

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int TextFlags() const;
    // The rectangle the text is laid out in, inside the margin.
    QRect TextRect(QRect contents) const;
    // The label's size for its text laid out in `width` pixels; negative: its own choice.
    QSize SizeForWidth(int width) const;
    // The texts shown last, newest first, each laid out once in the label's font.
    // The text is kept beside: QStaticText gives out only a copy of it.
    struct SLaidOut {
        QString text;
        QStaticText laidOut;
        QRect inked;  // what drawing it may cover, from the text's top left
    };
    // The text laid out, when it is one line that fits `rect` at its top left; null when
    // the style draws it (a disabled label, other alignments, a text that wraps or has
    // a tab).
    const SLaidOut* LaidOut(const QRect& rect);
    std::vector<SLaidOut> m_laidOut;
};

}  // namespace vemora
