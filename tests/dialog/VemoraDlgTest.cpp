// SPDX-License-Identifier: MIT
// The main window on real widgets (offscreen) with COM1 on a pseudo-terminal.
#include <sys/file.h>
#include <sys/ioctl.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/PaintPacer.h"
#include "measure/SensorFrameDecoder.h"
#include "platform/qt/WindowIcons.h"
#include "sensor/SensorThread.h"
#include "tests/dialog/WindowTestKit.h"
#include "tests/support/ScreenPixels.h"

namespace vemora::test {
namespace {

// Native Wayland shows a window's icon as it was when the window was shown.
bool IconCanChange() {
    // The icon tests and several HasTimer(4) checks compare against this result, so one
    // expectation serves both cases: the icon timer must run where the icon can change, and must
    // be off on native Wayland.
    return QGuiApplication::platformName() != QStringLiteral("wayland");
}

// The open made during set-up reports this shorter text. Opens started from the button or the port
// list report the longer one below.
const QString kNotFound = U("没有发现此串口");
const QString kNotFoundOrBusy = U("没有发现此串口或被占用");
const QString kRetry = U("没有成功，请重试");
const QString kNotOpen = U("串口没有打开，请打开串口");
// The toggle button's caption names what a click will do, not the present state: it reads kClose
// while the port is open, and also after an open that failed.
const QString kClose = U("关闭串口");
const QString kOpen = U("打开串口");

using VemoraDlgTest = WindowTest;

TEST_F(VemoraDlgTest, SetUpWithCom1PresentOpensItAt9600AndShowsTheDefaults) {
    CVemoraDlg& dlg = MakeDialog();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), U("温度脉率传感器"));
    EXPECT_TRUE(dlg.Session().Port().IsOpen());
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_EQ(qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT))->currentText(), "COM1");
    EXPECT_EQ(qobject_cast<QComboBox*>(Item(IDC_COMBO_BAUD))->currentText(), "9600");
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), kClose);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(Item(IDC_CHECK_RXAUTOCLEAR))->isChecked());
    EXPECT_EQ(Text(IDC_STATIC_TESTTIME), "0");
    EXPECT_EQ(dlg.Session().Pipeline().m_dwStartTick, 0u);
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600));
    EXPECT_EQ(dlg.HasTimer(4), IconCanChange());
    EXPECT_TRUE(MonitorDelivers());
}

TEST_F(VemoraDlgTest, SetUpWithCom1AbsentTellsBeforeTheWindowShowsAndLeavesTheLampDark) {
    m_map.Assign(1, kMissingDevice);
    CVemoraDlg& dlg = MakeDialog();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(BoxTexts()[0], kNotFound);
    EXPECT_FALSE(m_boxes[0].windowVisible);
    EXPECT_EQ(m_boxes[0].request.caption, AfxGetApp()->AppTitle());
    EXPECT_EQ(m_boxes[0].request.icon, BoxIcon::Exclamation);
    // The system's reason stands beneath the fixed text.
    EXPECT_TRUE(m_boxes[0].request.text.contains(QString::fromLatin1(kMissingDevice)));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Session().Port().IsOpen());
    EXPECT_FALSE(dlg.LampShowsOpen());
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), kClose);
    EXPECT_EQ(dlg.PortClosedFlag(), FALSE);
}

TEST_F(VemoraDlgTest, ThePortListNamesTheDeviceOfTheLastOpen) {
    MakeDialog();
    auto* list = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    EXPECT_EQ(list->toolTip(), "COM1 = " + QString::fromStdString(m_pty->SlavePath()));
    EXPECT_EQ(list->accessibleDescription(), list->toolTip());
    // List positions count from zero, so position 2 is COM3. Its device is the absent one, which
    // shows that the tooltip follows the last attempt even when that open fails.
    Choose(IDC_COMBO_PORT, 2);
    EXPECT_EQ(list->toolTip(), QStringLiteral("COM3 = ") + QString::fromLatin1(kMissingDevice));
    EXPECT_EQ(list->accessibleDescription(), list->toolTip());
}

// ---- The port state table, row by row ----

enum class State { Open, OpenFailed, Closed, Held };
// What the user does to leave a state: click the toggle button, choose a port or choose a rate.
enum class Event { Button, Port, Baud };

// One transition: put the window in one state, let one event happen while the open is set to
// succeed or fail, then compare the box and the end state.
struct StateRow {
    const char* name;
    State from;
    Event event;
    // Decides which device the port is mapped to just before the event: the live pseudo-terminal
    // for true, the absent device for false.
    bool openSucceeds;
    State to;
    const char* box;     // nullptr: no box
    // Compared, inverted, with the lamp state noted when the box came. OpenBaudFails is the one
    // row with a box and false here: a failed rate change reports while the lamp is still lit.
    // Rows without a box leave the value unread.
    bool lampDarkFirst;  // with a box: the lamp was dark when it came
};

class PortStateTable : public WindowTest, public ::testing::WithParamInterface<StateRow> {
protected:
    void Reach(State state) {
        if (state == State::OpenFailed) {
            m_map.Assign(1, kMissingDevice);
        }
        MakeDialog();
        m_map.Assign(1, m_pty->SlavePath());
        m_boxes.clear();
        if (state == State::Closed || state == State::Held) {
            Click(IDC_BUTTON_PORTTOGGLE);
            ASSERT_TRUE(WaitUntil([&] { return !m_dlg->Session().Port().IsOpen(); }));
        }
        if (state == State::Held) {
            Choose(IDC_COMBO_PORT, 0);
            ASSERT_TRUE(m_dlg->Session().Port().IsOpen());
        }
        Check(state);
        m_boxes.clear();
    }
    void Check(State state) {
        const bool closedFlag = state == State::Closed || state == State::Held;
        EXPECT_EQ(m_dlg->PortClosedFlag(), closedFlag ? TRUE : FALSE);
        EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), closedFlag ? kOpen : kClose);
        EXPECT_EQ(m_dlg->LampShowsOpen(), state == State::Open);
        const bool engineOpen = state == State::Open || state == State::Held;
        EXPECT_TRUE(WaitUntil([&] { return m_dlg->Session().Port().IsOpen() == engineOpen; }));
        if (state == State::Open) {
            EXPECT_TRUE(MonitorDelivers());
        }
    }
};

