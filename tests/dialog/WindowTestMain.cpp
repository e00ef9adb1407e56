// One QApplication and one application object for a window test program. A
// message box nobody expected fails the test instead of waiting for a person.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/WinApp.h"
#include "res/resource.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Windows are never shown on a real screen, also when the test list is read.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    vemora::CWinApp app;
    app.SetAppTitle(QStringLiteral("vemora"));
    app.SetDialogBkAndTextColor(vemora::RGB(255, 255, 255), vemora::RGB(0, 0, 0));
    app.SetMessageBoxPresenter([](const vemora::MessageBoxRequest& request) {
        ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
        return vemora::IDOK;
    });
    return RUN_ALL_TESTS();
}
