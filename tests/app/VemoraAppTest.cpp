// SPDX-License-Identifier: MIT
// CVemoraApp: the whole run from InitInstance to the end of the main window.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/VemoraApp.h"
#include "tests/dialog/WindowTestKit.h"

namespace vemora::test {
namespace {

class VemoraAppTest : public WindowTest {
protected:
    CVemoraApp& App() { return *static_cast<CVemoraApp*>(AfxGetApp()); }
    CVemoraDlg* Main() { return qobject_cast<CVemoraDlg*>(AfxGetMainWnd()); }
    CCommandLine WithPty() { return CCommandLine::Parse({"--port", "COM1=" + m_pty->SlavePath()}); }
};

enum class EndBy { Escape, CloseBox, CloseButton };

class AppEnds : public VemoraAppTest, public ::testing::WithParamInterface<EndBy> {};

TEST_P(AppEnds, TheRunEndsWithTheWindowAndLeavesNoMonitorThread) {
    const int threadsBefore = ThreadCount();
    App().SetCommandLine(WithPty());
    bool sawWindow = false;
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        ASSERT_NE(dlg, nullptr);
        sawWindow = dlg->isVisible() && dlg->SerialPort().IsOpen() && dlg->LampShowsOpen();
        // White dialog, black texts.
        EXPECT_EQ(dlg->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
        switch (GetParam()) {
            case EndBy::Escape:
                QTest::keyClick(dlg, Qt::Key_Escape);
                break;
            case EndBy::CloseBox:
                dlg->close();
                break;
            case EndBy::CloseButton:
                qobject_cast<QPushButton*>(dlg->GetDlgItem(IDC_BUTTON_CLOSE))->click();
                break;
        }
    });
    EXPECT_EQ(App().InitInstance(), FALSE);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    EXPECT_TRUE(m_boxes.empty());
}

std::string EndName(const ::testing::TestParamInfo<EndBy>& info) {
    switch (info.param) {
        case EndBy::Escape:
            return "Escape";
        case EndBy::CloseBox:
            return "CloseBox";
        case EndBy::CloseButton:
            return "CloseButton";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, AppEnds,
                         ::testing::Values(EndBy::Escape, EndBy::CloseBox, EndBy::CloseButton),
                         EndName);

TEST_F(VemoraAppTest, DemoShowsLiveReadingsAfterAStart) {
    App().SetCommandLine(CCommandLine::Parse({"--demo"}));
    QString temperature;
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        ASSERT_NE(dlg, nullptr);
        qobject_cast<QPushButton*>(dlg->GetDlgItem(IDC_BUTTON_TESTSTART))->click();
        auto* result = qobject_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_RESULT1));
        WaitUntil([&] {
            dlg->FlushDisplay();
            return !result->text().isEmpty();
        });
        temperature = result->text();
        dlg->close();
    });
    App().InitInstance();
    EXPECT_TRUE(temperature.startsWith(U("体温："))) << temperature.toStdString();
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(VemoraAppTest, F1OpensOurHelpWithTheDesktopsOpener) {
    App().SetCommandLine(WithPty());
    std::vector<QUrl> opened;
    App().SetHelpOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        QTest::keyClick(dlg->GetDlgItem(IDC_COMBO_PORT), Qt::Key_F1);
        QTest::keyClick(dlg, Qt::Key_F1, Qt::ShiftModifier);  // not help
        dlg->close();
    });
    App().InitInstance();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("README.md"));
}

// F1's help is looked up beside the program only, installed copies first.
TEST(HelpUrl, FoundFromTheProgramsOwnPlace) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    const auto put = [&dir](const QString& path) {
        ASSERT_TRUE(dir.mkpath(QFileInfo(dir.filePath(path)).path()));
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/bin")));
    EXPECT_TRUE(CVemoraApp::HelpUrl(bin).isEmpty());

    put(QStringLiteral("usr/share/man/man1/vemora.1.gz"));
    EXPECT_EQ(CVemoraApp::HelpUrl(bin), QUrl(QStringLiteral("man:vemora(1)")));

    put(QStringLiteral("usr/share/doc/vemora/README.md"));
    EXPECT_EQ(CVemoraApp::HelpUrl(bin).toLocalFile(),
              QFileInfo(dir.filePath(QStringLiteral("usr/share/doc/vemora/README.md")))
                  .canonicalFilePath());

    // A build folder inside a source tree finds the tree's README; a README
    // above a folder that is no Vemora source tree is not ours.
    put(QStringLiteral("src/README.md"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("src/build/ci/app")));
    EXPECT_TRUE(CVemoraApp::HelpUrl(dir.filePath(QStringLiteral("src/build/ci/app"))).isEmpty());
    put(QStringLiteral("src/app/VemoraApp.cpp"));
    EXPECT_EQ(CVemoraApp::HelpUrl(dir.filePath(QStringLiteral("src/build/ci/app"))).toLocalFile(),
              QFileInfo(dir.filePath(QStringLiteral("src/README.md"))).canonicalFilePath());
}

}  // namespace
}  // namespace vemora::test
