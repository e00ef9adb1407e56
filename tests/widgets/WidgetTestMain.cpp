// Runs the widget tests inside one QApplication and one application object. A
// message box nobody expected fails the test instead of waiting for a person.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/WinApp.h"
#include "res/resource.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs us without the test environment; never reach for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    vemora::CWinApp app;
    app.SetAppTitle(QStringLiteral("vemora"));
    app.SetMessageBoxPresenter([](const vemora::MessageBoxRequest& request) {
        ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
        return vemora::IDOK;
    });
    return RUN_ALL_TESTS();
}
