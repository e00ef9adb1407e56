// SPDX-License-Identifier: MIT
// The trend window as the operator reaches it: from the main window's menu, fed by
// the main window with readings from the sensor model on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <memory>

#include "dialog/VemoraDlg.h"
#include "platform/qt/EventLoopWait.h"
#include "platform/qt/WinApp.h"
#include "res/resource.h"
#include "sensor/SensorThread.h"
#include "serial/PortMap.h"
#include "trend/TrendWnd.h"

namespace vemora {
namespace {

constexpr int kWaitMs = 20000;
using EKind = SReading::EKind;

// Counts what the main window's other sink hears, beside the trend window.
class CReadingCount : public IMonitorSink {
public:
    void OnReading(const SReading& r) override {
        ++(r.kind == EKind::Pulse ? pulses : temperatures);
    }
    void OnEvent(const SMonitorEvent&) override {}
    int pulses = 0;
    int temperatures = 0;
};

class TrendMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        SSensorOptions options;
        options.frameRate = 40;
        options.alarmEvery = 3;
        m_sensor = std::make_unique<CSensorThread>(options);
        ASSERT_TRUE(m_sensor->IsOk()) << m_sensor->Error();
        m_map.Assign(1, m_sensor->SlavePath());
        m_dlg = std::make_unique<CVemoraDlg>(nullptr);
        m_dlg->SetPortMap(&m_map);
        m_dlg->SetMonitorSink(&m_count);
        AfxGetApp()->m_pMainWnd = m_dlg.get();
        m_dlg->Create();
        ASSERT_TRUE(m_dlg->LampShowsOpen());
    }
    void TearDown() override {
        m_dlg.reset();
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    QAction* TrendItem() {
        m_menu = m_dlg->BuildSystemMenu();
        return m_menu->actions().back();
    }

    std::unique_ptr<CSensorThread> m_sensor;
    CPortMap m_map;
    CReadingCount m_count;
    std::unique_ptr<CVemoraDlg> m_dlg;
    std::unique_ptr<QMenu> m_menu;
};

// The menu's last item, after About, opens one trend window; choosing it again
// brings back the same window.
TEST_F(TrendMenuTest, TheLastMenuItemOpensOneTrendWindow) {
    QAction* item = TrendItem();
    EXPECT_EQ(item->text(), QString::fromUtf8("趋势图..."));
    EXPECT_EQ(m_dlg->TrendWindow(), nullptr);
    item->trigger();
    CTrendWnd* wnd = m_dlg->TrendWindow();
    ASSERT_NE(wnd, nullptr);
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->isWindow());
    EXPECT_EQ(wnd->windowTitle(), QString::fromUtf8("趋势图"));
    EXPECT_FALSE(wnd->isModal());
    // A window of its own to a screen reader, not a filler under the program.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(wnd);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8("趋势图"));
    wnd->close();
    EXPECT_FALSE(wnd->isVisible());
    TrendItem()->trigger();
    EXPECT_EQ(m_dlg->TrendWindow(), wnd);
    EXPECT_TRUE(wnd->isVisible());
    m_dlg->DestroyWindow();
    EXPECT_FALSE(wnd->isVisible()) << "it ends with the main window";
}

// From the sensor model through the main window to the plots, alarm points in red,
// while the main window's own sink still hears every reading.
TEST_F(TrendMenuTest, ReadingsFromTheSensorReachThePlots) {
    m_dlg->SendSysCommand(IDM_TREND);
    CTrendWnd* wnd = m_dlg->TrendWindow();
    ASSERT_NE(wnd, nullptr);
    qobject_cast<QPushButton*>(m_dlg->GetDlgItem(IDC_BUTTON_TESTSTART))->click();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return wnd->Line(EKind::Pulse)->count() >= 12 &&
                   wnd->Line(EKind::Temperature)->count() >= 12;
        },
        kWaitMs));
    EXPECT_GT(wnd->Alarms(EKind::Pulse)->count(), 0);
    EXPECT_EQ(wnd->Alarms(EKind::Temperature)->count(), 0);
    EXPECT_EQ(wnd->Line(EKind::Temperature)->at(0).y(), 36.5);
    // Every reading the other sink heard is in the trend (few enough to need no thinning).
    EXPECT_EQ(static_cast<int>(wnd->Series(EKind::Pulse).Points().size()), m_count.pulses);
    EXPECT_EQ(static_cast<int>(wnd->Series(EKind::Temperature).Points().size()),
              m_count.temperatures);
}

// Opened late in a test, the trend holds the whole test: the readings from before the
// opening are on the plots and in the export, as the main window's other sink heard them.
TEST_F(TrendMenuTest, AWindowOpenedLateHoldsTheWholeTest) {
    qobject_cast<QPushButton*>(m_dlg->GetDlgItem(IDC_BUTTON_TESTSTART))->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_count.pulses >= 6 && m_count.temperatures >= 6; },
                                   kWaitMs));
    m_dlg->SendSysCommand(IDM_TREND);
    CTrendWnd* wnd = m_dlg->TrendWindow();
    ASSERT_NE(wnd, nullptr);
    // No event has run since: the counts stand as the window opened.
    EXPECT_EQ(static_cast<int>(wnd->Series(EKind::Pulse).Points().size()), m_count.pulses);
    EXPECT_EQ(static_cast<int>(wnd->Series(EKind::Temperature).Points().size()),
              m_count.temperatures);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("late.csv"));
    wnd->SetFileNameChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    const int heard = m_count.pulses + m_count.temperatures;
    wnd->OnButtonExportCsv();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !wnd->ExportRunning(); }, kWaitMs));
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), heard + 1) << "the header and every reading";
}

}  // namespace
}  // namespace vemora