TEST_P(PortStateTable, MovesAsTheTableSays) {
    const StateRow& row = GetParam();
    // Reach comes before the mapping below, since it assigns COM1 itself and would overwrite the
    // row's device.
    Reach(row.from);
    // A button click or a rate change opens the port already chosen, COM1, so that is the entry to
    // prepare. A port change goes to COM3, which gets the same pseudo-terminal on success, so
    // Check can still test delivery through it.
    const unsigned port = row.event == Event::Port ? 3 : 1;  // COM3 for a port change
    m_map.Assign(port, row.openSucceeds ? m_pty->SlavePath() : std::string(kMissingDevice));
    switch (row.event) {
        case Event::Button:
            Click(IDC_BUTTON_PORTTOGGLE);
            break;
        case Event::Port:
            Choose(IDC_COMBO_PORT, 2);
            // The chosen number is kept even when the open fails, as in OpenPortFails. The rate
            // below behaves in the same way.
            EXPECT_EQ(m_dlg->PortNo(), 3u);
            break;
        case Event::Baud:
            Choose(IDC_COMBO_BAUD, 1);
            EXPECT_EQ(m_dlg->BaudRate(), 19200u);
            break;
    }
    if (row.box == nullptr) {
        EXPECT_TRUE(m_boxes.empty());
    } else {
        // This has to be an ASSERT, because the next lines index the first box.
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(BoxTexts()[0], U(row.box));
        EXPECT_EQ(m_boxes[0].lampOpen, !row.lampDarkFirst);
    }
    Check(row.to);
}

// The end state of a failed open depends on the event. A failed click on the button goes to
// OpenFailed with the flag FALSE, while a failed port or rate change with the flag TRUE ends in
// Closed. HeldBaudFails therefore loses the port it held, and a further click tries to open it
// again.
const StateRow kStateRows[] = {
    {"OpenButton", State::Open, Event::Button, true, State::Closed, nullptr, false},
    {"OpenFailedButton", State::OpenFailed, Event::Button, true, State::Closed, nullptr, false},
    {"ClosedButtonOk", State::Closed, Event::Button, true, State::Open, nullptr, false},
    {"ClosedButtonFails", State::Closed, Event::Button, false, State::OpenFailed,
     "没有发现此串口或被占用", true},
    {"HeldButtonOk", State::Held, Event::Button, true, State::Open, nullptr, false},
    {"HeldButtonFails", State::Held, Event::Button, false, State::OpenFailed,
     "没有发现此串口或被占用", true},
    {"OpenPortOk", State::Open, Event::Port, true, State::Open, nullptr, false},
    {"OpenPortFails", State::Open, Event::Port, false, State::OpenFailed, "没有发现此串口或被占用",
     true},
    {"OpenFailedPortOk", State::OpenFailed, Event::Port, true, State::Open, nullptr, false},
    {"OpenBaudOk", State::Open, Event::Baud, true, State::Open, nullptr, false},
    {"OpenBaudFails", State::Open, Event::Baud, false, State::OpenFailed, "没有成功，请重试",
     false},
    {"OpenFailedBaudOk", State::OpenFailed, Event::Baud, true, State::Open, nullptr, false},
    {"ClosedPortOk", State::Closed, Event::Port, true, State::Held, nullptr, false},
    {"ClosedPortFails", State::Closed, Event::Port, false, State::Closed, "没有发现此串口或被占用",
     true},
    {"HeldBaudOk", State::Held, Event::Baud, true, State::Held, nullptr, false},
    {"HeldBaudFails", State::Held, Event::Baud, false, State::Closed, "没有成功，请重试", true},
};

// The row's name becomes part of the test's name, so names must be unique within the table and
// hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PortStateTable, ::testing::ValuesIn(kStateRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VemoraDlgTest, NothingReadsAHeldPort) {
    CVemoraDlg& dlg = MakeDialog();
    Click(IDC_BUTTON_PORTTOGGLE);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Session().Port().IsOpen(); }));
    Choose(IDC_COMBO_PORT, 0);  // Closed -> Held
    ASSERT_TRUE(dlg.Session().Port().IsOpen());
    ASSERT_TRUE(Send({0x5A, 0x5A, 0x5A}));
    // The bytes reach the line's input queue and stay there: no monitor thread reads them.
    const auto waiting = [&] {
        int n = -1;
        ::ioctl(m_slave.Get(), TIOCINQ, &n);
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return waiting() == 3; })) << waiting();
    QCoreApplication::processEvents();
    EXPECT_EQ(waiting(), 3);
    EXPECT_TRUE(dlg.RxView().Text().empty());
    EXPECT_FALSE(dlg.LampShowsOpen());
}

TEST_F(VemoraDlgTest, TheIconTimerStepsTheSmallWindowIconThroughTheFrames) {
    CVemoraDlg& dlg = MakeDialog();
    // cacheKey changes when another icon is set, so comparing keys detects a step without
    // comparing pixels. The list starts with the icon shown at set-up.
    std::vector<qint64> seen{WindowIcons::GetIcon(&dlg, false).cacheKey()};
    if (!IconCanChange()) {
        // Native Wayland: the title bar keeps its first icon, so nothing steps it.
        EXPECT_FALSE(dlg.HasTimer(4));
        // Half a second would hold two steps of a 200 ms timer, so an icon that is still the same
        // afterwards was not being stepped.
        QTest::qWait(500);
        EXPECT_EQ(WindowIcons::GetIcon(&dlg, false).cacheKey(), seen.back());
        return;
    }
    // Two steps of the 200 ms timer: two new small icons, the big one unchanged.
    const qint64 big = WindowIcons::GetIcon(&dlg, true).cacheKey();
    for (int step = 0; step < 2; ++step) {
        // The comparison is with the last key seen, not with the earlier ones, so a sequence of
        // frames that comes round to its start would still count as stepping.
        ASSERT_TRUE(WaitUntil([&] {
            return WindowIcons::GetIcon(&dlg, false).cacheKey() != seen.back();
        })) << "step "
            << step;
        seen.push_back(WindowIcons::GetIcon(&dlg, false).cacheKey());
    }
    EXPECT_EQ(WindowIcons::GetIcon(&dlg, true).cacheKey(), big);
}

// ---- Line settings ----

struct BaudRow {
    // The position in the rate list, the rate the dialog should then report, and the termios code
    // that should be found on the line.
    int index;
    UINT rate;
    speed_t speed;
};

class BaudTable : public WindowTest, public ::testing::WithParamInterface<BaudRow> {};

