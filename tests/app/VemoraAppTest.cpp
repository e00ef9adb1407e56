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
#include "tests/support/XdgSandbox.h"
#include "widgets/HyperLink.h"

namespace vemora::test {
namespace {

// Runs the application object through InitInstance, which returns only when the main window has
// ended. The steps of a test are therefore queued with a zero timer before that call and run
// inside its event loop, where they find the window through Main(), act on it and close it.
// Results are carried out in local variables and checked after InitInstance has returned. The
// application object is shared by the tests, so what a test changes on it, such as colours or the
// help opener, is set back.
class VemoraAppTest : public WindowTest {
protected:
    CVemoraApp& App() { return *static_cast<CVemoraApp*>(AfxGetApp()); }
    // Null while there is no main window, so it gives a window only inside the queued steps.
    CVemoraDlg* Main() { return qobject_cast<CVemoraDlg*>(AfxGetMainWnd()); }
    CCommandLine WithPty() { return CCommandLine::Parse({"--port", "COM1=" + m_pty->SlavePath()}); }
};

// The engine's monitor threads by their name: other threads come and go with the platform
// (the xcb one starts some of its own with the first window).
int MonitorThreads() {
    int count = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // The kernel ends the name with a newline, hence trimmed(). Linux keeps at most 15
        // characters of a thread name; this one has 14 and is not cut. A thread that ends between
        // the listing and the open is skipped.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "vemora-monitor") {
            ++count;
        }
    }
    return count;
}

enum class EndBy { Escape, CloseBox, CloseButton };

class AppEnds : public VemoraAppTest, public ::testing::WithParamInterface<EndBy> {
protected:
    // Puts back white and black, which the test replaced on the shared application object.
    void TearDown() override {
        App().SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
        VemoraAppTest::TearDown();
    }
};

TEST_P(AppEnds, TheRunEndsWithTheWindowAndLeavesNoMonitorThread) {
    ASSERT_EQ(MonitorThreads(), 0);
    App().SetCommandLine(WithPty());
    // Colours of no dialog: white and black come only from InitInstance.
    App().SetDialogBkAndTextColor(RGB(1, 2, 3), RGB(4, 5, 6));
    bool sawWindow = false;
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        ASSERT_NE(dlg, nullptr);
        // The monitor thread names itself once it runs.
        sawWindow = dlg->isVisible() && dlg->Session().Port().IsOpen() && dlg->LampShowsOpen() &&
                    WaitUntil([] { return MonitorThreads() == 1; });
        // White dialog, black texts.
        EXPECT_EQ(dlg->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
        EXPECT_EQ(dlg->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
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
    EXPECT_TRUE(WaitUntil([&] { return MonitorThreads() == 0; }));
    EXPECT_TRUE(m_boxes.empty());
}

// Gives the cases readable names in place of the index numbers GoogleTest would use.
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
        // The result of the wait is not checked here: on a timeout the text stays empty, and the
        // prefix check after the run fails.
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

TEST_F(VemoraAppTest, AnUnwritableRecordIsReportedOnceAndTheWindowGoesOn) {
    CCommandLine commandLine = WithPty();
    // On Linux /dev/full can be opened, but each write to it fails with "No space left on device".
    // The record thus starts and then fails at its first write.
    commandLine.m_recordPath = "/dev/full";
    App().SetCommandLine(commandLine);
    QString shown;
    std::size_t boxesAfterFrames = 0;
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        ASSERT_NE(dlg, nullptr);
        // The port-opened line already failed; the box comes from the event loop.
        ASSERT_TRUE(WaitUntil([&] { return !m_boxes.empty(); }));
        auto* result = qobject_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_RESULT1));
        // Two temperature frames: 0x016D is 365, shown as 36.5, and 0x016E is 366, shown as 36.6.
        // Waiting for 36.6 makes sure the second frame has come through before the boxes are
        // counted.
        ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00, 0xFC, 0xC0, 0x01, 0x6E, 0x00}));
        WaitUntil([&] {
            dlg->FlushDisplay();
            return result->text().contains(QStringLiteral("36.6"));
        });
        shown = result->text();
        // Counted while the window is still open. The count after the run must be 1 as well, so
        // closing adds no second box.
        boxesAfterFrames = m_boxes.size();
        dlg->close();
    });
    App().InitInstance();
    EXPECT_TRUE(shown.contains(QStringLiteral("36.6"))) << shown.toStdString();
    EXPECT_EQ(boxesAfterFrames, 1u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].request.text.contains(QStringLiteral("/dev/full")));
    EXPECT_TRUE(m_boxes[0].request.text.contains(QStringLiteral("No space left on device")));
}

TEST_F(VemoraAppTest, F1OpensOurHelpWithTheDesktopsOpener) {
    App().SetCommandLine(WithPty());
    std::vector<QUrl> opened;
    // Stands in for the desktop: it notes each address and reports success, so nothing is really
    // opened.
    App().SetHelpOpener([&](const QUrl& url) {
        opened.push_back(url);
        return LAUNCH_SUCCEEDED;
    });
    QTimer::singleShot(0, [&] {
        CVemoraDlg* dlg = Main();
        // The key goes to the port list, not the window itself, so help must also work while a
        // control inside has the focus.
        QTest::keyClick(dlg->GetDlgItem(IDC_COMBO_PORT), Qt::Key_F1);
        QTest::keyClick(dlg, Qt::Key_F1, Qt::ShiftModifier);  // not help
        dlg->close();
    });
    App().InitInstance();
    // The opener refers to the local vector, so it must be gone from the application object before
    // this test returns.
    App().SetHelpOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("README.md"));
}

