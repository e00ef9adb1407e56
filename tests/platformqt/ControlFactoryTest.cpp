// SPDX-License-Identifier: MIT
// CControlFactory: template controls become widgets with the template's styles.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <vector>

#include "platform/qt/ControlFactory.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/Stacking.h"
#include "tests/support/QtWaits.h"

namespace vemora::test {
namespace {

// Checks how the factory turns template entries into Qt widgets: it resolves a font name, then
// creates an edit, a combo box, a label and a button and compares their properties with the style
// bits given. The created widgets also serve to check which colour class each belongs to.
TEST(ControlFactory, SongResolvesToAnInstalledSongStyleFace) {
    const QFont font = CControlFactory::PointFont(U("宋体"), 9);
    EXPECT_EQ(font.pointSize(), 9);
    // QFontInfo reports the face really matched, not the name asked for, so this fails on a
    // machine without that font. The prefix match allows for the family's regional variants.
    EXPECT_TRUE(QFontInfo(font).family().startsWith("AR PL UMing"))
        << QFontInfo(font).family().toStdString();
}

TEST(ControlFactory, StylesBecomeWidgetProperties) {
    QWidget parent;
    // ES_MULTILINE calls for the multi-line widget; the cast yields null for another class, which
    // the assertion catches before the pointer is used.
    auto* area = qobject_cast<QPlainTextEdit*>(
        CControlFactory::Create({1, ControlKind::Edit, "", 0, 0, 6, 12,
                                 WS_DISABLED | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_TABSTOP},
                                &parent));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_FALSE(area->isEnabled());
    EXPECT_EQ(area->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    auto* combo = qobject_cast<QComboBox*>(CControlFactory::Create(
        {2, ControlKind::ComboBox, "", 0, 0, 30, 50, CBS_DROPDOWN | WS_TABSTOP}, &parent));
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    // Text typed by the user must not become a new list entry.
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);

    auto* label = qobject_cast<QLabel*>(CControlFactory::Create(
        {3, ControlKind::Static, "<b>x</b>", 0, 0, 30, 8, SS_LEFT}, &parent));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);  // received text is never markup
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(CDialog::GetDlgCtrlID(label), 3);

    auto* button = qobject_cast<QPushButton*>(CControlFactory::Create(
        {4, ControlKind::PushButton, "b", 0, 0, 30, 14, BS_DEFPUSHBUTTON | WS_TABSTOP}, &parent));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isDefault());
    EXPECT_EQ(CControlFactory::CtlColorKind(button), CTLCOLOR_BTN);
    // The editable combo box is coloured as an edit field, so a colour handler sees it under
    // CTLCOLOR_EDIT.
    EXPECT_EQ(CControlFactory::CtlColorKind(combo), CTLCOLOR_EDIT);
    EXPECT_EQ(CControlFactory::CtlColorKind(label), CTLCOLOR_STATIC);
}

