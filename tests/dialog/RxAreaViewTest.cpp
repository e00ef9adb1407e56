// SPDX-License-Identifier: MIT
// The receive view on the main window's real controls (the template built by the
// plain dialog, no engine): the line count the pipeline is given against what the
// widget lays out, the screen-paced sync of the receive area, and the order in
// which display texts reach their labels.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialog/RxAreaView.h"
#include "dialog/VemoraDlgTemplate.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/EventLoopWait.h"
#include "res/resource.h"
#include "tests/support/PollIo.h"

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

    // Lines the area's own layout shows, counted here without the view.
    int LaidOutLines() const {
        m_area->document()->documentLayout()->documentSize();  // lays out every block
        int lines = 0;
        for (QTextBlock b = m_area->document()->begin(); b.isValid(); b = b.next()) {
            lines += b.layout() != nullptr ? std::max(1, b.layout()->lineCount()) : 1;
        }
        return lines;
    }
    QLabel* Label(int id) const { return qobject_cast<QLabel*>(m_dlg->GetDlgItem(id)); }

    std::unique_ptr<CDialog> m_dlg;
    QPlainTextEdit* m_area = nullptr;
    std::unique_ptr<CRxAreaView> m_view;
};

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct CountRow {
    const char* name;
    std::string text;
    int areaWidthPx;  // 0: the template's own (tiny) receive area
};

class LineCountTable : public RxAreaViewTest, public ::testing::WithParamInterface<CountRow> {};

// Near and above the limit the pipeline's rules are decided on this count, so it
// must be what the widget shows, wrapped lines counted, at the area's width.
TEST_P(LineCountTable, IsWhatTheWidgetShowsWhereTheLimitCanBeReached) {
    const CountRow& row = GetParam();
    if (row.areaWidthPx > 0) {
        m_area->resize(row.areaWidthPx, m_area->height());
    }
    m_view->UpdateRxArea(row.text);
    const int count = m_view->GetRxAreaLineCount();
    m_view->Flush();
    const int shown = LaidOutLines();
    if (row.text.size() >= CRxAreaView::kLineLimit - 100) {
        EXPECT_EQ(count, shown);
    } else {
        // Too short to reach the limit at any width: both stay below it.
        EXPECT_LT(shown, CRxAreaView::kLineLimit);
        EXPECT_LT(count, CRxAreaView::kLineLimit);
        EXPECT_GE(count, 1);
    }
    EXPECT_EQ(m_view->WidgetLineCount(), shown);
}

const CountRow kCountRows[] = {
    {"Empty", "", 0},
    {"OneGroup", "FC C0 01 6D 00 ", 0},
    {"LimitMinusOne", Repeat("A\r\n", 3998) + "A", 0},
    {"AtTheLimit", Repeat("A\r\n", 3999) + "A", 0},
    {"OverTheLimit", Repeat("A\r\n", 4000) + "A", 0},
    {"NoticeThenBytes", Repeat("A\r\n", 4000) + "***notice***\r\nFC C0 ", 0},
    {"WrappedStreamTinyArea", Repeat("FC C0 01 6D 00 ", 300), 0},
    {"WrappedStreamWideArea", Repeat("FC C0 01 6D 00 ", 1200), 200},
    {"LongLinesWideArea", Repeat(Repeat("5A ", 40) + "\r\n", 1500), 200},
};

