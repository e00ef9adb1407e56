// SPDX-License-Identifier: MIT
#pragma once
// The program's pictures, compiled in with Qt's resource system and looked up
// by resource id (see resource.h). Unknown ids give null objects.

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vemora::res {

// IDI_APPICON (every size a desktop asks for), IDI_PORT_CLOSED, IDI_PORT_OPEN.
QIcon LoadIcon(int id);
// IDB_ICON_FRAMES (64 x 18, four frames of 16 x 18), IDB_LOGO (104 x 97).
QPixmap LoadBitmap(int id);
// IDC_CURSOR_LINK (32 x 32, hot spot (1, 11)).
QCursor LoadCursor(int id);
// String resources: IDS_ABOUTBOX, IDS_TREND, in the interface's language. Empty for
// unknown ids.
QString LoadString(int id);
// Where the compiled-in translations are: vemora_LANG.qm for each language offered.
QString TranslationFolder();

}  // namespace vemora::res
