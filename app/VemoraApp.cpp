// SPDX-License-Identifier: MIT
#include "app/VemoraApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/HelpKeyFilter.h"
#include "app/StderrTraceSink.h"
#include "dialog/VemoraDlg.h"
#include "publish/MqttPublisher.h"
#include "tools/SensorThread.h"
#include "widgets/DesktopLauncher.h"
#include "widgets/HyperLink.h"

namespace vemora {

CVemoraApp::CVemoraApp() = default;

CVemoraApp::~CVemoraApp() = default;

void CVemoraApp::SetCommandLine(const CCommandLine& commandLine) {
    m_commandLine = commandLine;
}

void CVemoraApp::SetHelpOpener(std::function<int(const QUrl&)> opener) {
    m_helpOpener = std::move(opener);
}

bool CVemoraApp::StartDemoSensor(CPortMap& portMap) {
    SSensorOptions options;
    options.drift = 1.0;
    options.alarmEvery = 5;
    m_demoSensor = std::make_unique<CSensorThread>(options);
    if (!m_demoSensor->IsOk()) {
        AfxMessageBox(QString::fromUtf8("无法启动内置传感器模型") + QStringLiteral("\n\n") +
                      QString::fromStdString(m_demoSensor->Error()));
        m_demoSensor.reset();
        return false;
    }
    portMap.Assign(1, m_demoSensor->SlavePath());
    return true;
}

BOOL CVemoraApp::InitInstance() {
    m_toolkitTranslation.Install();  // without it the toolkit's buttons stay English
    CPortMap portMap = m_commandLine.m_portMap;
    if (m_commandLine.m_bTrace) {
        m_trace = std::make_unique<CStderrTraceSink>();
    }
    if (m_commandLine.m_bDemo) {
        StartDemoSensor(portMap);  // on failure the window reports COM1 as usual
    }
    if (m_commandLine.m_mqttUrl) {
        CMqttPublisher::SOptions options;
        options.url = *m_commandLine.m_mqttUrl;
        options.caFile = m_commandLine.m_mqttCaFile;
        options.format = m_commandLine.m_bMqttFhir ? CMqttPublisher::EFormat::Fhir
                                                   : CMqttPublisher::EFormat::Json;
        options.trace = m_trace.get();
        m_publisher = std::make_unique<CMqttPublisher>(std::move(options));
        if (!m_publisher->IsOk()) {
            AfxMessageBox(QString::fromUtf8("无法发布到 MQTT 服务器") + QStringLiteral("\n\n") +
                          QString::fromStdString(m_publisher->Error()));
            m_publisher.reset();
        }
    }
    CHelpKeyFilter helpKeys([this] { OnHelp(); });
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(&helpKeys);
    }
    {
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&portMap);
        dlg.SetTraceSink(m_trace.get());
        if (m_publisher) {
            dlg.SetMonitorSink(m_publisher.get());  // --mqtt
        }
        m_pMainWnd = &dlg;
        SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }                     // the window and its engine end here, the monitor thread with them
    m_publisher.reset();  // says offline and sends what is left, 3 s at most
    m_demoSensor.reset();
    m_trace.reset();
    return FALSE;
}

QUrl CVemoraApp::HelpUrl(const QString& exeDir) {
    // Only places relative to the program itself: no path of the build machine.
    const QDir dir(exeDir);
    const QString installed = dir.filePath(QStringLiteral("../share/doc/vemora/README.md"));
    if (QFileInfo(installed).isFile()) {
        return QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath());
    }
    for (const char* page : {"../share/man/man1/vemora.1.gz", "../share/man/man1/vemora.1"}) {
        if (QFileInfo(dir.filePath(QString::fromLatin1(page))).isFile()) {
            return QUrl(QStringLiteral("man:vemora(1)"));
        }
    }
    // Not installed: build[/<dir>]/app/vemora, or a test one level further down.
    for (const char* up : {"../..", "../../..", "../../../.."}) {
        const QDir tree(dir.filePath(QString::fromLatin1(up)));
        if (QFileInfo(tree.filePath(QStringLiteral("README.md"))).isFile() &&
            QFileInfo(tree.filePath(QStringLiteral("app/VemoraApp.cpp"))).isFile()) {
            return QUrl::fromLocalFile(
                QFileInfo(tree.filePath(QStringLiteral("README.md"))).canonicalFilePath());
        }
    }
    return {};
}

void CVemoraApp::OnHelp() {
    const QUrl url =
        HelpUrl(QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath()
                                                        : QDir::currentPath());
    if (url.isEmpty()) {
        AfxMessageBox(QString::fromUtf8("找不到帮助文件。") + QStringLiteral("\n\n") +
                      QString::fromStdString(CCommandLine::HelpText("vemora")));
        return;
    }
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    CDesktopLauncher launcher;
    const int result = m_helpOpener ? m_helpOpener(url) : CHyperLink::OpenWith(launcher, target);
    if (result <= 32) {
        QApplication::beep();
        AfxMessageBox(QString::fromUtf8("无法打开帮助文件：") + QStringLiteral("\n") +
                      url.toDisplayString(QUrl::PreferLocalFile) + QStringLiteral("\n\n") +
                      CHyperLink::OpenErrorText(result));
    }
}

}  // namespace vemora