// F1 takes the link's road: the real desktop opener (xdg-open) with handlers of our own.
struct HelpCase {
    const char* name;
    const char* handler;  // after leaving its argument; null: no handler for the help file
    // The error code whose text the box must show; empty when the help opens and no box is
    // expected.
    std::optional<int> shownCode;
};

// GoogleTest finds this by its name and prints the case's name where it would else dump the bytes
// of the struct.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpOpens : public VemoraAppTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpOpens, F1OpensTheHelpFileWithTheDesktopsHandlerOrTellsWhyNot) {
    if (const QString why = CXdgSandbox::Unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    // The same lookup F1 uses, so the path compared below is the one the handler is given.
    const QString help = CVemoraApp::HelpUrl(QCoreApplication::applicationDirPath()).toLocalFile();
    ASSERT_FALSE(help.isEmpty()) << "the build tree has its README";
    const HelpCase& c = GetParam();
    CXdgSandbox desktop;
    const QString seen = desktop.FilePath(QStringLiteral("seen"));
    if (c.handler != nullptr) {
        // The script first writes its argument to the "seen" file and then runs the case's own
        // ending. With "exit 1" the handler has thus been called and still reports failure.
        const QByteArray script =
            "printf '%s\\n' \"$1\" > '" + seen.toUtf8() + "'\n" + c.handler + '\n';
        // What the opener takes a Markdown file for depends on the type database.
        for (const char* type : {"text/plain", "text/markdown", "text/x-markdown"}) {
            desktop.SetHandler(QString::fromLatin1(type), script);
        }
    }
    App().SetCommandLine(WithPty());
    App().SetHelpOpener(nullptr);  // the program's own
    QTimer::singleShot(0, [&] {
        QTest::keyClick(Main()->GetDlgItem(IDC_COMBO_PORT), Qt::Key_F1);
        Main()->close();
    });
    App().InitInstance();
    if (!c.shownCode) {
        EXPECT_TRUE(m_boxes.empty());
        QFile file(seen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the handler did not run";
        // The one line the script wrote: the plain path of the help file and the newline from
        // printf.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), help + u'\n');
    } else {
        ASSERT_EQ(m_boxes.size(), 1u);
        // The box shows the heading, the path on the next line, a blank line and then the text for
        // the code.
        EXPECT_EQ(m_boxes[0].request.text, U("无法打开帮助文件：") + u'\n' + help +
                                               QStringLiteral("\n\n") +
                                               CHyperLink::OpenErrorText(*c.shownCode));
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, HelpOpens,
                         ::testing::Values(HelpCase{"Present", "exit 0", std::nullopt},
                                           HelpCase{"Absent", nullptr, SE_ERR_NOASSOC},
                                           HelpCase{"Fails", "exit 1", SE_ERR_ASSOCINCOMPLETE}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) {
                             return std::string(info.param.name);
                         });

// F1's help is looked up beside the program only, installed copies first.
TEST(HelpUrl, FoundFromTheProgramsOwnPlace) {
    // The tree is built up step by step under one temporary root, and each lookup sees all the
    // files put there so far. The order of the steps is therefore part of the test.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    // Makes an empty file and the folders above it; the lookup is judged by which files exist, not
    // by what they hold.
    const auto put = [&dir](const QString& path) {
        ASSERT_TRUE(dir.mkpath(QFileInfo(dir.filePath(path)).path()));
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/bin")));
    EXPECT_TRUE(CVemoraApp::HelpUrl(bin).isEmpty());

    put(QStringLiteral("usr/share/man/man1/vemora.1.gz"));
    // With no README yet, the manual page is the answer, as a man: address and not a file path.
    EXPECT_EQ(CVemoraApp::HelpUrl(bin), QUrl(QStringLiteral("man:vemora(1)")));

    put(QStringLiteral("usr/share/doc/vemora/README.md"));
    // The manual page is still there, so this also shows that the README goes before it. Canonical
    // paths are compared because the temporary folder may itself be reached through a link.
    EXPECT_EQ(CVemoraApp::HelpUrl(bin).toLocalFile(),
              QFileInfo(dir.filePath(QStringLiteral("usr/share/doc/vemora/README.md")))
                  .canonicalFilePath());

    // A build folder inside a source tree finds the tree's README; a README
    // above a folder that is no Vemora source tree is not ours.
    put(QStringLiteral("src/README.md"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("src/build/ci/app")));
    EXPECT_TRUE(CVemoraApp::HelpUrl(dir.filePath(QStringLiteral("src/build/ci/app"))).isEmpty());
    // This source file is what marks src as a Vemora tree. The same lookup, empty a step ago, now
    // climbs from app over ci and build to src and finds its README.
    put(QStringLiteral("src/app/VemoraApp.cpp"));
    EXPECT_EQ(CVemoraApp::HelpUrl(dir.filePath(QStringLiteral("src/build/ci/app"))).toLocalFile(),
              QFileInfo(dir.filePath(QStringLiteral("src/README.md"))).canonicalFilePath());

    // A build folder elsewhere finds it through the link the build puts at its top, from
    // the program and from a test one level further down.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("elsewhere/app")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("elsewhere/tests/app")));
    // The answer is the link's target, src/README.md, not the path of the link in the build
    // folder.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("src/README.md")),
                            dir.filePath(QStringLiteral("elsewhere/README.md"))));
    for (const char* exeDir : {"elsewhere/app", "elsewhere/tests/app"}) {
        EXPECT_EQ(CVemoraApp::HelpUrl(dir.filePath(QString::fromLatin1(exeDir))).toLocalFile(),
                  QFileInfo(dir.filePath(QStringLiteral("src/README.md"))).canonicalFilePath())
            << exeDir;
    }
}

}  // namespace
}  // namespace vemora::test
