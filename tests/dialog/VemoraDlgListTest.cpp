// SPDX-License-Identifier: MIT
// The main window's port and baud lists as an operator meets them on a desktop:
// real focus, keyboard and wheel, and the engine's reports arriving meanwhile.
// Runs offscreen and on the real-desktop tier (xcb on Xvfb).
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/dialog/WindowTestKit.h"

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

    // The program's own boxes (they take the focus as on a desktop), each closed with
    // Enter once it is the active window; their texts in order.
    void CloseRealBoxes() {
        AfxGetApp()->SetMessageBoxPresenter(nullptr);
        m_closer.setInterval(10);
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            if (box->isActiveWindow()) {
                m_realBoxes << box->text().section(QLatin1Char('\n'), 0, 0);
                QTest::keyClick(box, Qt::Key_Return);
            } else if (QApplication::activeWindow() == nullptr) {
                // Without a window manager nothing gives a box shown to an
                // inactive program the focus; a desktop would.
                box->activateWindow();
            }
        });
        m_closer.start();
    }
    bool NoBoxOpen() const { return QApplication::activeModalWidget() == nullptr; }

    void LoseTheDevice() {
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
    ASSERT_TRUE(WaitUntil([&] { return NoBoxOpen() && !dlg.SerialPort().IsOpen(); }));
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
                            public ::testing::WithParamInterface<InsideReportRow> {};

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

}  // namespace
}  // namespace vemora::test