// A tab-stop text static draws itself (no rich-text control for a text that changes
// every frame); it must look and measure exactly as a plain label does.
TEST(ControlFactory, ATabStopStaticDrawsAndMeasuresAsAPlainLabel) {
    struct Case {
        const char* text;
        DWORD align;
        QSize size;
    };
    const Case cases[] = {
        {"体温：36.5℃", SS_LEFT, {300, 60}},
        {"体温\t36.5℃", SS_LEFT, {300, 60}},
        {"当前脉率：72 次/分钟 当前脉率：72 次/分钟 当前脉率：72 次/分钟", SS_LEFT, {180, 120}},
        {"当前脉率：72 次/分钟", SS_LEFT, {180, 120}},  // one line at 9 points, two at 20
        {"***心率过速***", SS_CENTER, {240, 40}},
        {"0.5", SS_RIGHT, {100, 30}},
        {"", SS_LEFT, {100, 30}},
    };
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    const QFont font = CControlFactory::PointFont(U("宋体"), 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget parent;
        QWidget* made = CControlFactory::Create(
            {1, ControlKind::Static, QString::fromUtf8(c.text), 0, 0, 10, 10, c.align | WS_TABSTOP},
            &parent);
        auto* label = qobject_cast<QLabel*>(made);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->focusPolicy(), Qt::TabFocus);
        QLabel plain(QString::fromUtf8(c.text), &parent);
        plain.setTextFormat(Qt::PlainText);
        plain.setAlignment(label->alignment());
        plain.setWordWrap(true);
        for (QLabel* each : {label, &plain}) {
            each->setFont(font);
            each->setPalette(palette);
            each->setAutoFillBackground(true);
            each->resize(c.size);
        }
        EXPECT_EQ(label->grab().toImage(), plain.grab().toImage());
        EXPECT_EQ(label->sizeHint(), plain.sizeHint());
        EXPECT_EQ(label->minimumSizeHint(), plain.minimumSizeHint());
        for (const int width : {60, 150, 400}) {
            EXPECT_EQ(label->heightForWidth(width), plain.heightForWidth(width)) << width;
        }
        // A text shown before is drawn as it was laid out then, in the font of now.
        for (QLabel* each : {label, &plain}) {
            each->setText(QStringLiteral("体温：37.0℃"));
            (void)each->grab();
            each->setText(QString::fromUtf8(c.text));
        }
        EXPECT_EQ(label->grab().toImage(), plain.grab().toImage()) << "shown again";
        // First laid out in the small font: in the large one it may no longer fit.
        const QString longer = QString::fromUtf8(c.text) + QStringLiteral("！");
        for (const int points : {9, 20}) {
            for (QLabel* each : {label, &plain}) {
                each->setFont(CControlFactory::PointFont(U("宋体"), points));
                each->setText(longer);
            }
            EXPECT_EQ(label->grab().toImage(), plain.grab().toImage()) << points << " points";
        }
    }
}

// A window on the screen, apart from the others (a grab of a hidden part shows the
// one above), that counts the paints Qt makes of its changes: in part.
class CShownWindow : public QObject {
public:
    QWidget window;
    int paints = 0;

    bool Show(int y) {
        window.move(0, y);
        window.show();
        if (!WaitUntil([&] { return window.windowHandle()->isExposed(); })) {
            return false;
        }
        window.installEventFilter(this);
        return true;
    }
    QImage Shown() const {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::UpdateRequest ? 1 : 0;
        return false;
    }
};

// After the same change to both, made with their paints counted from 0: both have
// painted, and show the same.
::testing::AssertionResult ShowAlike(CShownWindow& ours, CShownWindow& plain) {
    if (!WaitUntil([&] { return ours.paints > 0 && plain.paints > 0; })) {
        return ::testing::AssertionFailure() << "no paint";
    }
    if (!WaitUntil([&] { return ours.Shown() == plain.Shown(); })) {
        return ::testing::AssertionFailure() << "they show otherwise";
    }
    return ::testing::AssertionSuccess();
}

// Two text statics sharing a band, as the result lines do: the one beneath is
// painted only where it shows, often only below its text. The window must show what
// the same window of plain labels shows after each change.
TEST(ControlFactory, StaticsSharingABandShowWhatPlainLabelsShow) {
    struct Band : CShownWindow {
        QLabel* wide = nullptr;    // starts further left
        QLabel* narrow = nullptr;  // reaches lower
    };
    Band ours;
    Band plain;
    ours.wide = qobject_cast<QLabel*>(
        CControlFactory::Create({1, ControlKind::Static, "", 0, 0, 10, 10, SS_LEFT}, &ours.window));
    ours.narrow = qobject_cast<QLabel*>(CControlFactory::Create(
        {2, ControlKind::Static, "", 0, 0, 10, 10, SS_LEFT | WS_TABSTOP}, &ours.window));
    ASSERT_NE(ours.wide, nullptr);
    ASSERT_NE(ours.narrow, nullptr);
    plain.wide = new QLabel(&plain.window);
    plain.narrow = new QLabel(&plain.window);
    for (QLabel* each : {plain.wide, plain.narrow}) {
        each->setWordWrap(ours.wide->wordWrap());
        each->setAlignment(ours.wide->alignment());
    }
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    for (Band* band : {&ours, &plain}) {
        band->window.setPalette(palette);
        band->window.setAutoFillBackground(true);
        band->window.resize(360, 100);
        band->wide->setGeometry(10, 10, 320, 56);
        band->narrow->setGeometry(70, 10, 260, 64);
        for (QLabel* each : {band->wide, band->narrow}) {
            each->setTextFormat(Qt::PlainText);
            each->setFont(CControlFactory::PointFont(U("宋体"), 20));
            each->setAutoFillBackground(true);
        }
        ASSERT_TRUE(band->Show(band == &ours ? 0 : 150));
    }
    if (ours.Shown().isNull()) {
        GTEST_SKIP() << "this platform shows no window's pixels";
    }
    struct Step {
        const char* wideText;
        const char* narrowText;
        bool wideLast;  // written last, so on top
    };
    const Step steps[] = {
        {"当前脉率：72 次/分钟", "体温：36.5℃", true},
        {"当前脉率：73 次/分钟", "体温：36.6℃", false},
        {"当前脉率：74 次/分钟", "体温：36.7℃", true},
        {"当前脉率：74 次/分钟", "体温：36.8℃", true},
        {"当前脉率：75 次/分钟", "体温：36.8℃", false},
        {"当前脉率：76 次/分钟", "", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.wideText) + " / " + step.narrowText);
        ours.paints = plain.paints = 0;
        for (Band* band : {&ours, &plain}) {
            band->wide->setText(U(step.wideText));
            band->narrow->setText(U(step.narrowText));
            if (step.wideLast) {
                RaiseInTurn(std::vector<QWidget*>{band->narrow, band->wide});
            } else {
                RaiseInTurn(std::vector<QWidget*>{band->wide, band->narrow});
            }
        }
        EXPECT_TRUE(ShowAlike(ours, plain));
    }
}