TEST_P(BaudTable, ChosenRateReachesTheLine) {
    MakeDialog();
    Choose(IDC_COMBO_BAUD, GetParam().index);
    EXPECT_EQ(m_dlg->BaudRate(), GetParam().rate);
    EXPECT_EQ(LineSpeed(), GetParam().speed);
    EXPECT_TRUE(m_dlg->LampShowsOpen());
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), kClose);
    EXPECT_TRUE(MonitorDelivers());
}

// The last row chooses position 0, the rate already in force after set-up. Choosing it again must
// leave the port open and delivering.
INSTANTIATE_TEST_SUITE_P(Rates, BaudTable,
                         ::testing::Values(BaudRow{1, 19200, B19200}, BaudRow{2, 57600, B57600},
                                           BaudRow{0, 9600, B9600}));

TEST_F(VemoraDlgTest, TextTypedIntoTheBaudListChangesNothingAndEnterStartsTheTest) {
    MakeDialog();
    auto* baud = qobject_cast<QComboBox*>(Item(IDC_COMBO_BAUD));
    baud->lineEdit()->clear();
    // 19200 is a rate the list really offers, so the line can stay at 9600 only if typed text is
    // not taken as a choice. A made-up number would prove less.
    QTest::keyClicks(baud->lineEdit(), "19200");
    QTest::keyClick(baud->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(m_dlg->BaudRate(), 9600u);
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600));
    // Enter went to the default button.
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC0, 0xB0}));
}

// ---- Test commands ----

TEST_F(VemoraDlgTest, StartClearsTheReceiveTextAndSendsStartStopSendsStop) {
    CVemoraDlg& dlg = MakeDialog();
    ASSERT_TRUE(Send({0x11, 0x22}));
    ASSERT_TRUE(WaitUntil([&] { return dlg.RxText() == "11 22 "; }));
    Click(IDC_BUTTON_TESTSTART);
    EXPECT_TRUE(dlg.RxText().empty());
    EXPECT_TRUE(dlg.RxView().Text().empty());
    EXPECT_NE(dlg.Session().Pipeline().m_dwStartTick, 0u);
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC0, 0xB0}));
    const DWORD started = dlg.Session().Pipeline().m_dwStartTick;
    Click(IDC_BUTTON_TESTSTOP);
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC1, 0xB1}));
    EXPECT_EQ(dlg.Session().Pipeline().m_dwStartTick, started);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(VemoraDlgTest, StartAndStopWithThePortClosedSayItIsNotOpenAndSendNothing) {
    CVemoraDlg& dlg = MakeDialog();
    Click(IDC_BUTTON_PORTTOGGLE);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Session().Port().IsOpen(); }));
    Click(IDC_BUTTON_TESTSTART);
    EXPECT_NE(dlg.Session().Pipeline().m_dwStartTick, 0u);  // the clock restarts all the same
    Click(IDC_BUTTON_TESTSTOP);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{kNotOpen, kNotOpen}));
    // Re-opened, the first bytes on the line are the stop command: nothing was queued before.
    Click(IDC_BUTTON_PORTTOGGLE);
    Click(IDC_BUTTON_TESTSTOP);
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC1, 0xB1}));
}

// ---- Frames on the line reach the screen ----

struct FrameRow {
    // A frame, the control that should show it and the exact text expected there. The text goes
    // through U() when it is compared.
    const char* name;
    Bytes frame;
    int id;
    const char* text;
};

class FrameTable : public WindowTest, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(FrameTable, FrameOnTheLineShowsItsText) {
    MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    // Taking the start command off the line first makes sure the dialog's write is over before the
    // frame goes out. A purge made with that write could otherwise discard the frame.
    ASSERT_EQ(Receive(3).size(), 3u);
    ASSERT_TRUE(Send(GetParam().frame));
    EXPECT_TRUE(WaitUntil([&] { return Text(GetParam().id) == U(GetParam().text); }))
        << Text(GetParam().id).toStdString();
    EXPECT_EQ(Text(IDC_STATIC_TESTTIME), "0");
}

// Bytes three and four are the value, high byte first. 0x01 0x6D is 256 + 109 = 365, shown as
// 36.5. 0x0048 is 72, 0x008C is 140 (too fast) and 0x0032 is 50 (too slow). The fifth byte is zero
// here, while the single-reading test below sends a sum there; both are displayed.
const FrameRow kFrames[] = {
    {"Temperature", {0xFC, 0xC0, 0x01, 0x6D, 0x00}, IDC_STATIC_RESULT1, "体温：36.5℃"},
    {"Pulse", {0xF0, 0xC0, 0x00, 0x48, 0x00}, IDC_STATIC_RESULT2, "当前脉率：72 次/分钟"},
    {"TooFast", {0xF0, 0xC0, 0x00, 0x8C, 0x00}, IDC_STATIC_ALARM, "***心率过速***"},
    {"TooSlow", {0xF0, 0xC0, 0x00, 0x32, 0x00}, IDC_STATIC_ALARM, "***心率过缓***"},
};

INSTANTIATE_TEST_SUITE_P(Frames, FrameTable, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// Paints of a widget and the text it showed in each.
class CPaintLog : public QObject {
public:
    // The filter removes itself when this object is destroyed, so a log may be a local that goes
    // away before the label does.
    explicit CPaintLog(QLabel* label) : m_label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // An event filter runs before the widget handles the event, so this is the text about
            // to be drawn.
            texts.push_back(m_label->text());
        }
        // False passes the event on. Returning true would swallow the paint and the label would no
        // longer be drawn.
        return false;
    }
    std::vector<QString> texts;

private:
    // Not owned. It must be alive whenever a paint event arrives.
    QLabel* m_label;
};

TEST_F(VemoraDlgTest, AReadingIsInItsLabelAtTheFirstPaintAfterItsHandOver) {
    CVemoraDlg& dlg = MakeDialog();
    ASSERT_TRUE(WaitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
    CPaintLog temperature(qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1)));
    const unsigned long long before = dlg.Session().RxCharsHandled();
    // Counted before the bytes go: the paint may come while the hand-over is waited for.
    const std::size_t paintsBefore = temperature.texts.size();
    ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return dlg.Session().RxCharsHandled() >= before + 5; }));
    // No flush from here: the paint the hand-over asked for is the one that shows it.
    // (Headless weston sends no frame callbacks, so Qt paints nothing there: the text
    // comes with the view's timer.)
    const auto painted = [&] {
        return std::find(temperature.texts.begin() + static_cast<long>(paintsBefore),
                         temperature.texts.end(), U("体温：36.5℃")) != temperature.texts.end();
    };
    WaitUntil(painted, 1000);
    ASSERT_TRUE(WaitUntil([&] {
        return qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1))->text() == U("体温：36.5℃");
    }));
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        EXPECT_TRUE(painted());
    }
}

