// SPDX-License-Identifier: MIT
// CDialog: a small template built into real widgets (offscreen).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/qt/DataExchange.h"
#include "platform/qt/Dialog.h"
#include "res/resource.h"
#include "tests/support/QtWaits.h"

namespace vemora::test {
namespace {

// Builds a dialog from a five-control template and checks its geometry, stacking, data exchange,
// ways of ending, timers, colours and window menu. TestDlg overrides the hooks that the base calls
// and keeps their effects in public fields for the tests to read. Tests that inspect widgets call
// Create first. Tests of the ending use DoModal, which blocks, so the action that ends it is
// queued beforehand with a zero timer.
constexpr int kEdit = 2001;
constexpr int kOk = IDOK;  // the platform ends the dialog with OnOK
constexpr int kOther = 2003;
constexpr int kOff = 2004;
constexpr int kUnder = 2005;

// Positions and sizes are dialog units, not pixels. The order of the controls matters, since it
// sets both the tab order and which control lies on top.
DialogTemplate SmallTemplate() {
    using K = ControlKind;
    return {900,
            U("小对话框"),
            200,
            100,
            U("宋体"),
            9,
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
            0,
            {
                {kEdit, K::Edit, "", 10, 10, 80, 12, WS_BORDER | WS_TABSTOP},
                {kOff, K::PushButton, "off", 10, 30, 40, 14, WS_DISABLED | WS_TABSTOP},
                {kOther, K::PushButton, "other", 60, 30, 40, 14, WS_TABSTOP},
                {kOk, K::PushButton, "ok", 110, 30, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
                // Lies beneath the edit where they overlap (later in the template).
                {kUnder, K::Static, "under", 50, 12, 100, 20, SS_LEFT | SS_NOTIFY},
            }};
}

// A dialog that records what the base calls.
class TestDlg : public CDialog {
public:
    TestDlg() : CDialog(SmallTemplate(), nullptr) {}
    QString m_text = QStringLiteral("start");
    int m_timerTicks = 0;
    int m_destroyed = 0;
    COLORREF m_editText = RGB(0, 255, 0);
    // A member because OnCtlColor returns its address, which must stay valid after the handler
    // returns.
    CBrush m_brush{RGB(0, 0, 0)};
    using CDialog::DialogUnitsToPixels;

protected:
    // One call serves both directions: pDX decides whether m_text goes to the edit or is read back
    // from it.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEdit, m_text); }
    void OnTimer(UINT nIDEvent) override {
        if (nIDEvent == 7) {
            ++m_timerTicks;
        }
    }
    void OnDestroy() override { ++m_destroyed; }
    HBRUSH OnCtlColor(CDC* pDC, QWidget* pWnd, UINT nCtlColor) override {
        // The base supplies the colours for all controls; only the edit then gets its own text
        // colour and brush.
        HBRUSH base = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
        if (GetDlgCtrlID(pWnd) == kEdit) {
            pDC->SetTextColor(m_editText);
            return &m_brush;
        }
        return base;
    }
};

TEST(Dialog, SizesAndPlacesInDialogUnitsOfItsFont) {
    TestDlg dlg;
    ASSERT_EQ(dlg.Create(), TRUE);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With a base of 8 by 16, the 200 by 100 template would be 400 by 200 pixels.
    const QSize base = dlg.DialogBaseUnits();
    ASSERT_GT(base.width(), 0);
    // The window keeps the template's proportions in the font's units.
    EXPECT_EQ(dlg.size(),
              QSize(qRound(200.0 * base.width() / 4), qRound(100.0 * base.height() / 8)));
    EXPECT_EQ(dlg.GetDlgItem(kOther)->geometry(), dlg.DialogUnitsToPixels(60, 30, 40, 14));
    EXPECT_EQ(dlg.GetDlgItem(kOther)->font().pointSize(), 9);
    EXPECT_EQ(dlg.windowTitle(), U("小对话框"));
    EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);
    EXPECT_EQ(CDialog::GetDlgCtrlID(dlg.GetDlgItem(kOk)), kOk);
}

TEST(Dialog, TemplateOrderIsTabOrderAndTheFirstControlLiesOnTop) {
    TestDlg dlg;
    dlg.Create();
    EXPECT_FALSE(dlg.GetDlgItem(kOff)->isEnabled());
    // The disabled button keeps its place in the chain, which holds widgets whether or not they
    // can take focus.
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->nextInFocusChain(), dlg.GetDlgItem(kOff));
    EXPECT_EQ(dlg.GetDlgItem(kOff)->nextInFocusChain(), dlg.GetDlgItem(kOther));
    EXPECT_EQ(dlg.GetDlgItem(kOther)->nextInFocusChain(), dlg.GetDlgItem(kOk));
    // The point (60, 15) lies in the edit, which spans 10 to 90 by 10 to 22, and in the static,
    // which spans 50 to 150 by 12 to 32. The one on top decides what childAt returns.
    const QPoint overlap = dlg.DialogUnitsToPixels(60, 15, 1, 1).topLeft();
    EXPECT_EQ(dlg.childAt(overlap), dlg.GetDlgItem(kEdit));
}

TEST(Dialog, DataExchangeRunsBothWaysAndOkSavesBeforeEnding) {
    TestDlg dlg;
    dlg.Create();
    auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEdit));
    EXPECT_EQ(edit->text(), "start");  // the base set-up's UpdateData(FALSE)
    edit->setText(QStringLiteral("typed"));
    // Queued before DoModal, because that call returns only once the dialog has ended.
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(edit, Qt::Key_Return); });
    EXPECT_EQ(dlg.DoModal(), IDOK);  // Enter pressed the default button, IDOK
    // The typed text has reached the member, so the exchange ran before the edit was gone.
    EXPECT_EQ(dlg.m_text, "typed");
    EXPECT_EQ(dlg.m_destroyed, 1);
}

