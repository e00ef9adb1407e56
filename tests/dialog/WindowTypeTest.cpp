// SPDX-License-Identifier: MIT
// The program's two windows as the desktop sees them (X window properties).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "dialog/AboutDlg.h"
#include "dialog/VemoraDlgTemplate.h"
#include "platform/qt/Dialog.h"
#include "tests/support/XWindowProperties.h"

namespace vemora::test {
namespace {

// ---- How the desktop is told about a window (desktop tier) ----

struct AnnounceRow {
    const char* name;
    DialogTemplate (*makeTemplate)();
    bool owned;
    const char* windowType;
};

class WindowAnnounced : public ::testing::TestWithParam<AnnounceRow> {};

// An application window (WS_EX_APPWINDOW) is a normal window of its own, which
// desktops list in the taskbar; a dialog with an owner stays a dialog on top of it.
TEST_P(WindowAnnounced, AsTheTemplatesExtendedStylesSay) {
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "X window properties need an X server (the desktop tier)";
    }
    const AnnounceRow& row = GetParam();
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    CDialog dlg(row.makeTemplate(), row.owned ? &owner : nullptr);
    std::optional<XWindowProperties> seen;
    // Read while the modal run is on, as the program shows it.
    QTimer::singleShot(0, &dlg, [&] {
        if (QTest::qWaitForWindowExposed(&dlg)) {
            seen = ReadXWindowProperties(dlg.winId());
        }
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(seen.has_value());
    ASSERT_FALSE(seen->windowTypes.empty());
    EXPECT_EQ(seen->windowTypes.front(), row.windowType);
    if (row.owned) {
        EXPECT_EQ(seen->transientFor, std::optional<unsigned long>(owner.winId()));
    } else {
        EXPECT_FALSE(seen->transientFor.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, WindowAnnounced,
                         ::testing::Values(AnnounceRow{"MainWindow", &VemoraDlgTemplate, false,
                                                       "_NET_WM_WINDOW_TYPE_NORMAL"},
                                           AnnounceRow{"AboutBox", &CAboutDlg::MakeTemplate, true,
                                                       "_NET_WM_WINDOW_TYPE_DIALOG"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora::test