TEST_F(VemoraDlgTest, AFullSpeedStreamPaintsTheResultLinesAtMostOncePerFrame) {
    SSensorOptions options;
    options.frameRate = 0;  // as fast as the line takes them
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    m_map.Assign(1, sensor.SlavePath());
    CVemoraDlg& dlg = MakeDialog();
    // A window that is not exposed gets no paints, and the upper bound below would then hold
    // without proving anything.
    ASSERT_TRUE(WaitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
    Click(IDC_BUTTON_TESTSTART);
    // More than 200 frames sent means the stream is running at full rate before counting starts.
    // The paint logs are attached after this point, so paints from the start-up are left out.
    ASSERT_TRUE(WaitUntil([&] { return sensor.Counters().framesSent > 200; }, 10000));
    CPaintLog temperature(qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1)));
    CPaintLog pulse(qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT2)));
    const unsigned long handOversBefore = dlg.WindowThreadWakes();
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition cannot become true, so this simply lets the window work for the full 500 ms.
    WaitUntil([] { return false; }, 500);
    // The bound uses the time that really passed, because a loaded machine can overrun the 500 ms
    // and rightly paint more often.
    const qint64 ms = elapsed.elapsed();
    const unsigned long handOvers = dlg.WindowThreadWakes() - handOversBefore;
    // One paint a frame, and one more for a frame cut at either end.
    const auto bound = static_cast<std::size_t>(2 + ms / CPaintPacer::kFrameMs);
    // The integer division drops a part frame, which the added 2 makes up for. Were kFrameMs 16,
    // for example, 500 ms would allow 2 + 31 = 33 paints, however many hand-overs there were.
    // Their number appears in the message to show how much was merged.
    EXPECT_LE(temperature.texts.size(), bound) << handOvers << " hand-overs in " << ms << " ms";
    EXPECT_LE(pulse.texts.size(), bound) << handOvers << " hand-overs in " << ms << " ms";
    EXPECT_FALSE(temperature.texts.empty());  // but the stream is shown
}

TEST_F(VemoraDlgTest, ASingleReadingIsPaintedOnceWithoutWaitingForAFrame) {
    CVemoraDlg& dlg = MakeDialog();
    ASSERT_TRUE(WaitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();  // no blinking caret paints meanwhile
    }
    CPaintLog temperature(qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1)));
    const QString readings[] = {U("体温：36.5℃"), U("体温：36.6℃")};
    for (const QString& reading : readings) {
        QTest::qWait(3 * CPaintPacer::kFrameMs);  // the last paint is frames old
        const unsigned long long before = dlg.Session().RxCharsHandled();
        const std::size_t paintsBefore = temperature.texts.size();
        const auto low = static_cast<std::uint8_t>(reading == readings[0] ? 0x6D : 0x6E);
        ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, low, static_cast<std::uint8_t>(0xBD + low)}));
        ASSERT_TRUE(WaitUntil([&] { return dlg.Session().RxCharsHandled() >= before + 5; }));
        // What is already posted, and no timer: the paint comes now, not a frame later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_NE(std::find(temperature.texts.begin(), temperature.texts.end(), reading),
                  temperature.texts.end())
            << reading.toStdString();
        // And that one paint was all it took.
        QTest::qWait(3 * CPaintPacer::kFrameMs);
        EXPECT_EQ(temperature.texts.size() - paintsBefore, 1U) << reading.toStdString();
    }
}

TEST_F(VemoraDlgTest, ANormalPulseEmptiesTheAlarm) {
    MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);
    ASSERT_TRUE(Send({0xF0, 0xC0, 0x00, 0x8C, 0x00}));
    // The alarm must have been shown before the normal pulse goes out. It starts empty, so the
    // last check would otherwise pass without anything having been cleared.
    ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_STATIC_ALARM).isEmpty(); }));
    ASSERT_TRUE(Send({0xF0, 0xC0, 0x00, 0x48, 0x00}));
    EXPECT_TRUE(WaitUntil([&] { return Text(IDC_STATIC_ALARM).isEmpty(); }));
}

// ---- A device lost mid-stream ----

TEST_F(VemoraDlgTest, ALostDeviceIsReportedOnceDarkensTheLampAndALaterStartSaysTheLineIsNotOpen) {
    CVemoraDlg& dlg = MakeDialog();
    m_slave.Reset(-1);
    m_pty->Hangup();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.LampShowsOpen() && !m_boxes.empty(); }));
    EXPECT_FALSE(dlg.Session().Port().IsOpen());
    // One box, the engine's own report.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].request.caption, "Application Error");
    EXPECT_EQ(m_boxes[0].request.icon, BoxIcon::Error);
    EXPECT_TRUE(m_boxes[0].request.text.startsWith("WARNING:  ReadFile() Failed"));
    Click(IDC_BUTTON_TESTSTART);
    EXPECT_EQ(BoxTexts().back(), kNotOpen);
}

// ---- Colours, sampled from the rendered window ----

TEST_F(VemoraDlgTest, ScreenIsBlackResultTextGreenAlarmRedCaptionBlue) {
    CVemoraDlg& dlg = MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);
    ASSERT_TRUE(Send({0xF0, 0xC0, 0x00, 0x8C, 0x00, 0xFC, 0xC0, 0x01, 0x6D, 0x00}));
    ASSERT_TRUE(WaitUntil(
        [&] { return !Text(IDC_STATIC_RESULT1).isEmpty() && !Text(IDC_STATIC_ALARM).isEmpty(); }));
    // New texts can still be pending when their bytes have been handled. Flushing puts them into
    // the labels, so that the grab shows them.
    dlg.FlushDisplay();
    const QImage image = dlg.grab().toImage();
    const QRect screen = Item(IDC_EDIT_SCREEN)->geometry();
    // A point of the screen away from the text lines.
    EXPECT_EQ(image.pixelColor(screen.left() + 6, screen.bottom() - 6), QColor(0, 0, 0));
    // Ranges and not exact colours, because smoothed glyph edges blend with the black behind them.
    // A stroke's core still passes, and the ranges are too far apart for one pixel to match two of
    // them.
    const auto green = [](QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; };
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
    EXPECT_TRUE(HasPixel(image, Item(IDC_STATIC_RESULT1)->geometry(), green));
    EXPECT_TRUE(HasPixel(image, Item(IDC_STATIC_ALARM)->geometry(), red));
    EXPECT_FALSE(HasPixel(image, Item(IDC_STATIC_ALARM)->geometry(), green));
    QRect caption = Item(IDC_GROUP_RESULT)->geometry();
    // Cuts the group box down to the strip between its top edge and the screen, so the blue must
    // come from the caption and not from something further down.
    caption.setHeight(screen.top() - caption.top());
    EXPECT_TRUE(HasPixel(image, caption, blue));
    // The dialog itself is white.
    EXPECT_EQ(image.pixelColor(2, image.height() - 2), QColor(255, 255, 255));
}