// A group box lies above the statics inside it, so their changes paint it again, in
// part; it must show what a plain group box shows, inside its frame, on its frame and
// under its title, and after its own changes.
TEST(ControlFactory, AGroupBoxOverChangingStaticsShowsWhatAPlainOneShows) {
    struct Box : CShownWindow {
        QGroupBox* box = nullptr;
        std::vector<QLabel*> statics;  // inside, across the bottom edge, under the title
    };
    Box ours;
    Box plain;
    const QRect places[] = {{30, 50, 150, 20}, {30, 110, 150, 20}, {20, 2, 60, 14}};
    for (Box* each : {&ours, &plain}) {
        each->window.resize(260, 160);
        for (const QRect& place : places) {
            QLabel* label = new QLabel(&each->window);
            label->setGeometry(place);
            label->setAutoFillBackground(true);
            each->statics.push_back(label);
        }
        // Made last, so above the statics, as a template's box is.
        each->box =
            each == &ours
                ? qobject_cast<QGroupBox*>(CControlFactory::Create(
                      {1, ControlKind::GroupBox, U("提示"), 0, 0, 10, 10, 0}, &each->window))
                : new QGroupBox(U("提示"), &each->window);
        ASSERT_NE(each->box, nullptr);
        each->box->setGeometry(10, 10, 220, 110);
        ASSERT_TRUE(each->Show(each == &ours ? 0 : 200));
    }
    if (ours.Shown().isNull()) {
        GTEST_SKIP() << "this platform shows no window's pixels";
    }
    struct Step {
        const char* name;
        std::function<void(Box&)> change;
    };
    const Step steps[] = {
        {"inside", [](Box& b) { b.statics[0]->setText(U("***心率过速***")); }},
        {"inside again", [](Box& b) { b.statics[0]->setText(U("***心率过缓***")); }},
        {"across the edge", [](Box& b) { b.statics[1]->setText(U("0.5")); }},
        {"under the title", [](Box& b) { b.statics[2]->setText(U("测试")); }},
        {"a new title", [](Box& b) { b.box->setTitle(U("测量结果")); }},
        {"inside, new title", [](Box& b) { b.statics[0]->setText(U("***心率过速***")); }},
        {"taller", [](Box& b) { b.box->resize(220, 140); }},
        {"across the old edge", [](Box& b) { b.statics[1]->setText(U("1.5")); }},
        {"shorter", [](Box& b) { b.box->resize(220, 60); }},
        {"across the new edge", [](Box& b) { b.statics[0]->setText(U("***心率过缓***")); }},
        {"disabled", [](Box& b) { b.box->setEnabled(false); }},
        {"inside, disabled", [](Box& b) { b.statics[0]->setText(U("")); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ours.paints = plain.paints = 0;
        for (Box* each : {&ours, &plain}) {
            step.change(*each);
        }
        EXPECT_TRUE(ShowAlike(ours, plain));
    }
}

}  // namespace
}  // namespace vemora::test
