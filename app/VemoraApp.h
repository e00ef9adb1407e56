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
#include "app/ToolkitTranslation.h"
#include "platform/qt/WinApp.h"

namespace vemora {

class CMqttPublisher;
class CSensorThread;
class CStderrTraceSink;

class CVemoraApp : public CWinApp {
public:
    CVemoraApp();
    ~CVemoraApp() override;

    // The command line's choices for the next InitInstance.
    void SetCommandLine(const CCommandLine& commandLine);
    // Runs the main window modally until it ends; always FALSE.
    BOOL InitInstance() override;

    // F1: opens our help as a link opens its target.
    void OnHelp();
    // What F1 shows for a program in exeDir: the README installed beside it
    // (exeDir/../share/doc/vemora), else its installed man page, else, for a program
    // run where it was built inside the source tree, that tree's README. Empty: none.
    static QUrl HelpUrl(const QString& exeDir);
    // Tests replace the desktop's opener (none: the desktop's again); it answers a link's
    // launch code (above 32: opened).
    void SetHelpOpener(std::function<int(const QUrl&)> opener);

private:
    bool StartDemoSensor(CPortMap& portMap);

    CCommandLine m_commandLine;
    CToolkitTranslation m_toolkitTranslation;
    std::unique_ptr<CSensorThread> m_demoSensor;
    std::unique_ptr<CStderrTraceSink> m_trace;
    std::unique_ptr<CMqttPublisher> m_publisher;  // --mqtt
    std::function<int(const QUrl&)> m_helpOpener;
};

}  // namespace vemora