TEST_F(VemoraDlgTest, ResultLinesUseTwentyPointSongAndTheDialogNinePoint) {
    CVemoraDlg& dlg = MakeDialog();
    EXPECT_EQ(Item(IDC_STATIC_RESULT1)->font().pointSize(), 20);
    EXPECT_EQ(Item(IDC_STATIC_RESULT2)->font().pointSize(), 20);
    EXPECT_EQ(dlg.DialogFont().pointSize(), 9);
    // QFontInfo describes the font really used, while font() alone gives the one asked for. A
    // substituted font would pass the size checks and fail here.
    EXPECT_TRUE(QFontInfo(Item(IDC_STATIC_RESULT1)->font()).family().contains("UMing"));
}

// ---- What a person sees on the measurement screen ----

TEST_F(VemoraDlgTest, ThePulseThenTheTemperatureInOneHandOverLeaveTheTemperatureOnTop) {
    CVemoraDlg& dlg = MakeDialog();
    const unsigned long long before = dlg.Session().RxCharsHandled();
    // Both frames in one write: one hand-over, one flush of the display texts.
    ASSERT_TRUE(Send({0xF0, 0xC0, 0x00, 0x48, 0x00, 0xFC, 0xC0, 0x01, 0x6D, 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return dlg.Session().RxCharsHandled() >= before + 10; }));
    auto* temperature = qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1));
    auto* pulse = qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT2));
    // The labels take their texts with the next paint.
    ASSERT_TRUE(WaitUntil([&] { return temperature->text() == U("体温：36.5℃"); }));
    ASSERT_EQ(pulse->text(), U("当前脉率：72 次/分钟"));
    const QRect band = temperature->geometry().intersected(pulse->geometry());
    ASSERT_FALSE(band.isEmpty());
    // Siblings are stacked in the order of their parent's children, the last on top.
    EXPECT_GT(dlg.children().indexOf(temperature), dlg.children().indexOf(pulse));
    // On the screen the band shows the temperature line as it draws itself.
    const QImage shown =
        ShownImage(dlg).copy(temperature->geometry()).convertToFormat(QImage::Format_RGB32);
    const QImage alone = temperature->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, alone);
}

TEST_F(VemoraDlgTest, TextTypedIntoTheScreenShowsThroughEmptyResultLines) {
    CVemoraDlg& dlg = MakeDialog();
    auto* screen = qobject_cast<QLineEdit*>(Item(IDC_EDIT_SCREEN));
    ASSERT_NE(screen, nullptr);
    dlg.activateWindow();
    // The edit needs the focus before keys are typed, and the window is activated first so that it
    // can hold it.
    screen->setFocus();
    // A long run of wide digits fills the line, so that there are typed pixels beneath both result
    // labels.
    QTest::keyClicks(screen, "88888888888888888888888888888888888888888888888888");
    ASSERT_FALSE(screen->text().isEmpty());
    const QImage shown = ShownImage(dlg);
    // For a person to look at: VEMORA_TEST_SHOTS names a folder for the picture.
    if (const QString shots = qEnvironmentVariable("VEMORA_TEST_SHOTS"); !shots.isEmpty()) {
        shown.save(QDir(shots).filePath(
            QStringLiteral("typed-screen-%1.png").arg(QGuiApplication::platformName())));
    }
    // Both result lines are empty and lie over the typed text: it shows through them.
    for (const int id : {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2}) {
        EXPECT_TRUE(HasPixel(shown, Item(id)->geometry(), IsGreenText)) << id;
    }
}

TEST_F(VemoraDlgTest, ALostDeviceLeavesTheWindowClosedWithNoStaleReadingAndOneClickReopens) {
    CVemoraDlg& dlg = MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);
    ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00, 0xF0, 0xC0, 0x00, 0x8C, 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_STATIC_ALARM).isEmpty(); }));
    ASSERT_FALSE(Text(IDC_STATIC_RESULT1).isEmpty());
    m_slave.Reset(-1);
    m_pty->Hangup();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.LampShowsOpen() && !m_boxes.empty(); }));
    ASSERT_EQ(m_boxes.size(), 1u);
    // The closed state: the caption names the next step, the lamp is dark.
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), kOpen);
    EXPECT_EQ(dlg.PortClosedFlag(), TRUE);
    EXPECT_FALSE(dlg.Session().Port().IsOpen());
    EXPECT_FALSE(dlg.LampShowsOpen());
    // No reading stands as current.
    for (const int id : {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2, IDC_STATIC_ALARM}) {
        EXPECT_TRUE(Text(id).isEmpty()) << id << ": " << Text(id).toStdString();
    }
    // The device is back (a fresh line on COM1): one click opens and monitors it.
    std::string error;
    auto fresh = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(fresh) << error;
    m_pty.emplace(std::move(*fresh));
    m_slave = CUniqueFd(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    m_map.Assign(1, m_pty->SlavePath());
    Click(IDC_BUTTON_PORTTOGGLE);
    EXPECT_EQ(Text(IDC_BUTTON_PORTTOGGLE), kClose);
    EXPECT_TRUE(dlg.LampShowsOpen());
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(MonitorDelivers());
}

// What a record or a publisher is told, as text: "event COMn device", "reading value alarm".
class CMonitorLog : public IMonitorSink {
public:
    // The texts are copied into strings of the log's own, so the lines stay valid after the call.
    // Without an alarm the name is empty and the line ends in a space, as in "reading 36.5 ".
    void OnReading(const SReading& r) override {
        lines.push_back(std::string("reading ") + std::string(r.valueText) + " " +
                        std::string(AlarmName(r.alarm)));
    }
    void OnEvent(const SMonitorEvent& e) override {
        lines.push_back(std::string(EventName(e.event)) + " COM" + std::to_string(e.port) + " " +
                        std::string(e.device));
    }
    std::vector<std::string> lines;
};

