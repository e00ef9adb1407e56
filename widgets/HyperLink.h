// SPDX-License-Identifier: MIT
#pragma once
// Turns a dialog's existing text label into a link: link colours and an
// underlined font, sized to its caption, a hand cursor and the target as
// tooltip, a hover colour while the pointer is over it (holding the mouse grab
// until it leaves), and a click that opens the target, with a browser fallback
// and the operator told why a launch failed.

#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "platform/core/Types.h"
#include "platform/qt/ControlFactory.h"
#include "widgets/LinkLauncher.h"

namespace vemora {

class CDataExchange;

class CHyperLink : public QObject {
    Q_OBJECT
public:
    // The dynamic property that holds a label's static-control style bits.
    static constexpr const char* kStyleProperty = CControlFactory::kStyleProperty;

    CHyperLink();
    explicit CHyperLink(std::unique_ptr<ILinkLauncher> launcher);
    ~CHyperLink() override;
    CHyperLink(const CHyperLink&) = delete;
    CHyperLink& operator=(const CHyperLink&) = delete;

    // Attaches to a dialog's label (once); runs PreSubclassWindow.
    BOOL SubclassWindow(QLabel* label);
    QLabel* GetSafeHwnd() const { return m_wnd.data(); }

    // Usable before the attach: they then only store their value.
    void SetTarget(const QString& strTarget);
    void SetUnderlined(BOOL bUnderlined);
    // A null cursor takes the desktop's pointing hand.
    void SetHandCursor(std::optional<QCursor> hCursor);
    void SetLauncher(std::unique_ptr<ILinkLauncher> launcher);

    QString GetTarget() const { return m_strTarget; }
    BOOL IsFollowed() const { return m_bFollowed; }
    BOOL IsPointerOver() const { return m_bPointerOver; }
    BOOL IsUnderlined() const { return m_bUnderlined; }
    std::optional<QCursor> GetHandCursor() const { return m_hHandCursor; }
    // The caption colour for the present state.
    COLORREF CtlColor() const;

    // Opens a target as a click does: the desktop's opener, then the HTML handler as
    // the fallback. A launch code: greater than 32 on success.
    static int OpenWith(ILinkLauncher& launcher, const QString& target);
    // The operator's text for a launch code, after "Unable to open hyperlink:\n\n".
    static QString OpenErrorText(int nError);

    // The label's static style bits; without the style property, SS_CENTER or
    // SS_RIGHT as its alignment says.
    static DWORD GetStyle(const QLabel* label);

    // Reacts as the platform's messages would; public so tests can drive them.
    void OnMouseMove(const QPoint& point);
    void OnLinkClicked();

protected:
    virtual void PreSubclassWindow();
    void FitToText();
    void LoadDefaultHandCursor();
    int OpenTarget(const QString& target);
    void ShowOpenError(int nError);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyFont();
    void LeaveHover();
    void Paint();

    COLORREF m_crNormal = RGB(0, 0, 238);
    COLORREF m_crFollowed = RGB(85, 26, 139);
    COLORREF m_crHover;
    BOOL m_bPointerOver = FALSE;
    BOOL m_bFollowed = FALSE;
    BOOL m_bUnderlined = TRUE;
    BOOL m_bLaunching = FALSE;
    QString m_strTarget;
    std::optional<QFont> m_fontLink;
    std::optional<QCursor> m_hHandCursor;
    QPointer<QLabel> m_wnd;
    std::unique_ptr<ILinkLauncher> m_launcher;
};

// Attaches the dialog's control with that id to the link on the first exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CHyperLink& rControl);

}  // namespace vemora
