// The application tests' one application object is the program's own class.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/VemoraApp.h"
#include "res/resource.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    vemora::CVemoraApp app;
    app.SetAppTitle(QStringLiteral("vemora"));
    app.SetMessageBoxPresenter([](const vemora::MessageBoxRequest& request) {
        ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
        return vemora::IDOK;
    });
    return RUN_ALL_TESTS();
}
