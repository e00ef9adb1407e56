// SPDX-License-Identifier: MIT
#pragma once
// Dialog templates: a dialog's caption, size and font and its controls with
// positions in dialog units, in template order (which is also the tab order).
//
// PUBLIC CONTRACT (dialog/ writes its templates in these terms; CDialog builds them).

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/core/Types.h"

namespace vemora {

// Window and control styles that the templates use.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;  // same bit as WS_GROUP, on top-level windows
inline constexpr DWORD WS_MAXIMIZEBOX =
    0x00010000u;  // same bit as WS_TABSTOP, on top-level windows
inline constexpr DWORD DS_MODALFRAME = 0x0080u;
inline constexpr DWORD DS_SETFONT = 0x0040u;
inline constexpr DWORD DS_CENTER = 0x0800u;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x0001u;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;

inline constexpr DWORD SS_LEFT = 0x0000u;
inline constexpr DWORD SS_CENTER = 0x0001u;
inline constexpr DWORD SS_RIGHT = 0x0002u;
inline constexpr DWORD SS_ICON = 0x0003u;
inline constexpr DWORD SS_BITMAP = 0x000Eu;
inline constexpr DWORD SS_TYPEMASK = 0x001Fu;
inline constexpr DWORD SS_NOPREFIX = 0x0080u;
inline constexpr DWORD SS_NOTIFY = 0x0100u;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200u;

inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003u;
inline constexpr DWORD BS_GROUPBOX = 0x0007u;

inline constexpr DWORD ES_MULTILINE = 0x0004u;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040u;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
inline constexpr DWORD ES_READONLY = 0x0800u;

inline constexpr DWORD CBS_DROPDOWN = 0x0002u;
inline constexpr DWORD CBS_DISABLENOSCROLL = 0x0800u;

enum class ControlKind { Edit, Static, ComboBox, PushButton, CheckBox, GroupBox, Picture };

struct ControlTemplate {
    int id;
    ControlKind kind;
    QString text;      // caption (UTF-8 literal in the source)
    int x, y, cx, cy;  // dialog units
    DWORD style;       // beyond WS_CHILD | WS_VISIBLE
    DWORD exStyle = 0;
    int imageId = 0;         // SS_ICON / SS_BITMAP: the resource id shown (0: none)
    QStringList items = {};  // combo box items, added by the base set-up in this order
};

struct DialogTemplate {
    int id;
    QString caption;
    int cx, cy;        // dialog units
    QString fontFace;  // "宋体"
    int pointSize;     // 9
    DWORD style;
    DWORD exStyle;
    std::vector<ControlTemplate> controls;
};

}  // namespace vemora
