// SPDX-License-Identifier: MIT
// CToolkitTranslation: Qt's standard buttons in Chinese while it is installed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include "app/ToolkitTranslation.h"

namespace vemora::test {
namespace {

// Reads the OK button of a fresh message box before, during and after the life of a
// CToolkitTranslation; the box is built anew for each reading, so its text follows the translators
// installed at that moment.
QString OkButtonText() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("vemora"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Ok)->text();
}

TEST(ToolkitTranslation, StandardButtonsReadInChineseWhileInstalled) {
    // The translation file comes from a system package, so without it the test is skipped, not
    // failed.
    if (!QFileInfo::exists(CToolkitTranslation::DefaultFolder() +
                           QStringLiteral("/qtbase_zh_CN.qm"))) {
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    }
    EXPECT_EQ(OkButtonText(), QStringLiteral("OK"));
    {
        // The inner scope ends the object's life, which must bring the English text back.
        CToolkitTranslation translation;
        ASSERT_TRUE(translation.Install());
        EXPECT_TRUE(translation.IsInstalled());
        EXPECT_EQ(OkButtonText(), QString::fromUtf8("确定"));
    }
    EXPECT_EQ(OkButtonText(), QStringLiteral("OK"));  // removed with the object
}

TEST(ToolkitTranslation, AMissingTranslationChangesNothing) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    CToolkitTranslation translation;
    // The folder exists but holds no translation file, so Install has nothing to load and returns
    // false.
    EXPECT_FALSE(translation.Install(empty.path()));
    EXPECT_FALSE(translation.IsInstalled());
    EXPECT_EQ(OkButtonText(), QStringLiteral("OK"));
}

}  // namespace
}  // namespace vemora::test
