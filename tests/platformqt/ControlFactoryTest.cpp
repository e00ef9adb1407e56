// SPDX-License-Identifier: MIT
// CControlFactory: template controls become widgets with the template's styles.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/qt/ControlFactory.h"
#include "platform/qt/Dialog.h"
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

}  // namespace
}  // namespace vemora::test