TEST_F(VemoraDlgTest, TheSinkHearsTheLampsChangesTheTestAndEachReadingInOrder) {
    std::string error;
    auto second = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(second) << error;
    // COM2 gets a live device of its own before the dialog exists, so that the later port change
    // succeeds and the two devices can be told apart in the log.
    m_map.Assign(2, second->SlavePath());
    const std::string first = m_pty->SlavePath();
    CMonitorLog log;
    // The sink is handed over at creation, because the first event expected is the open made
    // during set-up.
    CVemoraDlg& dlg = MakeDialog(&log);
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);  // the write's purge is over
    ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00, 0xF0, 0xC0, 0x00, 0x8C, 0x00}));
    // Four lines: port opened, test started and the two readings. Stopping earlier could place the
    // stop before a reading.
    ASSERT_TRUE(WaitUntil([&] { return log.lines.size() >= 4; }));
    Click(IDC_BUTTON_TESTSTOP);
    Choose(IDC_COMBO_BAUD, 1);  // same port, same device: no event
    // One choice gives two events, in this order: COM1 closes, then COM2 opens.
    Choose(IDC_COMBO_PORT, 1);
    Click(IDC_BUTTON_PORTTOGGLE);
    Click(IDC_BUTTON_PORTTOGGLE);
    // A hang-up must be told as "port-lost", where a click on the button gives "port-closed". The
    // two clicks above supply a close and an open of COM2 for comparison.
    second->Hangup();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.LampShowsOpen(); }));
    const std::string other = second->SlavePath();
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"port-opened COM1 " + first, "test-started COM1 " + first,
                                        "reading 36.5 ", "reading 140 high",
                                        "test-stopped COM1 " + first, "port-closed COM1 " + first,
                                        "port-opened COM2 " + other, "port-closed COM2 " + other,
                                        "port-opened COM2 " + other, "port-lost COM2 " + other}));
}

// ---- Ending the window ----

enum class EndBy { Escape, CloseBox, CloseButton };

// The ways a user can end the window. The dialog is passed in because the callers run one of their
// own with DoModal.
void EndWindow(CVemoraDlg& dlg, EndBy how) {
    switch (how) {
        case EndBy::Escape:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        case EndBy::CloseBox:
            dlg.close();
            break;
        case EndBy::CloseButton:
            qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_CLOSE))->click();
            break;
    }
}

struct EndRow {
    const char* name;
    EndBy how;
    // What DoModal should return for this way of ending.
    int code;
};

class EndTable : public WindowTest, public ::testing::WithParamInterface<EndRow> {};

// The engine's monitor threads alive in this process, by the name the engine gives
// them (a display platform may start threads of its own with the first window).
int MonitorThreadCount() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends comm with a newline, which trimmed() removes. It also cuts thread names
        // to 15 characters, and "vemora-monitor" with 14 just fits. A thread that ends between the
        // listing and the open fails to open and is not counted.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "vemora-monitor") {
            ++count;
        }
    }
    return count;
}

TEST_P(EndTable, EndsTheRunWithThePortClosedAndNoMonitorThreadLeft) {
    int code = 0;
    {
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&m_map);
        AfxGetApp()->m_pMainWnd = &dlg;
        QTimer::singleShot(0, &dlg, [&] {
            ASSERT_TRUE(dlg.Session().Port().IsOpen());
            // The count below sees a running monitor (named once it has started).
            EXPECT_TRUE(WaitUntil([] { return MonitorThreadCount() == 1; }));
            EndWindow(dlg, GetParam().how);
        });
        code = dlg.DoModal();
        EXPECT_FALSE(dlg.HasTimer(4));
        EXPECT_TRUE(dlg.RxText().empty());
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    EXPECT_EQ(code, GetParam().code);
    EXPECT_TRUE(WaitUntil([&] { return MonitorThreadCount() == 0; }))
        << MonitorThreadCount() << " monitor threads left";
    // The device is free again: no lock and no exclusive mode left on the line.
    const CUniqueFd again(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(again.Get(), 0);
    EXPECT_EQ(::flock(again.Get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(again.Get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(m_boxes.empty());
}

// The Close button ends with IDOK, while Escape and the close box both count as cancelling.
INSTANTIATE_TEST_SUITE_P(Ways, EndTable,
                         ::testing::Values(EndRow{"Escape", EndBy::Escape, IDCANCEL},
                                           EndRow{"CloseBox", EndBy::CloseBox, IDCANCEL},
                                           EndRow{"CloseButton", EndBy::CloseButton, IDOK}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever ends the window during a test, the sensor is told to stop (it would stream
// on into the next run) and the sinks hear the test end before the port closes.
class EndDuringATest : public WindowTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndDuringATest, SendsTheStopCommandAndTellsTheTestsEndBeforeThePortsClose) {
    CMonitorLog log;
    {
        CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&m_map);
        // Set before DoModal, so that the log also hears the port open during set-up.
        dlg.SetMonitorSink(&log);
        AfxGetApp()->m_pMainWnd = &dlg;
        QTimer::singleShot(0, &dlg, [&] {
            qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_TESTSTART))->click();
            // The start command is taken off the line here, so the next three bytes found after
            // the window has ended can be compared with the stop command.
            EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC0, 0xB0}));
            EndWindow(dlg, GetParam().how);
        });
        dlg.DoModal();
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    // The bytes are read after the dialog has been destroyed, so the command must have been
    // written out before the port closed and not dropped with it.
    EXPECT_EQ(ReadUpTo(Master(), 3), (Bytes{0xF0, 0xC1, 0xB1}));
    const std::string device = m_pty->SlavePath();
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "port-opened COM1 " + device, "test-started COM1 " + device,
                             "test-stopped COM1 " + device, "port-closed COM1 " + device}));
}

