// SPDX-License-Identifier: MIT
#pragma once
// The application object's platform side: the application title, the main
// window pointer, and the one road every message box of the program takes (so
// tests can answer boxes without a person). Exactly one exists at a time: the
// program's CVemoraApp, or a test's own instance.
//
// PUBLIC CONTRACT (widgets/ and dialog/ code against it).

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/core/Types.h"
#include "platform/qt/ControlIds.h"

namespace vemora {

// Message box types (only what the program uses).
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONMASK = 0x00F0;

enum class BoxIcon { Exclamation, Error };

struct MessageBoxRequest {
    QString caption;
    QString text;
    BoxIcon icon;
    QWidget* parent;  // may be null
    // Shown and left open without waiting for the click (the default presenter keeps
    // one such box per parent: a newer one replaces it).
    bool modeless = false;
};

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return FALSE; }

    // The executable's file name without directory and extension.
    QString AppTitle() const;
    void SetAppTitle(const QString& title);

    // Shows a box with one OK button, modal unless the request says modeless; returns
    // IDOK. Tests may replace the presenter (it then answers instead of a person); by
    // default a QMessageBox.
    int ShowMessageBox(const MessageBoxRequest& request);
    void SetMessageBoxPresenter(std::function<int(const MessageBoxRequest&)> presenter);
    // Closes the default presenter's modeless box of parent, if one is open (a report whose
    // cause has gone).
    static void CloseModelessBoxes(QWidget* parent);

    // Pictures by resource id for the controls a template gives one (SS_ICON, SS_BITMAP).
    // The program sets them; without a loader such controls stay empty.
    struct PictureLoader {
        std::function<QIcon(int)> icon;
        std::function<QPixmap(int)> bitmap;
    };
    void SetPictureLoader(PictureLoader loader) { m_pictures = std::move(loader); }
    QIcon LoadIcon(int id) const { return m_pictures.icon ? m_pictures.icon(id) : QIcon(); }
    QPixmap LoadBitmap(int id) const {
        return m_pictures.bitmap ? m_pictures.bitmap(id) : QPixmap();
    }

    // Background and text colour of dialogs and their dialog-coloured controls.
    void SetDialogBkAndTextColor(COLORREF clrCtlBk, COLORREF clrCtlText);
    bool HasDialogColors() const { return m_bDialogColors; }
    COLORREF DialogBkColor() const { return m_clrDialogBk; }
    COLORREF DialogTextColor() const { return m_clrDialogText; }

    QWidget* m_pMainWnd = nullptr;

private:
    QString m_title;
    bool m_bDialogColors = false;
    COLORREF m_clrDialogBk = 0;
    COLORREF m_clrDialogText = 0;
    std::function<int(const MessageBoxRequest&)> m_presenter;
    PictureLoader m_pictures;
};

CWinApp* AfxGetApp();
QWidget* AfxGetMainWnd();
// Caption: the application title; the exclamation icon unless nType names the error icon.
int AfxMessageBox(const QString& text, UINT nType = MB_OK);

}  // namespace vemora
