// SPDX-License-Identifier: MIT
// Vemora's entry: reads the command line (bad arguments end here, before any
// window), then hands over to the application object.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PortList.h"
#include "app/VemoraApp.h"

// The one application object of the program.
vemora::CVemoraApp theApp;

int main(int argc, char* argv[]) {
    using vemora::CCommandLine;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CCommandLine commandLine = CCommandLine::Parse(args);
    switch (commandLine.m_action) {
        case CCommandLine::Action::Help:
            std::fputs(CCommandLine::HelpText("vemora").c_str(), stdout);
            return 0;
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
    // QApplication sees the program name and the toolkit's own options only.
    std::vector<std::string> qtArgs{argv[0]};
    qtArgs.insert(qtArgs.end(), commandLine.m_toolkitArgs.begin(), commandLine.m_toolkitArgs.end());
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
    return 0;
}
