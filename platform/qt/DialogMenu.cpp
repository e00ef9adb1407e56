// SPDX-License-Identifier: MIT
// CDialog's window menu: the standard items, then what the window appended, and
// the system commands they send.
#include <QContextMenuEvent>
#include <QMenu>
#include <QWindow>

#include "platform/qt/Dialog.h"

namespace vemora {

CMenu* CDialog::GetSystemMenu(BOOL /*bRevert*/) {
    // Null tells both callers that append items and OpenSystemMenuAt that this window has no menu.
    return (m_template.style & WS_SYSMENU) != 0 ? &m_systemMenu : nullptr;
}

std::unique_ptr<QMenu> CDialog::BuildSystemMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(m_font);
    const DWORD style = m_template.style;
    const bool maximized = isMaximized();
    const bool minimized = isMinimized();
    const bool sizable = (style & WS_THICKFRAME) != 0;
    struct Entry {
        UINT id;
        const char* text;
        bool enabled;
    };
    // The macro only marks the texts for the translation tools; tr looks them up below, in
    // CDialog's context even for a derived window.
    const Entry entries[] = {
        {SC_RESTORE, QT_TRANSLATE_NOOP("vemora::CDialog", "还原(&R)"), maximized || minimized},
        {SC_MOVE, QT_TRANSLATE_NOOP("vemora::CDialog", "移动(&M)"), !maximized},
        {SC_SIZE, QT_TRANSLATE_NOOP("vemora::CDialog", "大小(&S)"),
         sizable && !maximized && !minimized},
        {SC_MINIMIZE, QT_TRANSLATE_NOOP("vemora::CDialog", "最小化(&N)"),
         (style & WS_MINIMIZEBOX) != 0 && !minimized},
        {SC_MAXIMIZE, QT_TRANSLATE_NOOP("vemora::CDialog", "最大化(&X)"),
         (style & WS_MAXIMIZEBOX) != 0 && !maximized},
    };
    auto add = [&](UINT id, const QString& text, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(enabled);
        // The id is captured by value because the lambda outlives this call. The virtual call
        // brings appended commands to a derived window's override.
        connect(action, &QAction::triggered, this, [this, id] { OnSysCommand(id, 0); });
        return action;
    };
    for (const Entry& e : entries) {
        add(e.id, tr(e.text), e.enabled);
    }
    menu->addSeparator();
    add(SC_CLOSE, tr("关闭(&C)\tAlt+F4"), true);
    for (const CMenu::Item& item : m_systemMenu.Items()) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu->addSeparator();
        } else {
            // Appended texts are shown as given, without a translation here.
            add(item.id, item.text, true);
        }
    }
    return menu;
}

void CDialog::OpenSystemMenuAt(const QPoint& globalPos) {
    if (m_bInSystemMenu || GetSystemMenu(FALSE) == nullptr) {
        return;
    }
    // exec runs a nested event loop in which another key or click could ask for the menu again;
    // the flag turns that request away.
    m_bInSystemMenu = true;
    const std::unique_ptr<QMenu> menu = BuildSystemMenu();
    menu->exec(globalPos);
    m_bInSystemMenu = false;
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Reaches the dialog only for its background (and click-through labels).
    OpenSystemMenuAt(event->globalPos());
    event->accept();
}

void CDialog::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    // The low four bits are ignored, so 0xF063 still counts as SC_CLOSE (0xF060). Ids that match
    // no case do nothing, so an override has to handle appended commands itself.
    switch (nID & 0xFFF0) {
        case SC_CLOSE:
            // Goes through Qt's close event, which for a visible dialog calls reject and so
            // OnCancel.
            close();
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        case SC_MOVE:
            // The handle is null until the native window exists.
            if (windowHandle() != nullptr) {
                windowHandle()->startSystemMove();
            }
            break;
        case SC_SIZE:
            if (windowHandle() != nullptr) {
                // The resize starts as if the bottom right corner had been grabbed.
                windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
            }
            break;
        default:
            break;
    }
}

}  // namespace vemora
