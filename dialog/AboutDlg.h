// SPDX-License-Identifier: MIT
#pragma once
// The About box: the application icon, the title and version line, our notices,
// a link to our support e-mail address and our web address. Every opening
// builds a fresh one, so its link starts unfollowed.

#include <QString>

#include "platform/qt/Dialog.h"
#include "platform/qt/DialogTemplate.h"
#include "widgets/HyperLink.h"

namespace vemora {

class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // The box's template (IDD_ABOUTBOX).
    static DialogTemplate MakeTemplate();
    // The link's target: our support address.
    static QString MailTarget();

    CHyperLink m_wndMailLink;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};

}  // namespace vemora
