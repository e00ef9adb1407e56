// SPDX-License-Identifier: MIT
#pragma once
// The program's resource and control identifiers: dialogs, controls, pictures,
// strings and commands. The toolkit's own (IDOK, IDCANCEL, IDC_STATIC) are in
// platform/qt/ControlIds.h.

namespace vemora {

// Dialogs
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_VEMORA_DIALOG = 102;

// Strings and commands
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr int IDS_TREND = 103;
inline constexpr unsigned IDM_TREND = 0x0030;

// Icons, bitmaps, cursors
inline constexpr int IDI_APPICON = 128;
inline constexpr int IDC_CURSOR_LINK = 133;
inline constexpr int IDI_PORT_CLOSED = 137;
inline constexpr int IDI_PORT_OPEN = 138;
inline constexpr int IDB_ICON_FRAMES = 144;
inline constexpr int IDB_LOGO = 146;

// Main window controls
inline constexpr int IDC_COMBO_PORT = 1000;
inline constexpr int IDC_COMBO_BAUD = 1001;
inline constexpr int IDC_BUTTON_PORTTOGGLE = 1005;
inline constexpr int IDC_BUTTON_RXCLEAR = 1007;
inline constexpr int IDC_BUTTON_RXPAUSE = 1008;
inline constexpr int IDC_EDIT_RXAREA = 1009;
inline constexpr int IDC_BUTTON_TESTSTART = 1010;
inline constexpr int IDC_STATIC_PORTSTATE = 1035;
inline constexpr int IDC_CHECK_RXAUTOCLEAR = 1037;
inline constexpr int IDC_BUTTON_CLOSE = 1043;
inline constexpr int IDC_STATIC_PORTLABEL = 1054;
inline constexpr int IDC_STATIC_BAUDLABEL = 1055;
inline constexpr int IDC_BUTTON_TESTSTOP = 1063;
inline constexpr int IDC_STATIC_RESULT1 = 1065;
inline constexpr int IDC_STATIC_TESTTIME = 1066;
inline constexpr int IDC_STATIC_RESULT2 = 1067;
inline constexpr int IDC_STATIC_ALARM = 1068;
inline constexpr int IDC_GROUP_RESULT = 1069;
inline constexpr int IDC_EDIT_SCREEN = 1074;

// About box controls
inline constexpr int IDC_ABOUT_LINK = 1024;

}  // namespace vemora
