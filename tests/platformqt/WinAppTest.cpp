// SPDX-License-Identifier: MIT
// CWinApp: title, main window and the one road of message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include "platform/qt/WinApp.h"
#include "res/resource.h"

namespace vemora {
namespace {

// Checks the application object that AfxGetApp() hands out: its title, its message boxes and its
// dialog colours. That object outlives the single test, so SetUp puts in a presenter that records
// each request and answers IDOK at once, and TearDown sets the shared state again for whatever
// runs next. The parameterised fixture below reuses both steps and reads the recorded requests.
class WinApp : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& r) {
            m_boxes.push_back(r);
            return IDOK;
        });
    }
    void TearDown() override {
        // The presenter from SetUp captures this, so it must be replaced before the fixture is
        // destroyed. This one captures nothing and turns a stray box into a test failure.
        AfxGetApp()->SetMessageBoxPresenter([](const MessageBoxRequest& r) {
            ADD_FAILURE() << "unexpected message box: " << r.text.toStdString();
            return IDOK;
        });
        AfxGetApp()->SetAppTitle(QStringLiteral("vemora"));
        // A test's window is a local of its body and is already gone here, so the pointer must not
        // stay behind.
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    std::vector<MessageBoxRequest> m_boxes;
};

TEST_F(WinApp, TitleIsTheExecutablesBaseNameUnlessSet) {
    // An empty title selects the fallback: the executable's file name without its directory and
    // last suffix.
    AfxGetApp()->SetAppTitle(QString());
    EXPECT_EQ(AfxGetApp()->AppTitle(),
              QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    AfxGetApp()->SetAppTitle(QStringLiteral("vemora"));
    EXPECT_EQ(AfxGetApp()->AppTitle(), "vemora");
}

struct BoxRow {
    UINT type;
    BoxIcon icon;
};

class WinAppBoxes : public WinApp, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(WinAppBoxes, AfxMessageBoxTakesTheTitleAndTheIcon) {
    QWidget main;
    AfxGetApp()->m_pMainWnd = &main;
    EXPECT_EQ(AfxMessageBox(QStringLiteral("text"), GetParam().type), IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, AfxGetApp()->AppTitle());
    EXPECT_EQ(m_boxes[0].text, "text");
    EXPECT_EQ(m_boxes[0].icon, GetParam().icon);
    EXPECT_EQ(m_boxes[0].parent, &main);
    EXPECT_EQ(AfxGetMainWnd(), &main);
}

// MB_OK carries no icon bits, and the box is still expected to show the exclamation icon.
INSTANTIATE_TEST_SUITE_P(Types, WinAppBoxes,
                         ::testing::Values(BoxRow{MB_OK, BoxIcon::Exclamation},
                                           BoxRow{MB_ICONEXCLAMATION, BoxIcon::Exclamation},
                                           BoxRow{MB_ICONERROR, BoxIcon::Error}));

// The real box, left open: the call returns at once, the box stays up without holding
// its parent, and a newer one takes the older one's place.
TEST_F(WinApp, AModelessBoxStaysOpenAndANewerOneReplacesIt) {
    AfxGetApp()->SetMessageBoxPresenter(nullptr);  // the default: a QMessageBox
    QWidget main;
    main.show();
    const auto boxes = [&] {
        // A deferred delete waits for the event loop, which does not run here. Without this flush
        // a box due for deletion would still be found among the children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return main.findChildren<QMessageBox*>();
    };
    for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")}) {
        EXPECT_EQ(AfxGetApp()->ShowMessageBox(
                      {QStringLiteral("title"), text, BoxIcon::Error, &main, true}),
                  IDOK);
        const QList<QMessageBox*> open = boxes();
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0]->text(), text);
        EXPECT_TRUE(open[0]->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Emptiness afterwards shows that closing destroys the box and does not merely hide it.
    boxes()[0]->close();
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(WinApp, DialogColoursAreKeptForTheDialogs) {
    AfxGetApp()->SetDialogBkAndTextColor(RGB(1, 2, 3), RGB(4, 5, 6));
    EXPECT_TRUE(AfxGetApp()->HasDialogColors());
    EXPECT_EQ(AfxGetApp()->DialogBkColor(), RGB(1, 2, 3));
    EXPECT_EQ(AfxGetApp()->DialogTextColor(), RGB(4, 5, 6));
    // TearDown does not touch the colours, so the test itself leaves black on white behind.
    AfxGetApp()->SetDialogBkAndTextColor(RGB(255, 255, 255), RGB(0, 0, 0));
}

}  // namespace
}  // namespace vemora
