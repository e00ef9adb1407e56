#pragma once
// A dialog built from a template: controls created at their dialog-unit
// positions with the template's font, template order as tab order, the default
// push button, and the modal run with OK / cancel ends.
//
// PUBLIC CONTRACT (dialog/ derives its windows from it).

#include <QDialog>

#include "platform/core/Types.h"
#include "platform/qt/DialogTemplate.h"

namespace vemora {

class CDataExchange;

class CDialog : public QDialog {
    Q_OBJECT
public:
    CDialog(const DialogTemplate& dialogTemplate, QWidget* pParent);
    ~CDialog() override;

    // Creates the window (controls, OnInitDialog), runs a modal loop, returns IDOK / IDCANCEL (-1 when it cannot be created).
    int DoModal();
    // The control with that id, or null.
    QWidget* GetDlgItem(int id) const;
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    // Base set-up: adds the template's list items in order, then UpdateData(FALSE); returns TRUE.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // OK: UpdateData(TRUE), then ends with IDOK. Cancel (Esc, close box): ends with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    // Runs after the window is destroyed (WM_DESTROY).
    virtual void OnDestroy() {}

    // Dialog-unit conversion with the template font's base units.
    QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;
};

}  // namespace vemora