struct EndRow {
    const char* name;
    // Called from the running modal loop with the dialog under test; it must end the dialog, or
    // DoModal would not return.
    std::function<void(TestDlg&)> end;
    int code;
};

class DialogEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(DialogEnds, WithTheCodeOfItsWay) {
    TestDlg dlg;
    QTimer::singleShot(0, &dlg, [&] { GetParam().end(dlg); });
    // DoModal is called without a prior Create and so has to build the window itself.
    EXPECT_EQ(dlg.DoModal(), GetParam().code);
    EXPECT_EQ(dlg.m_destroyed, 1);
    // The window is gone but the C++ object still lives, so its fields and state can be read here.
    EXPECT_TRUE(dlg.IsDestroyed());
}

// Three ways of dismissing the dialog give IDCANCEL, while EndDialog hands its own code through
// unchanged, here 42.
INSTANTIATE_TEST_SUITE_P(
    Ways, DialogEnds,
    ::testing::Values(
        EndRow{"Escape", [](TestDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL},
        EndRow{"CloseBox", [](TestDlg& d) { d.close(); }, IDCANCEL},
        EndRow{"WindowMenuClose", [](TestDlg& d) { d.SendSysCommand(SC_CLOSE); }, IDCANCEL},
        EndRow{"EndDialog", [](TestDlg& d) { d.EndDialog(42); }, 42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dialog, TimerDeliversItsIdUntilKilled) {
    TestDlg dlg;
    dlg.Create();
    EXPECT_EQ(dlg.SetTimer(7, 5), 7u);
    // Three ticks show that the timer repeats and does not fire just once.
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_timerTicks >= 3; }));
    EXPECT_EQ(dlg.KillTimer(7), TRUE);
    EXPECT_FALSE(dlg.HasTimer(7));
    // Killing a timer that no longer exists is reported as FALSE.
    EXPECT_EQ(dlg.KillTimer(7), FALSE);
}

// Its ticks call the function on a thread of its own, never OnTimer, until the timer
// is killed, taken again as a plain one, or the window goes.
TEST(Dialog, ATimerTickingElsewhereRunsItsFunctionOffTheWindowThread) {
    struct SSeen {
        std::mutex mutex;
        int ticks = 0;
        bool onWindowThread = false;
    };
    const auto seen = std::make_shared<SSeen>();
    const auto tick = [seen, windowThread = std::this_thread::get_id()] {
        std::lock_guard guard(seen->mutex);
        ++seen->ticks;
        seen->onWindowThread |= std::this_thread::get_id() == windowThread;
    };
    const auto ticks = [&] {
        std::lock_guard guard(seen->mutex);
        return seen->ticks;
    };
    // Whether the ticks stopped with `end`.
    const auto stopsWith = [&](const std::function<void()>& end) {
        end();
        const int at = ticks();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return ticks() == at;
    };
    auto dlg = std::make_unique<TestDlg>();
    dlg->Create();
    ASSERT_EQ(dlg->SetTimer(7, 5, tick), 7u);
    EXPECT_TRUE(dlg->HasTimer(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no event loop meanwhile
    EXPECT_GE(ticks(), 3);
    EXPECT_EQ(dlg->m_timerTicks, 0);
    EXPECT_TRUE(stopsWith([&] { EXPECT_EQ(dlg->KillTimer(7), TRUE); }));

    dlg->SetTimer(7, 5, tick);
    EXPECT_TRUE(stopsWith([&] { dlg->SetTimer(7, 5); }));
    EXPECT_TRUE(WaitUntil([&] { return dlg->m_timerTicks >= 3; })) << "the plain timer";
    dlg->SetTimer(8, 5, tick);
    EXPECT_TRUE(stopsWith([&] { dlg.reset(); }));
    std::lock_guard guard(seen->mutex);
    EXPECT_FALSE(seen->onWindowThread);
}

TEST(Dialog, ColoursComeFromTheColourHandlerByControl) {
    TestDlg dlg;
    dlg.Create();
    QWidget* edit = dlg.GetDlgItem(kEdit);
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), QColor(0, 0, 0));
    // Others get the application's dialog colours: white background, black text.
    EXPECT_EQ(dlg.GetDlgItem(kUnder)->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(0, 0, 0));
    EXPECT_EQ(dlg.palette().color(QPalette::Active, QPalette::Window), QColor(255, 255, 255));
    dlg.m_editText = RGB(255, 0, 0);
    // Makes the dialog ask the colour handler again, so that the new m_editText reaches the edit's
    // palette.
    dlg.RefreshControlColors();
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
}

TEST(Dialog, WindowMenuHasThePlatformEntriesThenTheAppendedOnes) {
    TestDlg dlg;
    dlg.Create();
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x0020, QStringLiteral("extra"));
    // Built after the appends, so the result joins the platform entries with the two added ones.
    const auto built = dlg.BuildSystemMenu();
    const QList<QAction*> actions = built->actions();
    // Guards the indexing from the end below, where the appended separator and "extra" must come
    // last and in that order.
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions.front()->data().toUInt(), SC_RESTORE);
    EXPECT_FALSE(actions.front()->isEnabled());  // not minimised or maximised
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), "extra");
    // Searched for by command, so the test does not fix where the close entry stands.
    bool hasClose = false;
    for (QAction* a : actions) {
        hasClose = hasClose || a->data().toUInt() == SC_CLOSE;
    }
    EXPECT_TRUE(hasClose);
}

}  // namespace
}  // namespace vemora::test
