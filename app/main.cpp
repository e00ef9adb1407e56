// SPDX-License-Identifier: MIT
// Vemora's entry: reads the command line (bad arguments end here, before any
// window), then hands over to the application object.

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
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
    int qtArgc = 1;  // our options are ours; Qt's own come from the environment
    QApplication application(qtArgc, argv);
    theApp.SetCommandLine(commandLine);
    theApp.InitInstance();
    return 0;
}
