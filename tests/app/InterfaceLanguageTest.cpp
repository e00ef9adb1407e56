// SPDX-License-Identifier: MIT
// --lang: the real windows in each interface language, read as a screen reader reads
// them (QAccessible), and every English text fitting its control.
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <map>
#include <memory>

#include "app/InterfaceLanguage.h"
#include "dialog/AboutDlg.h"
#include "measure/RxPipeline.h"
#include "tests/dialog/WindowTestKit.h"
#include "trend/TrendWnd.h"

namespace vemora::test {
namespace {

// The name a screen reader is given for a control.
QString ReaderName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a != nullptr ? a->text(QAccessible::Name) : QString();
}

bool HasChinese(const QString& text) {
    static const QRegularExpression kHan(
        QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(kHan);
}

class LanguageTest : public WindowTest {
protected:
    void UseLanguage(const char* language) {
        m_language = std::make_unique<CInterfaceLanguage>();
        ASSERT_TRUE(m_language->Load(QString::fromLatin1(language)));
        if (m_language->IsTranslated()) {
            ASSERT_TRUE(m_language->Install());
        }
    }
    void TearDown() override {
        WindowTest::TearDown();
        m_language.reset();  // the next test starts in the source language
    }
    // A temperature, a pulse and a too-fast pulse on the line, each shown.
    void ShowReadings() {
        Click(IDC_BUTTON_TESTSTART);
        ASSERT_EQ(Receive(3).size(), 3u);
        ASSERT_TRUE(Send({0xFC, 0xC0, 0x01, 0x6D, 0x00, 0xF0, 0xC0, 0x00, 0x8C, 0x00}));
        ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_STATIC_ALARM).isEmpty(); }));
    }
    std::unique_ptr<CInterfaceLanguage> m_language;
};

struct ShownRow {
    int id;
    const char* zh;
    const char* en;
};

// What a screen reader finds on the main window, buttons, labels and readings.
const ShownRow kMainWindow[] = {
    {IDC_BUTTON_TESTSTART, "开始测试", "Start"},
    {IDC_BUTTON_TESTSTOP, "停止测试", "Stop"},
    {IDC_BUTTON_PORTTOGGLE, "关闭串口", "Close"},
    {IDC_BUTTON_RXCLEAR, "清空接收区", "Clear"},
    {IDC_BUTTON_RXPAUSE, "停止显示", "Pause"},
    {IDC_BUTTON_CLOSE, "关闭程序", "Quit"},
    {IDC_CHECK_RXAUTOCLEAR, "自动清空", "Auto"},
    {IDC_STATIC_PORTLABEL, "串口", "Port"},
    {IDC_STATIC_BAUDLABEL, "波特率", "Baud"},
    {IDC_STATIC_PORTSTATE, "串口已打开", "Port open"},
    {IDC_STATIC_RESULT1, "体温：36.5℃", "Temperature: 36.5℃"},
    {IDC_STATIC_RESULT2, "当前脉率：140 次/分钟", "Pulse: 140 /min"},
    {IDC_STATIC_ALARM, "***心率过速***", "***PULSE TOO FAST***"},
};

class ShownTable : public LanguageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShownTable, AScreenReaderFindsTheWindowsTextsInTheLanguage) {
    const bool english = QString::fromLatin1(GetParam()) == QStringLiteral("en");
    UseLanguage(GetParam());
    CVemoraDlg& dlg = MakeDialog();
    ShowReadings();
    EXPECT_EQ(dlg.windowTitle(),
              english ? QStringLiteral("Temperature and Pulse Sensor") : U("温度脉率传感器"));
    for (const ShownRow& row : kMainWindow) {
        EXPECT_EQ(ReaderName(Item(row.id)), U(english ? row.en : row.zh)) << row.en;
    }
    // Nothing else the window or its menu shows is left in Chinese.
    std::vector<QString> texts;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        texts.push_back(ReaderName(w));
        if (const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
            texts.push_back(a->text(QAccessible::Description));
        }
    }
    const std::unique_ptr<QMenu> menu = dlg.BuildSystemMenu();
    for (const QAction* action : menu->actions()) {
        texts.push_back(action->text());
    }
    CAboutDlg about(&dlg);
    ASSERT_TRUE(about.Create());
    texts.push_back(about.windowTitle());
    for (QWidget* w : about.findChildren<QWidget*>()) {
        texts.push_back(ReaderName(w));
    }
    CTrendWnd trend;
    texts.push_back(trend.windowTitle());
    for (QWidget* w : trend.findChildren<QWidget*>()) {
        texts.push_back(ReaderName(w));
    }
    int chinese = 0;
    for (const QString& text : texts) {
        chinese += HasChinese(text) ? 1 : 0;
        if (english) {
            EXPECT_FALSE(HasChinese(text)) << text.toStdString();
        }
    }
    if (!english) {
        EXPECT_GT(chinese, 20);  // the source language: as before
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShownTable, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });

// Each control of a window, its text's width by its font against the room it has.
void ExpectTextsFit(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) {
            continue;
        }
        const QFontMetrics fm(w->font());
        QString text;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->wordWrap()) {
            text = label->text();
            room -= 2 * label->margin();
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            room -= 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            text = check->text();
            room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                    w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
        }
        text.remove(QLatin1Char('&'));
        if (!text.isEmpty()) {
            EXPECT_LE(fm.horizontalAdvance(text), room)
                << text.toStdString() << " in " << w->metaObject()->className();
        }
    }
}

TEST_F(LanguageTest, EveryEnglishTextFitsItsControl) {
    UseLanguage("en");
    CVemoraDlg& dlg = MakeDialog();
    ShowReadings();
    ExpectTextsFit(&dlg);
    // The texts a control takes in turns: the other alarm, the paused caption, the
    // closed port.
    ASSERT_TRUE(Send({0xF0, 0xC0, 0x00, 0x32, 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return Text(IDC_STATIC_ALARM).contains("SLOW"); }));
    dlg.RxView().SetRxPauseCaption(CRxPipeline::kCaptionPaused);
    Click(IDC_BUTTON_PORTTOGGLE);
    ASSERT_EQ(Text(IDC_BUTTON_PORTTOGGLE), QStringLiteral("Open"));
    ExpectTextsFit(&dlg);
    CAboutDlg about(&dlg);
    ASSERT_TRUE(about.Create());
    ExpectTextsFit(&about);
}

}  // namespace
}  // namespace vemora::test
