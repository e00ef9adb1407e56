// SPDX-License-Identifier: MIT
// The main window's port and baud lists as an operator meets them on a desktop:
// real focus, keyboard and wheel, and the engine's reports arriving meanwhile.
// Runs offscreen and on the real-desktop tier (xcb on Xvfb).
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/dialog/WindowTestKit.h"
#include "tests/dialog/XTestWheel.h"

namespace vemora::test {
namespace {

const QString kNotFoundOrBusy = U("没有发现此串口或被占用");
const QString kRetry = U("没有成功，请重试");
const QString kNotOpen = U("串口没有打开，请打开串口");

// Ends the test program with a message if the test has not finished in time: a
// window thread that waits for itself never returns to any check.
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : m_thread([this, what] {
              std::unique_lock guard(m_lock);
              if (!m_cv.wait_for(guard, std::chrono::seconds(60), [this] { return m_done; })) {
                  std::fprintf(stderr, "hung (window thread waits for itself): %s\n", what);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class VemoraDlgListTest : public WindowTest {
protected:
    void SetUp() override {
        if (NeedsActivation() && QGuiApplication::platformName() == QStringLiteral("wayland")) {
            GTEST_SKIP() << "a Wayland compositor activates a window through its seat, and "
                            "headless weston has none (the X tiers cover these)";
        }
        WindowTest::SetUp();
    }
    // Most of these give a control the focus, which only an active window takes.
    virtual bool NeedsActivation() const { return true; }

    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(Item(id)); }

    // The window shown and active, with the focus in that control.
    void FocusIn(QWidget* control) {
        m_dlg->show();
        m_dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return control->hasFocus(); }));
    }

    // Replaces the typed part of a list's edit part with that text, key by key.
    void Type(QComboBox* combo, const char* text) {
        combo->lineEdit()->selectAll();
        QTest::keyClick(combo, Qt::Key_Backspace);
        QTest::keyClicks(combo, QString::fromUtf8(text));
    }

    // The program's own boxes and dialogs (they take the focus as on a desktop), each
    // closed with Esc once it is the active window; their first text lines in order.
    void CloseRealBoxes() {
        AfxGetApp()->SetMessageBoxPresenter(nullptr);
        m_closer.setInterval(10);
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            if (box->isActiveWindow()) {
                auto* message = qobject_cast<QMessageBox*>(box);
                m_realBoxes << (message != nullptr ? message->text() : box->windowTitle())
                                   .section(QLatin1Char('\n'), 0, 0);
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (QApplication::activeWindow() == nullptr) {
                // Without a window manager nothing gives a box shown to an
                // inactive program the focus; a desktop would.
                box->activateWindow();
            }
        });
        m_closer.start();
    }
    bool NoBoxOpen() const { return QApplication::activeModalWidget() == nullptr; }

    // The line hangs up for good; COM1 then leads nowhere (another program may get
    // the same pseudo-terminal number at once).
    void LoseTheDevice() {
        m_map.Assign(1, kMissingDevice);
        m_slave.Reset(-1);
        m_pty->Hangup();
    }

    QTimer m_closer;
    QStringList m_realBoxes;
};

// ---- A list and an engine report: the window never waits for itself ----