INSTANTIATE_TEST_SUITE_P(Texts, LineCountTable, ::testing::ValuesIn(kCountRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Below the limit the count is worked out from the text and the area's width in
// characters; it follows the area's font and width as the desktop changes them.
TEST_F(RxAreaViewTest, TheLineCountFollowsAFontOrWidthChange) {
    m_dlg->show();
    m_area->resize(200, m_area->height());
    m_view->UpdateRxArea(Repeat("FC C0 01 6D 00 ", 200));
    const int narrow = m_view->GetRxAreaLineCount();
    EXPECT_GT(narrow, 50);
    QFont font = m_area->font();
    font.setPointSize(font.pointSize() * 2);
    m_area->setFont(font);
    const int bigFont = m_view->GetRxAreaLineCount();
    EXPECT_GT(bigFont, narrow * 3 / 2);
    m_area->resize(400, m_area->height());
    EXPECT_LT(m_view->GetRxAreaLineCount(), bigFont * 2 / 3);
}

TEST_F(RxAreaViewTest, TheAreaFollowsAtTheScreensPaceInOneUpdatePerFrame) {
    int changes = 0;
    QObject::connect(m_area->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    // A burst of bytes as the pipeline appends them, with no event loop in between.
    for (int i = 0; i < 100; ++i) {
        const int end = m_view->GetRxAreaTextLength();
        m_view->SetRxAreaSel(end, end, FALSE);
        m_view->ReplaceRxAreaSel("5A ", FALSE);
    }
    m_view->ReplaceRxAreaSel("\r\n", FALSE);
    EXPECT_EQ(changes, 0);  // no widget work per byte
    EXPECT_TRUE(m_view->HasPending());
    // Nobody flushes: the screen-paced timer brings the text over by itself.
    const QString expected = QString::fromStdString(Repeat("5A ", 100) + "\n");
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_area->toPlainText() == expected; }, kWaitMs));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(m_view->HasPending());
    // Replacing the whole text (the pipeline's UpdateData) goes the same way.
    m_view->UpdateRxArea("");
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_area->toPlainText().isEmpty(); }, kWaitMs));
    EXPECT_EQ(m_view->GetRxAreaLineCount(), 1);
}

TEST_F(RxAreaViewTest, ADisplayTextWrittenOutsideAHandOverStillReachesItsLabel) {
    m_view->SetDisplayText(IDC_STATIC_TESTTIME, "7");
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return Label(IDC_STATIC_TESTTIME)->text() == "7"; }, kWaitMs));
}

// The decoder names its labels by slot; each reaches the control the window shows it in.
TEST_F(RxAreaViewTest, EachDecoderSlotReachesItsLabel) {
    const std::pair<EDisplaySlot, int> kSlots[] = {{EDisplaySlot::Temperature, IDC_STATIC_RESULT1},
                                                   {EDisplaySlot::Pulse, IDC_STATIC_RESULT2},
                                                   {EDisplaySlot::TestTime, IDC_STATIC_TESTTIME},
                                                   {EDisplaySlot::Alarm, IDC_STATIC_ALARM}};
    for (const auto& [slot, id] : kSlots) {
        m_view->SetDisplayText(slot, std::to_string(id));
    }
    m_view->FlushDisplayTexts();
    for (const auto& [slot, id] : kSlots) {
        EXPECT_EQ(Label(id)->text(), QString::number(id)) << static_cast<int>(slot);
    }
}

// A hand-over changes no label: the paint it asks for takes the texts, at once after
// a quiet frame (no timer in between).
TEST_F(RxAreaViewTest, AHandOverLeavesTheTextsToThePaintItAsksFor) {
    m_dlg->show();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return m_dlg->windowHandle() != nullptr && m_dlg->windowHandle()->isExposed(); },
        kWaitMs));
    ProcessEventsUntil([] { return false; }, 100);  // the last paint is a frame old
    const QString before = Label(IDC_STATIC_RESULT1)->text();
    for (const char* reading : {"体温：36.4℃", "体温：36.5℃"}) {
        m_view->SetDisplayText(IDC_STATIC_RESULT1, reading);
        m_view->SetDisplayText(IDC_STATIC_TESTTIME, "3");
        m_view->HandedOver();
    }
    EXPECT_EQ(Label(IDC_STATIC_RESULT1)->text(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(Label(IDC_STATIC_RESULT1)->text(), QStringLiteral("体温：36.5℃"));
    EXPECT_EQ(Label(IDC_STATIC_TESTTIME)->text(), QStringLiteral("3"));
    EXPECT_FALSE(m_view->HasPending());
}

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
