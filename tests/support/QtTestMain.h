// SPDX-License-Identifier: MIT
#pragma once
// The main of every window test program: one QApplication and one application
// object (App), offscreen unless told otherwise, white dialogs with black text as
// the program has them, and a message box nobody expected fails the test instead
// of waiting for a person. On the xcb or wayland platform without a display the
// program skips (exit 77) rather than abort: those tiers run under Xvfb and weston
// (tests/run-all.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/WinApp.h"
#include "res/Resources.h"

namespace vemora::test {

template <class App>
int RunWindowTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs us without the test environment; never reach for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("no X display: the real-desktop tier runs on Xvfb (tests/run-all.sh)\n", stderr);
        return 77;
    }
    if (qgetenv("QT_QPA_PLATFORM") == "wayland" && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("no Wayland display: that tier runs on weston (tests/with-weston.sh)\n", stderr);
        return 77;
    }
    QApplication qapp(argc, argv);
    App app;
    app.SetAppTitle(QStringLiteral("vemora"));
    app.SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
    app.SetPictureLoader({res::LoadIcon, res::LoadBitmap});
    app.SetMessageBoxPresenter([](const MessageBoxRequest& request) {
        ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
        return IDOK;
    });
    const int result = RUN_ALL_TESTS();
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        // Qt 6.4's Wayland plugin now and then waits forever for its event thread while the
        // application object is destroyed (the thread itself waits in wl_display_read_events
        // for a read that never comes), most often under load; the tests have ended, so end
        // without it. An opener a test left to the application is ended as its destructor
        // would: left running, it would hold our output, and so ctest, until it ended.
        for (QProcess* process : qapp.findChildren<QProcess*>()) {
            process->kill();
            process->waitForFinished(1000);
        }
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}

}  // namespace vemora::test
