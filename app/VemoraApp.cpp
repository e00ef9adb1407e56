// SPDX-License-Identifier: MIT
#include "app/VemoraApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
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

std::unique_ptr<CMqttPublisher> CVemoraApp::MakePublisher(
    const CCommandLine& commandLine, ITraceSink* trace,
    std::function<void(const std::string&)> report) {
    CMqttPublisher::SOptions options;
    options.url = *commandLine.m_mqttUrl;
    options.caFile = commandLine.m_mqttCaFile;
    options.hostName = commandLine.m_mqttBed;
    options.staleAfterMs = commandLine.m_nStaleAfterMs;
    options.format =
        commandLine.m_bMqttFhir ? CMqttPublisher::EFormat::Fhir : CMqttPublisher::EFormat::Json;
    options.trace = trace;
    options.report = std::move(report);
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
    m_bStopping = false;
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
        m_recorder->SetErrorHandler([this](const std::string& message) {
            std::fprintf(stderr, "vemora: %s\n", message.c_str());
            // A record given up, one retried every second, or one made again at its path.
            static constexpr const char* kGivenUp =
                QT_TRANSLATE_NOOP("vemora::CVemoraApp", "记录文件写不进去，记录已停止，监测继续。");
            static constexpr const char* kRetried =
                QT_TRANSLATE_NOOP("vemora::CVemoraApp", "记录文件写不进去，每秒重试，监测继续。");
            static constexpr const char* kMadeAgain =
                QT_TRANSLATE_NOOP("vemora::CVemoraApp", "记录文件被删除或替换，已在原处重新记录。");
            const char* what = m_recorder->FailedForGood() ? kGivenUp
                               : m_recorder->Failed()      ? kRetried
                                                           : kMadeAgain;
            // Shown from the event loop, not from inside the delivery of a reading.
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [text = QCoreApplication::translate("vemora::CVemoraApp", what) +
                                       QStringLiteral("\n\n") +
                                       QString::fromStdString(message)] { AfxMessageBox(text); });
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
            if (m_stopSignals->Take() != 0) {
                m_bStopping = true;
                ContinueStop();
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
        // Said on stderr, and in a modeless box on the window's thread that waits for nobody.
        m_publisher = MakePublisher(m_commandLine, m_trace.get(), [](const std::string& text) {
            std::fprintf(stderr, "vemora: %s\n", text.c_str());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [text] {
                    if (CWinApp* app = AfxGetApp(); app != nullptr) {
                        app->ShowMessageBox(
                            {app->AppTitle(),
                             QCoreApplication::translate("vemora::CVemoraApp", "MQTT 服务器") +
                                 QStringLiteral("\n\n") + QString::fromStdString(text),
                             BoxIcon::Exclamation, app->m_pMainWnd, true});
                    }
                },
                Qt::QueuedConnection);
        });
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
    if (!m_bStopping) {  // a signal during a box before the window: no window at all
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&portMap);
        dlg.SetTraceSink(m_trace.get());
        if (m_publisher) {
            m_monitorSinks->Add(m_publisher.get());  // --mqtt
        }
        dlg.SetMonitorSink(m_monitorSinks->Empty() ? nullptr : m_monitorSinks.get());
        dlg.SetReconnect(m_commandLine.m_bReconnect);
        if (!dlg.SetStaleAfter(m_commandLine.m_nStaleAfterMs)) {
            std::fprintf(stderr, "vemora: cannot set up the timer for --stale-after\n");
        }
        if (m_commandLine.m_nTrendCapMb != 0) {
            const std::uint64_t mb = m_commandLine.m_nTrendCapMb;
            dlg.TrendStore().Readings().SetCapBytes(mb << 20);
        }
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

void CVemoraApp::ContinueStop() {
    // A modal box runs its own loop inside the handler that opened it: each is closed as
    // its 取消 would, then the window once that handler has returned, as 关闭程序 closes it.
    QWidget* window = m_pMainWnd;
    bool closedBox = false;
    for (QWidget* last = nullptr; QWidget* box = QApplication::activeModalWidget();) {
        if (box == window || box == last) {
            break;  // the window itself, or a box that will not close
        }
        last = box;
        closedBox = true;
        if (auto* dialog = qobject_cast<QDialog*>(box)) {
            dialog->reject();
        } else {
            box->close();
        }
    }
    auto* dlg = qobject_cast<CVemoraDlg*>(window);
    if (dlg == nullptr || dlg->IsDestroyed()) {
        return;  // InitInstance opens no window after this
    }
    if (closedBox || !dlg->isVisible()) {
        // Not yet in its own loop (a box of its start-up, or a handler still unwinding).
        QTimer::singleShot(kStopRetryMs, QCoreApplication::instance(), [this] { ContinueStop(); });
        return;
    }
    dlg->OnButtonCloseProgram();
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
    // Not installed: build[/<dir>]/app/vemora, or a test one level further down. The
    // README counts where it (or what a link there names) lies in a Vemora source tree.
    for (const char* up : {"..", "../..", "../../..", "../../../.."}) {
        const QDir tree(dir.filePath(QString::fromLatin1(up)));
        const QFileInfo readme(tree.filePath(QStringLiteral("README.md")));
        if (!readme.isFile()) {
            continue;
        }
        const QString real = readme.canonicalFilePath();
        const QDir source = QFileInfo(real).dir();
        if (QFileInfo(source.filePath(QStringLiteral("app/VemoraApp.cpp"))).isFile()) {
            return QUrl::fromLocalFile(real);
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