INSTANTIATE_TEST_SUITE_P(Ways, EndDuringATest,
                         ::testing::Values(EndRow{"Escape", EndBy::Escape, IDCANCEL},
                                           EndRow{"CloseBox", EndBy::CloseBox, IDCANCEL},
                                           EndRow{"CloseButton", EndBy::CloseButton, IDOK}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keyboard and screen readers ----

TEST_F(VemoraDlgTest, TabOrderFollowsTheTemplateAmongEnabledControls) {
    CVemoraDlg& dlg = MakeDialog();
    const int expected[] = {IDC_COMBO_PORT,       IDC_COMBO_BAUD,   IDC_BUTTON_PORTTOGGLE,
                            IDC_BUTTON_TESTSTART, IDC_BUTTON_CLOSE, IDC_BUTTON_TESTSTOP,
                            IDC_STATIC_RESULT1,   IDC_EDIT_SCREEN};
    QWidget* w = Item(expected[0]);
    for (std::size_t i = 1; i < std::size(expected); ++i) {
        // The next widget that takes the focus by Tab.
        QWidget* next = w->nextInFocusChain();
        while (next != nullptr && next != w &&
               (!next->isEnabled() || (next->focusPolicy() & Qt::TabFocus) == 0 ||
                CDialog::GetDlgCtrlID(next) == 0)) {
            next = next->nextInFocusChain();
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(CDialog::GetDlgCtrlID(next), expected[i]) << "after " << CDialog::GetDlgCtrlID(w);
        w = next;
    }
    EXPECT_TRUE(qobject_cast<QPushButton*>(Item(IDC_BUTTON_TESTSTART))->isDefault());
    (void)dlg;
}

TEST_F(VemoraDlgTest, KeyboardAloneChoosesAPortAndStartsATest) {
    CVemoraDlg& dlg = MakeDialog();
    dlg.activateWindow();
    auto* port = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    port->setFocus();
    // The arrow key changes the selection at once, so this alone tries to open COM2. The failure
    // raises one box but leaves the list usable, and the next key goes back to COM1.
    QTest::keyClick(port, Qt::Key_Down);  // COM2: not present here
    EXPECT_EQ(dlg.PortNo(), 2u);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{kNotFoundOrBusy});
    QTest::keyClick(port, Qt::Key_Up);  // back to COM1
    EXPECT_EQ(dlg.PortNo(), 1u);
    EXPECT_TRUE(dlg.LampShowsOpen());
    // Return in the port list is passed on to the default button, Start. Stop is not the default,
    // so it is given the focus and pressed with Space.
    QTest::keyClick(port, Qt::Key_Return);  // the default button
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC0, 0xB0}));
    auto* stop = Item(IDC_BUTTON_TESTSTOP);
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_EQ(Receive(3), (Bytes{0xF0, 0xC1, 0xB1}));
}

TEST_F(VemoraDlgTest, AScreenReaderReadsTemperaturePulseAndAlarm) {
    MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);
    ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00, 0xF0, 0xC0, 0x00, 0x8C, 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_STATIC_ALARM).isEmpty(); }));
    const auto name = [&](int id) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Item(id));
        // Without an accessible interface the name comes back empty, so the comparison fails
        // instead of the test crashing.
        return a != nullptr ? a->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(IDC_STATIC_RESULT1), U("体温：36.5℃"));
    // The single pulse frame, 0x8C = 140, supplies both this line and the alarm.
    EXPECT_EQ(name(IDC_STATIC_RESULT2), U("当前脉率：140 次/分钟"));
    EXPECT_EQ(name(IDC_STATIC_ALARM), U("***心率过速***"));
    EXPECT_EQ(name(IDC_STATIC_PORTSTATE), U("串口已打开"));
}

// ---- Window menu and layout ----

TEST_F(VemoraDlgTest, WindowMenuEndsWithASeparatorTheAboutItemAndTheTrendItem) {
    CVemoraDlg& dlg = MakeDialog();
    const std::unique_ptr<QMenu> menu = dlg.BuildSystemMenu();
    const QList<QAction*> actions = menu->actions();
    // The tests below count back from the end, so the list has to be long enough first. The
    // actions belong to the menu, which must stay alive while they are used.
    ASSERT_GE(actions.size(), 4);
    const QAction* about = actions[actions.size() - 2];
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_EQ(about->text(), U("关于VemoraAbout Vemora"));
    EXPECT_EQ(about->data().toUInt(), IDM_ABOUTBOX);
    EXPECT_EQ(actions.back()->text(), U("趋势图..."));
    EXPECT_EQ(actions.back()->data().toUInt(), IDM_TREND);
}

