// SPDX-License-Identifier: MIT
// CDialog's colours: what OnCtlColor answers for each control becomes its palette.
#include <QLabel>

#include "platform/qt/Colour.h"
#include "platform/qt/ControlFactory.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/WinApp.h"

namespace vemora {

HBRUSH CDialog::OnCtlColor(CDC* pDC, QWidget* /*pWnd*/, UINT nCtlColor) {
    const CWinApp* app = AfxGetApp();
    if (app == nullptr || !app->HasDialogColors() || nCtlColor == CTLCOLOR_EDIT ||
        nCtlColor == CTLCOLOR_LISTBOX) {
        return nullptr;
    }
    pDC->SetTextColor(app->DialogTextColor());
    pDC->SetBkColor(app->DialogBkColor());
    m_dialogBrush.CreateSolidBrush(app->DialogBkColor());
    return &m_dialogBrush;
}

void CDialog::RefreshControlColors() {
    ApplyColors(this, CTLCOLOR_DLG);
    for (const auto& [id, w] : m_controls) {
        ApplyColors(w, CControlFactory::CtlColorKind(w));
    }
}

void CDialog::ApplyColors(QWidget* pWnd, UINT nCtlColor) {
    CDC dc;
    const HBRUSH brush = OnCtlColor(&dc, pWnd, nCtlColor);
    QPalette palette = pWnd->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (const auto text = dc.TextColor()) {
            for (const QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                palette.setColor(group, role, ToQColor(*text));
            }
        }
        if (brush != nullptr) {
            palette.setColor(group, QPalette::Window, ToQColor(brush->Colour()));
            if (nCtlColor != CTLCOLOR_BTN) {
                palette.setColor(group, QPalette::Base, ToQColor(brush->Colour()));
            }
        }
    }
    if (brush != nullptr) {
        palette.setColor(QPalette::Disabled, QPalette::Window, ToQColor(brush->Colour()));
    }
    pWnd->setPalette(palette);
    // The dialog and its text statics fill their background with the brush, as the
    // platform's do; group boxes and buttons never fill (what lies beneath shows).
    if (pWnd == this || qobject_cast<QLabel*>(pWnd) != nullptr) {
        pWnd->setAutoFillBackground(brush != nullptr);
    }
}

}  // namespace vemora
