// SPDX-License-Identifier: MIT
// The receive view on the main window's real controls (the template built by the
// plain dialog, no engine): the order in which display texts reach their labels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "dialog/RxAreaView.h"
#include "dialog/VemoraDlgTemplate.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/EventLoopWait.h"
#include "res/resource.h"
#include "tests/tools/PollIo.h"

namespace vemora::test {
namespace {

class RxAreaViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dlg = std::make_unique<CDialog>(VemoraDlgTemplate(), nullptr);
        ASSERT_TRUE(m_dlg->Create());
        m_area = qobject_cast<QPlainTextEdit*>(m_dlg->GetDlgItem(IDC_EDIT_RXAREA));
        ASSERT_NE(m_area, nullptr);
        m_view = std::make_unique<CRxAreaView>(*m_dlg);
        m_view->Bind(m_area, qobject_cast<QCheckBox*>(m_dlg->GetDlgItem(IDC_CHECK_RXAUTOCLEAR)),
                     qobject_cast<QPushButton*>(m_dlg->GetDlgItem(IDC_BUTTON_RXPAUSE)));
    }

    QLabel* Label(int id) const { return qobject_cast<QLabel*>(m_dlg->GetDlgItem(id)); }

    std::unique_ptr<CDialog> m_dlg;
    QPlainTextEdit* m_area = nullptr;
    std::unique_ptr<CRxAreaView> m_view;
};

// The two result lines share one band; after a flush the one written last lies on top.
struct OrderRow {
    const char* name;
    std::vector<int> writes;
    int onTop;
};

class FlushOrderTable : public RxAreaViewTest, public ::testing::WithParamInterface<OrderRow> {};

TEST_P(FlushOrderTable, RaisesTheResultLineWrittenLast) {
    for (const int id : GetParam().writes) {
        m_view->SetDisplayText(id,
                               id == IDC_STATIC_RESULT1 ? "体温：36.5℃" : "当前脉率：72 次/分钟");
        m_view->SetDisplayText(IDC_STATIC_TESTTIME, "0");
    }
    m_view->FlushDisplayTexts();
    QLabel* temperature = Label(IDC_STATIC_RESULT1);
    QLabel* pulse = Label(IDC_STATIC_RESULT2);
    const QRect band = temperature->geometry().intersected(pulse->geometry());
    ASSERT_FALSE(band.isEmpty());
    // Siblings are stacked in the order of their parent's children, the last on top.
    const QObjectList& stack = m_dlg->children();
    QLabel* other = GetParam().onTop == IDC_STATIC_RESULT1 ? pulse : temperature;
    EXPECT_GT(stack.indexOf(Label(GetParam().onTop)), stack.indexOf(other));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FlushOrderTable,
    ::testing::Values(OrderRow{"PulseThenTemperature",
                               {IDC_STATIC_RESULT2, IDC_STATIC_RESULT1},
                               IDC_STATIC_RESULT1},
                      OrderRow{"TemperatureThenPulse",
                               {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2},
                               IDC_STATIC_RESULT2},
                      OrderRow{"PulseAgainLast",
                               {IDC_STATIC_RESULT2, IDC_STATIC_RESULT1, IDC_STATIC_RESULT2},
                               IDC_STATIC_RESULT2},
                      OrderRow{"TemperatureAgainLast",
                               {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2, IDC_STATIC_RESULT1},
                               IDC_STATIC_RESULT1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora::test
