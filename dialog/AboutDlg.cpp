// SPDX-License-Identifier: MIT
#include "dialog/AboutDlg.h"

#include "platform/qt/DataExchange.h"
#include "res/Resources.h"
#include "res/resource.h"

namespace vemora {

namespace {

// Builds the About box in code and wires up its link. MakeTemplate lists the window and its
// controls, and the constructor hands that to CDialog. DoDataExchange ties the link control to
// m_wndMailLink, which OnInitDialog then gives its mailto target, underline and cursor.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// A cursor the resources do not hold is no cursor: the link then takes the desktop's hand.
std::optional<QCursor> ResourceCursor(int id) {
    const QCursor cursor = res::LoadCursor(id);
    // A QCursor made from an image reports Qt::BitmapCursor and a default-built one
    // Qt::ArrowCursor, so the shape alone tells whether an image was loaded.
    if (cursor.shape() != Qt::BitmapCursor) {
        return std::nullopt;
    }
    return cursor;
}

}  // namespace

DialogTemplate CAboutDlg::MakeTemplate() {
    using K = ControlKind;
    const QString none;
    // QT_TRANSLATE_NOOP only marks a text for the translation tools and yields it unchanged, so
    // the template carries the source captions.
    DialogTemplate d{IDD_ABOUTBOX,
                     U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "关于Vemora")),
                     235,
                     129,
                     U("宋体"),
                     9,
                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                     0,
                     {}};
    d.controls = {
        {IDC_STATIC, K::Static, none, 6, 7, 20, 20, SS_ICON, 0, IDI_APPICON},
        {IDC_STATIC, K::Static, U("Vemora V2.2  2002.08"), 31, 15, 129, 8, SS_NOPREFIX | WS_GROUP},
        {IDC_STATIC, K::Static, U("(C) 2002 Vemora"), 93, 101, 72, 8, WS_GROUP},
        {IDOK, K::PushButton, U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "确定")), 178, 7, 50, 23,
         BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
        {IDC_STATIC, K::Static,
         U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "本软件供体温脉率监测使用。")), 31, 35, 131, 8,
         WS_GROUP},
        {IDC_STATIC, K::Static, U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "问题与建议请联系")), 31,
         45, 97, 8, WS_GROUP},
        {IDC_STATIC, K::Static, U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "Vemora 技术支持")), 129,
         45, 73, 8, WS_GROUP},
        {IDC_ABOUT_LINK, K::Static, U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "Vemora技术主页")), 47,
         63, 57, 8, SS_LEFT | WS_GROUP},
        {IDC_STATIC, K::Static,
         U(QT_TRANSLATE_NOOP("vemora::CAboutDlg", "网址：http://www.vemora.example")), 48, 77, 133,
         8, WS_GROUP},
    };
    return d;
}

QString CAboutDlg::MailTarget() {
    return QStringLiteral("mailto:support@vemora.example");
}

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(MakeTemplate(), parent) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The id must stay the one the template gives the link. The icon and plain texts all share
    // IDC_STATIC, so an id cannot single one of them out.
    DDX_Control(pDX, IDC_ABOUT_LINK, m_wndMailLink);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndMailLink.SetTarget(MailTarget());
    m_wndMailLink.SetUnderlined(TRUE);
    // With no image in the resources this passes an empty optional, not a stock cursor.
    m_wndMailLink.SetHandCursor(ResourceCursor(IDC_CURSOR_LINK));
    return TRUE;
}

}  // namespace vemora
