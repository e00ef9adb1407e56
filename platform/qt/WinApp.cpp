// SPDX-License-Identifier: MIT
#include "platform/qt/WinApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <utility>

#include "platform/core/Assert.h"

namespace vemora {

namespace {
// The one live application object (the program's, or a test's).
CWinApp* g_pApp = nullptr;

constexpr const char* kModelessBoxName = "vemoraModelessBox";

int ShowQtMessageBox(const MessageBoxRequest& request) {
    const QMessageBox::Icon icon =
        request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Warning;
    if (!request.modeless) {
        QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok, request.parent);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
        return IDOK;
    }
    // One at a time: a device that comes and goes unattended must not pile boxes up.
    if (request.parent != nullptr) {
        for (QMessageBox* old : request.parent->findChildren<QMessageBox*>(
                 QLatin1String(kModelessBoxName), Qt::FindDirectChildrenOnly)) {
            old->close();
        }
    }
    auto* box = new QMessageBox(icon, request.caption, request.text, QMessageBox::Ok,
                                request.parent);  // owned by its parent, or deletes itself
    box->setObjectName(QLatin1String(kModelessBoxName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->show();
    return IDOK;
}
}  // namespace

CWinApp::CWinApp() : m_presenter(ShowQtMessageBox) {
    VEMORA_ASSERT(g_pApp == nullptr);
    g_pApp = this;
}

CWinApp::~CWinApp() {
    g_pApp = nullptr;
}

QString CWinApp::AppTitle() const {
    if (!m_title.isEmpty()) {
        return m_title;
    }
    // The executable's base name, once the Qt application exists.
    const QString path = QCoreApplication::instance() != nullptr
                             ? QCoreApplication::applicationFilePath()
                             : QString();
    const QString base = QFileInfo(path).completeBaseName();
    return base.isEmpty() ? QStringLiteral("vemora") : base;
}

void CWinApp::SetAppTitle(const QString& title) {
    m_title = title;
}

void CWinApp::CloseModelessBoxes(QWidget* parent) {
    if (parent == nullptr) {
        return;
    }
    for (QMessageBox* box : parent->findChildren<QMessageBox*>(QLatin1String(kModelessBoxName),
                                                               Qt::FindDirectChildrenOnly)) {
        box->close();
    }
}

int CWinApp::ShowMessageBox(const MessageBoxRequest& request) {
    // Copy first: a presenter may replace itself while it runs.
    const auto presenter = m_presenter;
    return presenter ? presenter(request) : IDOK;
}

void CWinApp::SetMessageBoxPresenter(std::function<int(const MessageBoxRequest&)> presenter) {
    m_presenter = presenter ? std::move(presenter) : ShowQtMessageBox;
}

void CWinApp::SetDialogBkAndTextColor(COLORREF clrCtlBk, COLORREF clrCtlText) {
    m_bDialogColors = true;
    m_clrDialogBk = clrCtlBk;
    m_clrDialogText = clrCtlText;
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

QWidget* AfxGetMainWnd() {
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

int AfxMessageBox(const QString& text, UINT nType) {
    CWinApp* app = AfxGetApp();
    VEMORA_ASSERT(app != nullptr);
    const BoxIcon icon =
        (nType & MB_ICONMASK) == MB_ICONERROR ? BoxIcon::Error : BoxIcon::Exclamation;
    // The box belongs to whatever window is in front, else the main window.
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) {
        parent = app->m_pMainWnd;
    }
    return app->ShowMessageBox({app->AppTitle(), text, icon, parent});
}

}  // namespace vemora