TEST_F(VemoraDlgListTest, TypedTextThenALostDeviceAndItsBoxClosedLeaveTheWindowAnswering) {
    const Watchdog dog("typed text, a lost device and its box");
    CVemoraDlg& dlg = MakeDialog();
    auto* baud = Combo(IDC_COMBO_BAUD);
    FocusIn(baud);
    Type(baud, "19200");
    CloseRealBoxes();
    LoseTheDevice();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.LampShowsOpen() && !m_realBoxes.isEmpty(); }));
    EXPECT_TRUE(m_realBoxes.front().startsWith("WARNING:  ReadFile() Failed"));
    // Whatever the report left to do is done; the window still answers a click.
    ASSERT_TRUE(WaitUntil([&] { return NoBoxOpen() && !dlg.Session().Port().IsOpen(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(WaitUntil([&] { return NoBoxOpen(); }));
    const qsizetype before = m_realBoxes.size();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(m_realBoxes.size(), before + 1);
    EXPECT_EQ(m_realBoxes.back(), kNotOpen);
}

struct InsideReportRow {
    const char* name;
    int combo;
    int index;
    UINT portNo;
    UINT baudRate;
    const char* secondBox;
};

class ChoiceInsideAReport : public VemoraDlgListTest,
                            public ::testing::WithParamInterface<InsideReportRow> {
protected:
    bool NeedsActivation() const override { return false; }  // chosen as from the popup
};

// A choice that reaches its handler while the engine's report is up waits until the
// report has returned, then re-opens as usual (the device is gone: its own box).
TEST_P(ChoiceInsideAReport, RunsOnlyAfterTheReportReturns) {
    const InsideReportRow& row = GetParam();
    const Watchdog dog(row.name);
    CVemoraDlg& dlg = MakeDialog();
    bool chosen = false;
    UINT portInside = 0;
    UINT baudInside = 0;
    AfxGetApp()->SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        m_boxes.push_back({request, true, dlg.LampShowsOpen()});
        if (request.caption == "Application Error" && !chosen) {
            chosen = true;
            Choose(row.combo, row.index);
            portInside = dlg.PortNo();
            baudInside = dlg.BaudRate();
        }
        return IDOK;
    });
    LoseTheDevice();
    ASSERT_TRUE(WaitUntil([&] { return m_boxes.size() >= 2; }));
    EXPECT_EQ(portInside, 1u);
    EXPECT_EQ(baudInside, 9600u);
    EXPECT_TRUE(m_boxes[0].request.text.startsWith("WARNING:  ReadFile() Failed"));
    EXPECT_EQ(BoxTexts()[1], U(row.secondBox));
    EXPECT_EQ(dlg.PortNo(), row.portNo);
    EXPECT_EQ(dlg.BaudRate(), row.baudRate);
    EXPECT_FALSE(dlg.LampShowsOpen());
    EXPECT_EQ(m_boxes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChoiceInsideAReport,
    ::testing::Values(InsideReportRow{"Port", IDC_COMBO_PORT, 0, 1, 9600, "没有发现此串口或被占用"},
                      InsideReportRow{"Baud", IDC_COMBO_BAUD, 1, 1, 19200, "没有成功，请重试"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Typed text is never a choice ----

enum class Leave { Tab, Click, Esc, Enter, AboutBox, MessageBox };

struct TypedRow {
    const char* name;
    int combo;
    const char* typed;
    Leave leave;
};

class TypedTextTable : public VemoraDlgListTest, public ::testing::WithParamInterface<TypedRow> {};

// Whatever takes the focus from a list with typed text in it, the port and the rate
// stay, the list's item stays, and the line is not re-opened.
TEST_P(TypedTextTable, LeavesPortRateAndItemAsTheyWere) {
    const TypedRow& row = GetParam();
    const Watchdog dog(row.name);
    CVemoraDlg& dlg = MakeDialog();
    auto* combo = Combo(row.combo);
    FocusIn(combo);
    Type(combo, row.typed);
    CloseRealBoxes();
    switch (row.leave) {
        case Leave::Tab:
            QTest::keyClick(combo, Qt::Key_Tab);
            break;
        case Leave::Click: {
            QWidget* screen = Item(IDC_EDIT_SCREEN);
            QTest::mouseClick(screen, Qt::LeftButton, {}, screen->rect().center());
            break;
        }
        case Leave::Esc:
            QTest::keyClick(combo, Qt::Key_Escape);  // ends the window
            break;
        case Leave::Enter:
            QTest::keyClick(combo, Qt::Key_Return);  // the default button: a test starts
            EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC0, 0xB0}));
            break;
        case Leave::AboutBox:
            dlg.SendSysCommand(IDM_ABOUTBOX);
            break;
        case Leave::MessageBox:
            AfxMessageBox(U("a box"));
            break;
    }
    ASSERT_TRUE(WaitUntil(
        [&] { return NoBoxOpen() && (row.leave == Leave::Enter || !combo->hasFocus()); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dlg.PortNo(), 1u);
    EXPECT_EQ(dlg.BaudRate(), 9600u);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600));
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_TRUE(m_boxes.empty());
    for (const QString& text : m_realBoxes) {
        EXPECT_FALSE(text.startsWith(kNotFoundOrBusy) || text.startsWith(kRetry))
            << text.toStdString();
    }
    if (row.leave != Leave::Esc) {
        EXPECT_TRUE(MonitorDelivers());  // the same monitor, never stopped
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, TypedTextTable,
    ::testing::Values(TypedRow{"RateThenTab", IDC_COMBO_BAUD, "19200", Leave::Tab},
                      TypedRow{"RateThenClick", IDC_COMBO_BAUD, "19200", Leave::Click},
                      TypedRow{"RateThenEsc", IDC_COMBO_BAUD, "19200", Leave::Esc},
                      TypedRow{"RateThenEnter", IDC_COMBO_BAUD, "19200", Leave::Enter},
                      TypedRow{"RateThenAboutBox", IDC_COMBO_BAUD, "19200", Leave::AboutBox},
                      TypedRow{"RateThenABox", IDC_COMBO_BAUD, "19200", Leave::MessageBox},
                      TypedRow{"CompletedFiveThenTab", IDC_COMBO_BAUD, "5", Leave::Tab},
                      TypedRow{"CompletedFiveThenClick", IDC_COMBO_BAUD, "5", Leave::Click},
                      TypedRow{"PortThenTab", IDC_COMBO_PORT, "COM3", Leave::Tab},
                      TypedRow{"PortThenClick", IDC_COMBO_PORT, "COM3", Leave::Click}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VemoraDlgListTest, InlineCompletionOnlyShowsTheItemInTheEditPart) {
    MakeDialog();
    auto* baud = Combo(IDC_COMBO_BAUD);
    FocusIn(baud);
    Type(baud, "5");
    EXPECT_EQ(baud->lineEdit()->text(), "56000");
    QTest::keyClick(baud, Qt::Key_Tab);
    EXPECT_EQ(m_dlg->BaudRate(), 9600u);
    EXPECT_EQ(baud->currentIndex(), 0);
}

// ---- Choosing an item counts ----

enum class Choice { PopupKeyboard, PopupMouse, ClosedListKeyboard };

struct ChoiceRow {
    const char* name;
    Choice how;
};

class ChoosingTable : public VemoraDlgListTest, public ::testing::WithParamInterface<ChoiceRow> {};

TEST_P(ChoosingTable, ReopensAtTheChosenRate) {
    const Watchdog dog(GetParam().name);
    CVemoraDlg& dlg = MakeDialog();
    auto* baud = Combo(IDC_COMBO_BAUD);
    FocusIn(baud);
    Type(baud, "9");  // typed text first: the choice still counts
    switch (GetParam().how) {
        case Choice::PopupKeyboard:
            QTest::keyClick(baud, Qt::Key_F4);
            ASSERT_TRUE(WaitUntil([&] { return baud->view()->isVisible(); }));
            QTest::keyClick(baud->view(), Qt::Key_Down);
            QTest::keyClick(baud->view(), Qt::Key_Return);
            break;
        case Choice::PopupMouse: {
            baud->showPopup();
            ASSERT_TRUE(WaitUntil([&] { return baud->view()->isVisible(); }));
            const QRect item = baud->view()->visualRect(baud->model()->index(1, 0));
            QTest::mouseClick(baud->view()->viewport(), Qt::LeftButton, {}, item.center());
            break;
        }
        case Choice::ClosedListKeyboard:
            QTest::keyClick(baud, Qt::Key_Down);
            break;
    }
    ASSERT_TRUE(WaitUntil([&] { return dlg.BaudRate() == 19200u; }));
    EXPECT_EQ(baud->currentIndex(), 1);
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B19200));
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ChoosingTable,
                         ::testing::Values(ChoiceRow{"PopupKeyboard", Choice::PopupKeyboard},
                                           ChoiceRow{"PopupMouse", Choice::PopupMouse},
                                           ChoiceRow{"ClosedListKeyboard",
                                                     Choice::ClosedListKeyboard}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The wheel ----

// Counts the wheel events a widget is offered.
class WheelCounter : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            ++m_seen;
        }
        return false;
    }
    int m_seen = 0;
};

// Real notches with the pointer over that widget; true once it was offered them all.
bool WheelOver(QWidget* over, int count, bool down) {
    WheelCounter counter;
    over->installEventFilter(&counter);
    const bool sent = SendWheelNotchesOnX(over->mapToGlobal(over->rect().center()), count, down);
    const bool offered = sent && WaitUntil([&] { return counter.m_seen >= count; });
    over->removeEventFilter(&counter);
    return offered;
}

class WheelTest : public VemoraDlgListTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") {
            GTEST_SKIP() << "real wheel events need an X server (the desktop tier)";
        }
        VemoraDlgListTest::SetUp();
    }
};

TEST_F(WheelTest, ThreeNotchesOverAListWithoutTheFocusChangeNothing) {
    CVemoraDlg& dlg = MakeDialog();
    FocusIn(Item(IDC_EDIT_SCREEN));
    auto* port = Combo(IDC_COMBO_PORT);
    ASSERT_TRUE(WheelOver(port, 3, true));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(dlg.PortNo(), 1u);
    EXPECT_EQ(port->currentIndex(), 0);
    EXPECT_TRUE(Item(IDC_EDIT_SCREEN)->hasFocus());
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_TRUE(MonitorDelivers());
}

TEST_F(WheelTest, ANotchOnTheFocusedListChoosesTheNextItem) {
    CVemoraDlg& dlg = MakeDialog();
    auto* baud = Combo(IDC_COMBO_BAUD);
    FocusIn(baud);
    ASSERT_TRUE(WheelOver(baud, 1, true));
    ASSERT_TRUE(WaitUntil([&] { return dlg.BaudRate() == 19200u; }));
    EXPECT_EQ(baud->currentIndex(), 1);
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B19200));
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
}  // namespace vemora::test