TEST_F(VemoraDlgTest, TheAboutItemOpensAFreshAboutBoxModally) {
    CVemoraDlg& dlg = MakeDialog();
    QString caption;
    bool iconMoved = false;
    // Queued before the trigger, because trigger() returns only when the box has ended. The steps
    // therefore run inside the box's own event loop, and the Escape at the end is what lets the
    // test go on.
    QTimer::singleShot(0, &dlg, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // With no box open there is nothing to close. The caption stays empty and the check after
        // the trigger reports it.
        if (box == nullptr) {
            return;
        }
        caption = box->windowTitle();
        const qint64 shown = WindowIcons::GetIcon(&dlg, false).cacheKey();
        iconMoved =
            WaitUntil([&] { return WindowIcons::GetIcon(&dlg, false).cacheKey() != shown; });
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const std::unique_ptr<QMenu> menu = dlg.BuildSystemMenu();
    const QList<QAction*> actions = menu->actions();
    actions[actions.size() - 2]->trigger();  // About; returns once the box has ended
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_EQ(iconMoved, IconCanChange()) << "the icon goes on while the box is open";
    EXPECT_EQ(dlg.HasTimer(4), IconCanChange());
}

// System commands: the low four bits are ignored, so 0x0010 to 0x001F all open
// the About box; every other command takes the default path.
struct SysCommandRow {
    const char* name;
    UINT id;
    bool opensAbout;
};

class SysCommandTable : public VemoraDlgTest,
                        public ::testing::WithParamInterface<SysCommandRow> {};

TEST_P(SysCommandTable, OnlyTheAboutCommandsOpenTheAboutBox) {
    CVemoraDlg& dlg = MakeDialog();
    QString caption;
    QTimer::singleShot(0, &dlg, [&] {
        // The probe closes the box it finds, or SendSysCommand would not return. For the other
        // commands it finds none and leaves the caption empty, which is the expected result there.
        if (QWidget* box = QApplication::activeModalWidget(); box != nullptr) {
            caption = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    dlg.SendSysCommand(GetParam().id);
    QCoreApplication::processEvents();  // the probe runs now when no box held the loop
    EXPECT_EQ(caption, GetParam().opensAbout ? U("关于Vemora") : QString());
    EXPECT_EQ(dlg.HasTimer(4), IconCanChange());
}

// With the low four bits cleared, 0x0017 and 0x001F become 0x0010. The neighbours do not: 0x000F
// becomes 0x0000 and 0x0020 stays as it is, so both edges of the range are covered.
INSTANTIATE_TEST_SUITE_P(Commands, SysCommandTable,
                         ::testing::Values(SysCommandRow{"About", 0x0010, true},
                                           SysCommandRow{"AboutLowBits", 0x0017, true},
                                           SysCommandRow{"AboutLast", 0x001F, true},
                                           SysCommandRow{"BelowAbout", 0x000F, false},
                                           SysCommandRow{"AboveAbout", 0x0020, false},
                                           SysCommandRow{"Minimise", SC_MINIMIZE, false},
                                           SysCommandRow{"Restore", SC_RESTORE, false}),
                         [](const ::testing::TestParamInfo<SysCommandRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VemoraDlgTest, ResizingMovesNoControl) {
    CVemoraDlg& dlg = MakeDialog();
    std::vector<QRect> before;
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        before.push_back(w->geometry());
    }
    // Doubling width and height would shift or stretch controls held by a layout. Here the
    // positions are compared one by one in the order in which the children are listed.
    dlg.resize(dlg.size() * 2);
    std::size_t i = 0;
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(w->geometry(), before[i++]);
    }
}

// ---- Port and baud changes while the sensor streams at full speed ----

TEST_F(VemoraDlgTest, ChangesDuringAFullSpeedStreamNeitherDeadlockNorDisorderBytes) {
    SSensorOptions options;
    options.frameRate = 0;  // as fast as the line takes them
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    m_map.Assign(1, sensor.SlavePath());
    CVemoraDlg& dlg = MakeDialog();
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_TRUE(WaitUntil([&] { return sensor.Counters().framesSent > 200; }, 10000));
    for (int i = 0; i < 60; ++i) {
        if (i % 3 == 2) {
            Choose(IDC_COMBO_PORT, 0);
        } else {
            Choose(IDC_COMBO_BAUD, i % 3);
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(dlg.Session().Port().IsOpen()) << "change " << i;
    }
    EXPECT_TRUE(m_boxes.empty());
    // Quiet the sensor, then a fresh start must decode in step again.
    Click(IDC_BUTTON_TESTSTOP);
    ASSERT_TRUE(WaitUntil([&] { return sensor.Counters().stopCommands > 0; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return !sensor.IsStreaming(); }));
    dlg.FlushDisplay();
    qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT1))->clear();
    qobject_cast<QLabel*>(Item(IDC_STATIC_RESULT2))->clear();
    Click(IDC_BUTTON_TESTSTART);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Text(IDC_STATIC_RESULT1) == U("体温：36.5℃") &&
                   Text(IDC_STATIC_RESULT2) == U("当前脉率：72 次/分钟");
        },
        10000))
        << Text(IDC_STATIC_RESULT1).toStdString() << " / "
        << Text(IDC_STATIC_RESULT2).toStdString();
}

// ---- Command text conversion ----

struct HexRow {
    const char* text;
    Bytes bytes;
};

class HexTextTable : public ::testing::TestWithParam<HexRow> {};

TEST_P(HexTextTable, ConvertsAsTheRulesSay) {
    std::array<char, 512> area{};
    const int n = CVemoraDlg::HexTextToBytes(GetParam().text, area);
    // The count says how much of the area was filled; the rest stays zero and is left out. Going
    // from char to an unsigned byte turns a negative char such as -16 back into 0xF0.
    const Bytes got(area.begin(), area.begin() + n);
    EXPECT_EQ(got, GetParam().bytes) << '"' << GetParam().text << '"';
}

// Spaces before a pair are skipped, but a pair must stand together. "f0 c" drops its single last
// digit, "f 0" gives nothing, and "f0 g0" stops at the bad digit with F0 kept. A tab is no
// separator, so "f0\tc0" ends after F0 as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexTextTable,
    ::testing::Values(HexRow{"f0 c0 b0", {0xF0, 0xC0, 0xB0}}, HexRow{"F0C0B0", {0xF0, 0xC0, 0xB0}},
                      HexRow{"f0 c1 b1", {0xF0, 0xC1, 0xB1}}, HexRow{"f0 c", {0xF0}},
                      HexRow{"f 0", {}}, HexRow{"f0 g0", {0xF0}}, HexRow{"0a", {0x0A}},
                      HexRow{"", {}}, HexRow{"    ", {}}, HexRow{"f0\tc0", {0xF0}},
                      HexRow{"  ff 00", {0xFF, 0x00}}, HexRow{"\xC1\xC1", {}}));

TEST(HexTextToBytes, NeverWritesBeyondTheArea) {
    std::array<char, 4> area{};
    std::array<char, 2> out{};
    // The text holds four bytes and the area two: conversion stops when the area is full and
    // returns the number written, not the number in the text.
    EXPECT_EQ(CVemoraDlg::HexTextToBytes("11 22 33 44", out), 2);
    EXPECT_EQ(out[1], 0x22);
    (void)area;
}

struct DigitRow {
    char c;
    int value;
};

class HexDigitTable : public ::testing::TestWithParam<DigitRow> {};

// Sixteen lies outside the digit values 0 to 15, so one comparison tells a caller that the
// character is no hex digit.
TEST_P(HexDigitTable, GivesTheDigitValueOrSixteen) {
    EXPECT_EQ(CVemoraDlg::HexDigitValue(GetParam().c), GetParam().value);
}

// The rejected characters sit right next to the valid ranges: '/' and ':' around the digits, '@'
// and 'G' around the capitals, '`' and 'g' around the small letters. 0xC1 and 0x80 are negative
// where char is signed, and 0xC1 without its top bit would be 0x41, the letter 'A'.
INSTANTIATE_TEST_SUITE_P(Digits, HexDigitTable,
                         ::testing::Values(DigitRow{'0', 0}, DigitRow{'7', 7}, DigitRow{'9', 9},
                                           DigitRow{'A', 10}, DigitRow{'b', 11}, DigitRow{'B', 11},
                                           DigitRow{'F', 15}, DigitRow{'f', 15}, DigitRow{'g', 16},
                                           DigitRow{'G', 16}, DigitRow{' ', 16}, DigitRow{'/', 16},
                                           DigitRow{':', 16}, DigitRow{'@', 16}, DigitRow{'`', 16},
                                           DigitRow{static_cast<char>(0xC1), 16},
                                           DigitRow{static_cast<char>(0x80), 16}));

}  // namespace
}  // namespace vemora::test
