// SPDX-License-Identifier: MIT
// Vemora's entry: reads the command line (bad arguments end here, before any
// window), then hands over to the application object, or runs the monitor
// without a window (--headless).

#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/InterfaceLanguage.h"
#include "app/PortList.h"
#include "app/StderrTraceSink.h"
#include "app/VemoraApp.h"
#include "headless/HeadlessMonitor.h"
#include "measure/MonitorFanOut.h"
#include "platform/core/StopSignals.h"
#include "publish/MqttPublisher.h"
#include "record/CsvRecorder.h"
#include "sensor/SensorThread.h"

// The one application object of the program.
vemora::CVemoraApp theApp;

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "vemora: %s\n", text.c_str());
}

// A record on a pipe whose reader has gone: the write fails with EPIPE and is reported
// once, instead of the signal ending the program without its stop command.
void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// --headless: no toolkit at all; SIGINT or SIGTERM ends the run.
int RunHeadless(const vemora::CCommandLine& commandLine) {
    using namespace vemora;
    CStopSignals stopSignals;
    if (stopSignals.Fd() < 0) {
        Say("cannot watch SIGINT and SIGTERM: " + stopSignals.Error());
        return 1;
    }
    IgnoreBrokenPipes();
    CCsvRecorder recorder;
    std::string error;
    if (!recorder.Open(commandLine.m_recordPath.value_or("-"), &error)) {
        Say(error);
        return 2;
    }
    recorder.SetErrorHandler(Say);
    CPortMap portMap = commandLine.m_portMap;
    std::unique_ptr<CSensorThread> demo;
    if (commandLine.m_bDemo) {
        demo = std::make_unique<CSensorThread>(CVemoraApp::DemoSensorOptions());
        if (!demo->IsOk()) {
            Say("cannot start the built-in sensor model: " + demo->Error());
            return 1;
        }
        portMap.Assign(1, demo->SlavePath());
    }
    CMonitorFanOut sinks;
    sinks.Add(&recorder);
    std::unique_ptr<CStderrTraceSink> trace;
    if (commandLine.m_bTrace) {
        trace = std::make_unique<CStderrTraceSink>();
    }
    std::unique_ptr<CMqttPublisher> publisher;  // --mqtt: the bedside box of a central station
    if (commandLine.m_mqttUrl) {
        publisher = CVemoraApp::MakePublisher(commandLine, trace.get(), Say);  // stderr, once
        if (!publisher->IsOk()) {
            Say("cannot publish to the MQTT broker: " + publisher->Error());
            return 1;
        }
        sinks.Add(publisher.get());
    }
    CHeadlessMonitor::SSettings settings;
    settings.baud = commandLine.m_nBaud;
    settings.portMap = &portMap;
    // The port named with --port is the one to watch; COM1 otherwise, and for the model.
    settings.port = demo ? 1 : commandLine.m_portMap.FirstAssigned().value_or(1);
    settings.endWithRecord = !publisher;  // nobody would hear of the readings any more
    settings.reconnect = commandLine.m_bReconnect;
    settings.staleAfterMs = commandLine.m_nStaleAfterMs;
    settings.trace = trace.get();
    CHeadlessMonitor monitor(settings, sinks, &recorder, Say);
    return monitor.Run(stopSignals.Fd());
}

}  // namespace

int main(int argc, char* argv[]) {
    using vemora::CCommandLine;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CCommandLine commandLine = CCommandLine::Parse(args);
    switch (commandLine.m_action) {
        case CCommandLine::Action::Help: {
            vemora::CInterfaceLanguage language;
            language.Load(QString::fromStdString(commandLine.m_language));
            std::fputs(CCommandLine::HelpText("vemora", &language).c_str(), stdout);
            return 0;
        }
        case CCommandLine::Action::List:
            std::fputs(vemora::CPortList::Text(commandLine.m_portMap).c_str(), stdout);
            return 0;
        case CCommandLine::Action::Version:
            std::fputs(CCommandLine::VersionText().c_str(), stdout);
            return 0;
        case CCommandLine::Action::Error:
            std::fprintf(stderr, "vemora: %s\nTry 'vemora --help' for more information.\n",
                         commandLine.m_error.c_str());
            return 2;
        case CCommandLine::Action::Run:
            break;
    }
    if (commandLine.m_mqttUrl) {
        // The broker's password stays ours: out of the process list and of the
        // environment that helpers we start (the desktop's opener) would inherit.
        CCommandLine::HidePasswords(argc, argv);
        ::unsetenv(CCommandLine::kPasswordVariable);
    }
    if (commandLine.m_bHeadless) {
        return RunHeadless(commandLine);
    }
    // Without a platform plugin or a display the toolkit would abort with a core dump.
    const auto environment = [](const char* name) { return std::getenv(name); };
    const vemora::SPlatformChoice platform =
        vemora::ChoosePlatform(commandLine.m_toolkitArgs, environment,
                               vemora::InstalledPlatforms(commandLine.m_toolkitArgs, environment));
    if (!platform.message.empty()) {
        Say(platform.message);
        return 1;
    }
    // SIGINT and SIGTERM end the window as 关闭程序 does, so the sensor hears the stop command,
    // the sinks are told and synced and the lock file goes; the record is opened before any
    // window, so a refused one ends the program here.
    vemora::CStopSignals stopSignals;
    if (stopSignals.Fd() < 0) {
        Say("cannot watch SIGINT and SIGTERM: " + stopSignals.Error());
    }
    if (commandLine.m_recordPath) {
        IgnoreBrokenPipes();
        theApp.SetCommandLine(commandLine);
        std::string error;
        if (!theApp.OpenRecord(&error)) {
            Say(error);
            return 2;
        }
    }
    theApp.SetStopSignals(&stopSignals);
    // QApplication sees the program name and the toolkit's own options only.
    std::vector<std::string> qtArgs{argv[0]};
    qtArgs.insert(qtArgs.end(), commandLine.m_toolkitArgs.begin(), commandLine.m_toolkitArgs.end());
    if (!platform.platform.empty()) {
        qtArgs.insert(qtArgs.end(), {"-platform", platform.platform});
    }
    std::vector<char*> qtArgv;
    for (std::string& arg : qtArgs) {
        qtArgv.push_back(arg.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication application(qtArgc, qtArgv.data());
    QGuiApplication::setDesktopFileName(QStringLiteral("vemora"));  // res/vemora.desktop
    theApp.SetCommandLine(commandLine);
    theApp.InitInstance();
    theApp.SetStopSignals(nullptr);
    return 0;
}
