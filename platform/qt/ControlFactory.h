// SPDX-License-Identifier: MIT
#pragma once
// Turns one control of a dialog template into a Qt widget with the template's
// styles, and resolves the dialog fonts to an installed face.

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "platform/core/Types.h"
#include "platform/qt/DialogTemplate.h"

namespace vemora {

class CControlFactory {
public:
    // The dynamic property holding a control's id.
    static constexpr const char* kIdProperty = "vemoraCtrlId";
    // The template style bits, kept on the widget for controls that read them later.
    static constexpr const char* kStyleProperty = "vemoraStyle";

    // A font of that face and point size; "宋体" resolves to an installed Song-style face.
    static QFont PointFont(const QString& face, int pointSize);
    // Creates the widget (not yet placed) as a child of parent.
    static QWidget* Create(const ControlTemplate& control, QWidget* parent);
    // An SS_ICON static shows that icon at the desktop's icon size (null: no picture).
    static void SetStaticIcon(QWidget* control, const QIcon& icon);
    // The colour-handler kind of a control (CTLCOLOR_...).
    static UINT CtlColorKind(const QWidget* control);
};

}  // namespace vemora
