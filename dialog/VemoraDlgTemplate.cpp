// SPDX-License-Identifier: MIT
#include "dialog/VemoraDlgTemplate.h"

#include "platform/core/PortName.h"
#include "platform/core/PortRange.h"
#include "platform/qt/ControlIds.h"
#include "res/resource.h"
#include "serial/LineRates.h"

namespace vemora {

namespace {

DialogTemplate MakeTemplate() {
    using K = ControlKind;
    const QString u = {};
    auto t = [](const char* s) { return QString::fromUtf8(s); };
    DialogTemplate d{IDD_VEMORA_DIALOG,
                     t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "温度脉率传感器")),
                     330,
                     202,
                     t("宋体"),
                     9,
                     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                         WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_SETFONT | DS_CENTER,
                     WS_EX_APPWINDOW,
                     {}};
    QStringList ports;
    for (unsigned n = kFirstPort; n <= kLastPort; ++n) {
        ports << QString::fromStdString(PortName(n));
    }
    QStringList rates;
    for (const SLineRate& rate : kLineRates) {
        rates << QString::fromUtf8(rate.label.data(), static_cast<qsizetype>(rate.label.size()));
    }
    d.controls = {
        {IDC_EDIT_RXAREA, K::Edit, u, 252, 172, 6, 12,
         WS_DISABLED | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_TABSTOP},
        {IDC_STATIC_PORTLABEL, K::Static, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "串口")), 243,
         25, 22, 9, SS_LEFT},
        {IDC_COMBO_PORT, K::ComboBox, u, 271, 23, 34, 52,
         CBS_DROPDOWN | CBS_DISABLENOSCROLL | WS_VSCROLL | WS_TABSTOP, 0, 0, ports},
        {IDC_STATIC_BAUDLABEL, K::Static, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "波特率")), 239,
         37, 26, 9, SS_LEFT},
        {IDC_COMBO_BAUD, K::ComboBox, u, 271, 35, 34, 116, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP,
         0, 0, rates},
        {IDC_BUTTON_PORTTOGGLE, K::PushButton,
         t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "关闭串口")), 271, 51, 35, 19, WS_TABSTOP},
        {IDC_BUTTON_RXCLEAR, K::PushButton,
         t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "清空接收区")), 267, 140, 41, 13,
         WS_DISABLED | WS_TABSTOP},
        {IDC_BUTTON_RXPAUSE, K::PushButton, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "停止显示")),
         267, 156, 41, 13, WS_DISABLED | WS_TABSTOP},
        {IDC_BUTTON_TESTSTART, K::PushButton,
         t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "开始测试")), 239, 83, 36, 14,
         BS_DEFPUSHBUTTON | WS_TABSTOP},
        // Names an icon the resources do not hold: no picture until set-up gives one.
        {IDC_STATIC_PORTSTATE, K::Static, u, 241, 51, 20, 20, SS_ICON},
        {IDC_CHECK_RXAUTOCLEAR, K::CheckBox, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "自动清空")),
         263, 174, 45, 10, BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
        {IDC_BUTTON_CLOSE, K::PushButton, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "关闭程序")),
         182, 155, 41, 33, WS_TABSTOP, WS_EX_DLGMODALFRAME},
        {IDC_GROUP_RESULT, K::GroupBox, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "测量结果")), 15,
         17, 211, 85, BS_GROUPBOX},
        {IDC_BUTTON_TESTSTOP, K::PushButton, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "停止测试")),
         281, 83, 36, 14, WS_TABSTOP},
        {IDC_STATIC_RESULT1, K::Static, u, 63, 55, 151, 31, SS_LEFT | WS_TABSTOP},
        {IDC_STATIC_TESTTIME, K::Static, t("0"), 102, 157, 8, 8, SS_LEFT},
        {IDC_STATIC, K::Static, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "测试时间（分）：")), 34,
         157, 65, 8, SS_LEFT},
        {IDC_STATIC_RESULT2, K::Static, u, 26, 55, 189, 30, SS_LEFT},
        {IDC_STATIC, K::Picture, u, 248, 128, 69, 65, SS_BITMAP, 0, IDB_LOGO},
        {IDC_STATIC, K::GroupBox, t(QT_TRANSLATE_NOOP("vemora::CVemoraDlg", "提示")), 18, 131, 138,
         62, BS_GROUPBOX},
        {IDC_STATIC_ALARM, K::Static, u, 36, 175, 68, 8, SS_LEFT},
        {IDC_EDIT_SCREEN, K::Edit, u, 20, 26, 202, 73, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    };
    return d;
}

}  // namespace

DialogTemplate VemoraDlgTemplate() {
    return MakeTemplate();
}

}  // namespace vemora
