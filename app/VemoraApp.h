// SPDX-License-Identifier: MIT
#pragma once
// The application object: sets up the dialog environment, runs the main window
// modally and ends the program with it. Also carries out the command line's
// choices (port map, built-in sensor model, trace) and F1 help.

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/InterfaceLanguage.h"
#include "app/ToolkitTranslation.h"
#include "platform/qt/WinApp.h"
#include "sensor/SensorOptions.h"

namespace vemora {

class CCsvRecorder;
class CMonitorFanOut;
class CMqttPublisher;
class CSensorThread;
class CStderrTraceSink;
class CStopSignals;
class ITraceSink;

class CVemoraApp : public CWinApp {
public:
    CVemoraApp();
    ~CVemoraApp() override;

    // The command line's choices for the next InitInstance.
    void SetCommandLine(const CCommandLine& commandLine);
    // --record FILE: opens the record now (main does so before the toolkit starts, so a
    // refused file ends the program with status 2); false with *error. InitInstance opens
    // it when this was not called.
    bool OpenRecord(std::string* error);
    // SIGINT and SIGTERM (not owned; null: none): one arriving closes any open box, then
    // the window as 关闭程序 does, so the sensor is stopped and the sinks told and synced.
    void SetStopSignals(CStopSignals* stopSignals);
    // How --demo's sensor model behaves (the window's and the headless monitor's).
    static SSensorOptions DemoSensorOptions();
    // What --mqtt, --mqtt-ca and --mqtt-format ask of the publisher (the window's and
    // the headless monitor's); report is told the broker's problems, on the publisher's thread.
    static std::unique_ptr<CMqttPublisher> MakePublisher(
        const CCommandLine& commandLine, ITraceSink* trace,
        std::function<void(const std::string&)> report);
    // Runs the main window modally until it ends; always FALSE.
    BOOL InitInstance() override;

    // F1: opens our help as a link opens its target.
    void OnHelp();
    // What F1 shows for a program in exeDir: the README installed beside it
    // (exeDir/../share/doc/vemora), else its installed man page, else, for a program
    // run where it was built, the source tree's README (the tree above, or the link the
    // build puts at the top of a build folder elsewhere). Empty: none.
    static QUrl HelpUrl(const QString& exeDir);
    // Tests replace the desktop's opener (none: the desktop's again); it answers a link's
    // launch code (above 32: opened).
    void SetHelpOpener(std::function<int(const QUrl&)> opener);

private:
    static constexpr int kStopRetryMs = 10;

    bool StartDemoSensor(CPortMap& portMap);
    // After a stop signal: closes the open boxes, then the window.
    void ContinueStop();

    CCommandLine m_commandLine;
    CToolkitTranslation m_toolkitTranslation;
    CInterfaceLanguage m_language;  // --lang: the program's own texts
    std::unique_ptr<CSensorThread> m_demoSensor;
    std::unique_ptr<CStderrTraceSink> m_trace;
    std::unique_ptr<CCsvRecorder> m_recorder;
    // What the window tells of its readings and events; other sinks join the recorder here.
    std::unique_ptr<CMonitorFanOut> m_monitorSinks;
    CStopSignals* m_stopSignals = nullptr;
    bool m_bStopping = false;                     // a stop signal came
    std::unique_ptr<CMqttPublisher> m_publisher;  // --mqtt
    std::function<int(const QUrl&)> m_helpOpener;
};

}  // namespace vemora
