// SPDX-License-Identifier: MIT
#pragma once
// The receive pipeline's window operations carried out on the main window's real
// controls. The receive area's text and the display texts are kept here as strings
// (the truth the pipeline works on) and reach their widgets when the window is next
// painted, at the screen's pace, so a fast stream touches no widget per byte or per
// reading that the next paint would make useless.

#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialog/PaintPacer.h"
#include "measure/RxWindow.h"

class QCheckBox;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vemora {

class CDialog;

class CRxAreaView final : public IRxWindow {
public:
    // The line limit the pipeline's auto-clear rules compare with.
    static constexpr int kLineLimit = kRxLineLimit;

    explicit CRxAreaView(CDialog& dialog);
    ~CRxAreaView();
    CRxAreaView(const CRxAreaView&) = delete;
    CRxAreaView& operator=(const CRxAreaView&) = delete;

    // Once the controls exist (first data exchange).
    void Bind(QPlainTextEdit* area, QCheckBox* autoClear, QPushButton* pause);

    int GetRxAutoClearCheck() override;
    int GetRxAreaLineCount() override;
    int GetRxAreaTextLength() override { return static_cast<int>(m_text.size()); }
    void SetRxAreaSel(int start, int end, BOOL bNoScroll) override;
    void ReplaceRxAreaSel(std::string_view text, BOOL bCanUndo) override;
    void UpdateRxArea(const std::string& strRxText) override;
    void SetRxPauseCaption(std::string_view caption) override;
    void SetDisplayText(EDisplaySlot slot, std::string_view text) override;
    DWORD GetTickCount() override;

    // The window's own writes to a display control, in the same order as the decoder's.
    void SetDisplayText(int id, std::string_view text);
    // The control that shows a slot the decoder writes.
    static int ControlOf(EDisplaySlot slot);

    // The receive area's text as the pipeline left it.
    const std::string& Text() const { return m_text; }
    // Pushes what is pending to the widgets now.
    void Flush();
    // Pushes only the display texts now (the receive area waits for the screen's pace).
    void FlushDisplayTexts();
    // A hand-over is through: the labels take its texts just before the next paint,
    // asked for now (the pacer lets it through at once after a quiet frame, else at the
    // frame's end). A window that is not shown gets them from the flush timer.
    void HandedOver();
    // Lines the real receive area shows (after a flush), wrapped lines counted; 1 when empty.
    int WidgetLineCount();
    bool HasPending() const { return m_bAreaDirty || !m_pendingTexts.empty(); }

private:
    void Schedule();
    int ModelLineCount() const;
    // The area's width in characters. The character's width is measured again only
    // after a font or style change: the pipeline asks for the line count twice per byte.
    int WidthChars() const;

    CDialog& m_dialog;
    QPlainTextEdit* m_area = nullptr;
    QCheckBox* m_autoClear = nullptr;
    QPushButton* m_pause = nullptr;
    mutable int m_charWidth = 0;           // of the digit 0 in the area's font; 0: to be measured
    std::unique_ptr<QObject> m_fontWatch;  // clears m_charWidth
    std::string m_text;
    std::size_t m_selStart = 0;
    std::size_t m_selEnd = 0;
    bool m_bAreaDirty = false;
    // In the order of the last write to each control, so the flush keeps the
    // notifications' order. Kept as the pipeline wrote them: only what a paint shows
    // is converted.
    std::vector<std::pair<int, std::string>> m_pendingTexts;
    bool m_bPaintAsked = false;  // since the last flush
    QTimer m_flushTimer;
    CPaintPacer m_pacer;
    // The measurement code's texts and the language they are shown in: each piece
    // with a translation and what it becomes (none in the source language).
    std::vector<std::pair<QString, QString>> m_shownPieces;
    QString Shown(QString text) const;
};

}  // namespace vemora
