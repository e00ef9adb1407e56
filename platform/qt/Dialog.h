// SPDX-License-Identifier: MIT
#pragma once
// A dialog built from a template: controls created at their dialog-unit
// positions with the template's font, template order as tab order, the default
// push button, and the modal run with OK / cancel ends.
//
// PUBLIC CONTRACT (dialog/ derives its windows from it).

#include <QDialog>
#include <QFont>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/TickThread.h"
#include "platform/core/Types.h"
#include "platform/qt/Brush.h"
#include "platform/qt/ControlIds.h"
#include "platform/qt/DeviceContext.h"
#include "platform/qt/DialogTemplate.h"
#include "platform/qt/Menu.h"

class QMenu;

namespace vemora {

class CDataExchange;

// Window menu commands (the platform's own entries).
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

// What kind of control a colour handler is asked about.
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_STATIC = 6;

class CDialog : public QDialog {
    Q_OBJECT
public:
    CDialog(const DialogTemplate& dialogTemplate, QWidget* pParent);
    ~CDialog() override;

    // Creates the window (controls, OnInitDialog), runs a modal loop, returns IDOK / IDCANCEL (-1
    // when it cannot be created).
    int DoModal();
    // Creates the window without a modal loop (controls, OnInitDialog, colours); FALSE when it
    // cannot.
    BOOL Create();
    // Ends the modal loop with that code; the window is destroyed once the loop returns.
    void EndDialog(int nResult);
    // Hides the window and runs OnDestroy (once).
    void DestroyWindow();
    bool IsCreated() const { return m_bCreated; }
    bool IsDestroyed() const { return m_bDestroyed; }

    // The control with that id, or null.
    QWidget* GetDlgItem(int id) const;
    // The id of a control of this dialog (IDC_STATIC for unnamed ones, 0 for others).
    static int GetDlgCtrlID(const QWidget* pWnd);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // A repeating timer delivering OnTimer(nIDEvent) about every nElapse ms; same id restarts it.
    UINT SetTimer(UINT nIDEvent, UINT nElapse);
    // The same timer, each tick calling `tick` on a thread of its own instead of OnTimer,
    // so that the window thread sleeps through it (see CTickThread); an empty `tick`, or
    // no thread to be had, gives the plain timer. The thread may outlive the derived
    // class's members: `tick` owns what it uses.
    UINT SetTimer(UINT nIDEvent, UINT nElapse, std::function<void()> tick);
    BOOL KillTimer(UINT nIDEvent);
    bool HasTimer(UINT nIDEvent) const { return m_timers.contains(nIDEvent); }

    // The window menu's appended part (bRevert is accepted for the familiar call shape).
    CMenu* GetSystemMenu(BOOL bRevert);
    // Builds the window menu (platform entries, separator, appended items); the caller owns it.
    std::unique_ptr<QMenu> BuildSystemMenu();
    // Runs a window-menu command as if chosen from the menu.
    void SendSysCommand(UINT nID, LPARAM lParam = 0) { OnSysCommand(nID, lParam); }

    BOOL IsIconic() const { return isMinimized() ? TRUE : FALSE; }
    // Asks OnCtlColor again for every control and applies the answers.
    void RefreshControlColors();
    // The template font's base units in pixels (average character width, character height).
    QSize DialogBaseUnits() const { return m_baseUnits; }
    const QFont& DialogFont() const { return m_font; }
    const DialogTemplate& Template() const { return m_template; }

protected:
    // Base set-up: adds the template's list items in order, then UpdateData(FALSE); returns TRUE.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // OK: UpdateData(TRUE), then ends with IDOK. Cancel (Esc, close box): ends with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    // Runs after the window is destroyed (WM_DESTROY).
    virtual void OnDestroy() {}
    virtual void OnTimer(UINT /*nIDEvent*/) {}
    // Colours of one control: base gives the application's dialog colours to
    // dialog-coloured controls. Returns the background brush or null (platform default).
    virtual HBRUSH OnCtlColor(CDC* pDC, QWidget* pWnd, UINT nCtlColor);
    // Window menu commands; the base carries out the platform's own.
    virtual void OnSysCommand(UINT nID, LPARAM lParam);

    // Dialog-unit conversion with the template font's base units.
    QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;

    void accept() override;
    void reject() override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    // The caption and the controls' texts in the interface's language.
    void TranslateTemplate();
    void ApplyColors(QWidget* pWnd, UINT nCtlColor);
    void OpenSystemMenuAt(const QPoint& globalPos);

    DialogTemplate m_template;
    QFont m_font;
    QSize m_baseUnits;
    std::vector<std::pair<int, QWidget*>> m_controls;  // template order; parent-owned widgets
    struct STimer {
        int qtId = 0;                         // a timer of the window thread's, or
        std::unique_ptr<CTickThread> thread;  // one ticking elsewhere
    };
    void KillTimers();

    std::map<UINT, STimer> m_timers;  // by our id
    CMenu m_systemMenu;
    CBrush m_dialogBrush;
    bool m_bCreated = false;
    bool m_bDestroyed = false;
    bool m_bInSystemMenu = false;
};

}  // namespace vemora
