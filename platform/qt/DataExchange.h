// SPDX-License-Identifier: MIT
#pragma once
// Dialog data exchange: binds controls to members on the first exchange and
// copies texts between controls and members in either direction.

#include <QString>
#include <QWidget>
#include <string>

#include "platform/core/Assert.h"
#include "platform/core/Types.h"

namespace vemora {

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The dialog's control with that id (asserted to exist).
    QWidget* Control(int id) const;

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CDialog* m_pDlgWnd;
};

// Binds the control with that id to a typed pointer member once; later exchanges keep it.
template <class Widget>
void DDX_Control(CDataExchange* pDX, int id, Widget*& member) {
    if (member == nullptr) {
        member = qobject_cast<Widget*>(pDX->Control(id));
        VEMORA_ASSERT(member != nullptr);
    }
}

// Copies a control's text (edit, label, button, combo edit part) to or from the string.
void DDX_Text(CDataExchange* pDX, int id, QString& value);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);

}  // namespace vemora
