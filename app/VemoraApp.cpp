// SPDX-License-Identifier: MIT
#include "app/VemoraApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "app/HelpKeyFilter.h"
#include "app/StderrTraceSink.h"
#include "dialog/VemoraDlg.h"
#include "measure/MonitorFanOut.h"
#include "platform/core/StopSignals.h"
#include "publish/MqttPublisher.h"
#include "record/CsvRecorder.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "sensor/SensorThread.h"
#include "widgets/DesktopLauncher.h"
#include "widgets/HyperLink.h"

namespace vemora {

CVemoraApp::CVemoraApp() {
    SetPictureLoader({res::LoadIcon, res::LoadBitmap});
}

CVemoraApp::~CVemoraApp() = default;

void CVemoraApp::SetCommandLine(const CCommandLine& commandLine) {
    m_commandLine = commandLine;
}

void CVemoraApp::SetHelpOpener(std::function<int(const QUrl&)> opener) {
    m_helpOpener = std::move(opener);
}

std::unique_ptr<CMqttPublisher> CVemoraApp::MakePublisher(const CCommandLine& commandLine,
                                                          ITraceSink* trace) {
    CMqttPublisher::SOptions options;
    options.url = *commandLine.m_mqttUrl;
    options.caFile = commandLine.m_mqttCaFile;
    options.format =
        commandLine.m_bMqttFhir ? CMqttPublisher::EFormat::Fhir : CMqttPublisher::EFormat::Json;
    options.trace = trace;
    return std::make_unique<CMqttPublisher>(std::move(options));
}

SSensorOptions CVemoraApp::DemoSensorOptions() {
    SSensorOptions options;
    options.drift = 1.0;
    options.alarmEvery = 5;
    return options;
}

bool CVemoraApp::StartDemoSensor(CPortMap& portMap) {
    m_demoSensor = std::make_unique<CSensorThread>(DemoSensorOptions());
    if (!m_demoSensor->IsOk()) {
        AfxMessageBox(QCoreApplication::translate("vemora::CVemoraApp", "无法启动内置传感器模型") +
                      QStringLiteral("\n\n") + QString::fromStdString(m_demoSensor->Error()));
        m_demoSensor.reset();
        return false;
    }
    portMap.Assign(1, m_demoSensor->SlavePath());
    return true;
}

bool CVemoraApp::OpenRecord(std::string* error) {
    if (!m_commandLine.m_recordPath) {
        return true;
    }
    auto recorder = std::make_unique<CCsvRecorder>();
    if (!recorder->Open(*m_commandLine.m_recordPath, error)) {
        return false;
    }
    m_recorder = std::move(recorder);
    return true;
}

void CVemoraApp::SetStopSignals(CStopSignals* stopSignals) {
    m_stopSignals = stopSignals;
}

BOOL CVemoraApp::InitInstance() {
    if (m_commandLine.m_language.empty()) {
        m_toolkitTranslation.Install();  // without it the toolkit's buttons stay English
    } else if (m_language.Load(QString::fromStdString(m_commandLine.m_language))) {
        m_language.Install();  // before any window: texts are translated as controls are made
        m_toolkitTranslation.Install(CToolkitTranslation::DefaultFolder(),
                                     QString::fromStdString("qtbase_" + m_commandLine.m_language));
    }
    if (m_commandLine.m_recordPath && !m_recorder) {
        std::string error;
        if (!OpenRecord(&error)) {
            AfxMessageBox(QString::fromStdString(error));
            return FALSE;
        }
    }
    m_monitorSinks = std::make_unique<CMonitorFanOut>();
    std::unique_ptr<QSocketNotifier> syncTimer;
    if (m_recorder) {
        m_monitorSinks->Add(m_recorder.get());
        m_recorder->SetErrorHandler([](const std::string& message) {
            std::fprintf(stderr, "vemora: %s\n", message.c_str());
            // Shown from the event loop, not from inside the delivery of a reading.
            QTimer::singleShot(
                0, QCoreApplication::instance(), [text = QString::fromStdString(message)] {
                    AfxMessageBox(QCoreApplication::translate("vemora::CVemoraApp",
                                                              "记录文件写不进去，记录已停止，"
                                                              "监测继续。") +
                                  QStringLiteral("\n\n") + text);
                });
        });
        syncTimer =
            std::make_unique<QSocketNotifier>(m_recorder->SyncTimerFd(), QSocketNotifier::Read);
        QObject::connect(syncTimer.get(), &QSocketNotifier::activated,
                         [this] { m_recorder->OnSyncTimer(); });
    }
    std::unique_ptr<QSocketNotifier> stopSignal;
    if (m_stopSignals != nullptr && m_stopSignals->Fd() >= 0) {
        stopSignal = std::make_unique<QSocketNotifier>(m_stopSignals->Fd(), QSocketNotifier::Read);
        QObject::connect(stopSignal.get(), &QSocketNotifier::activated, [this] {
            m_stopSignals->Take();
            if (auto* dlg = qobject_cast<CDialog*>(m_pMainWnd)) {
                dlg->EndDialog(IDCANCEL);
            }
        });
    }
    CPortMap portMap = m_commandLine.m_portMap;
    if (m_commandLine.m_bTrace) {
        m_trace = std::make_unique<CStderrTraceSink>();
    }
    if (m_commandLine.m_bDemo) {
        StartDemoSensor(portMap);  // on failure the window reports COM1 as usual
    }
    if (m_commandLine.m_mqttUrl) {
        m_publisher = MakePublisher(m_commandLine, m_trace.get());
        if (!m_publisher->IsOk()) {
            AfxMessageBox(
                QCoreApplication::translate("vemora::CVemoraApp", "无法发布到 MQTT 服务器") +
                QStringLiteral("\n\n") + QString::fromStdString(m_publisher->Error()));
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
            m_monitorSinks->Add(m_publisher.get());  // --mqtt
        }
        dlg.SetMonitorSink(m_monitorSinks->Empty() ? nullptr : m_monitorSinks.get());
        dlg.SetReconnect(m_commandLine.m_bReconnect);
        dlg.SetStaleAfter(m_commandLine.m_nStaleAfterMs);
        m_pMainWnd = &dlg;
        SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }  // the window and its engine end here, the monitor thread with them
    syncTimer.reset();
    m_publisher.reset();  // says offline and sends what is left, 3 s at most
    m_monitorSinks.reset();
    m_recorder.reset();  // synced and closed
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
        AfxMessageBox(QCoreApplication::translate("vemora::CVemoraApp", "找不到帮助文件。") +
                      QStringLiteral("\n\n") +
                      QString::fromStdString(CCommandLine::HelpText("vemora", &m_language)));
        return;
    }
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    CDesktopLauncher launcher;
    const int result = m_helpOpener ? m_helpOpener(url) : CHyperLink::OpenWith(launcher, target);
    if (result <= 32) {
        QApplication::beep();
        AfxMessageBox(QCoreApplication::translate("vemora::CVemoraApp", "无法打开帮助文件：") +
                      QStringLiteral("\n") + url.toDisplayString(QUrl::PreferLocalFile) +
                      QStringLiteral("\n\n") + CHyperLink::OpenErrorText(result));
    }
}

}  // namespace vemora
