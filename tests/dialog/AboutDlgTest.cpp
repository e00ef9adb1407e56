// SPDX-License-Identifier: MIT
#include "dialog/AboutDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/qt/WinApp.h"
#include "res/resource.h"

namespace vemora {
namespace {

// Checks the about box first as a plain template, comparing ids, texts, places and styles, then as
// a live Qt window that is clicked, typed at, closed and rendered. Modal tests go through
// RunModal, which queues the test's action before the loop starts. The fixture collects message
// boxes in m_boxes, and the fake launcher writes link targets into m_opened, so both can be
// compared after the box has ended.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Answers the link's launches with fixed codes; starts nothing.
class FixedLauncher : public ILinkLauncher {
public:
    explicit FixedLauncher(int code, QStringList* opened) : m_code(code), m_opened(opened) {}
    int OpenWithDesktop(const QString& target) override {
        *m_opened << target;
        return m_code;
    }
    std::optional<QString> HtmlHandlerExec() override { return std::nullopt; }
    int StartDetached(const QString&, const QStringList&) override { return m_code; }

private:
    int m_code;
    QStringList* m_opened;
};

// Runs the box modally, does `act` inside its loop, and gives the end code.
// A guard ends a loop that `act` failed to end, so no test can hang.
int RunModal(CAboutDlg& box, const std::function<void()>& act) {
    // A zero timer fires only once an event loop runs, so it must be queued before DoModal blocks.
    QTimer::singleShot(0, &box, act);
    // No test expects -99, so a timeout fails the comparison of the end code. With the box as
    // context object the timer is dropped when the box is destroyed, so it cannot fire later on a
    // dead reference.
    QTimer::singleShot(10000, &box, [&box] { box.EndDialog(-99); });
    return box.DoModal();
}

class AboutDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return IDOK;
        });
    }
    void TearDown() override {
        // The presenter set in SetUp captures this, so it must be replaced before the fixture
        // goes. This one captures nothing and may outlive it; a box shown later counts as a
        // failure.
        AfxGetApp()->SetMessageBoxPresenter([](const MessageBoxRequest& request) {
            ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
            return IDOK;
        });
    }
    static QLabel* Link(CAboutDlg& box) {
        return qobject_cast<QLabel*>(box.GetDlgItem(IDC_ABOUT_LINK));
    }

    std::vector<MessageBoxRequest> m_boxes;
    QStringList m_opened;
};

TEST_F(AboutDlgTest, TemplateHasTheCaptionSizeFontAndStyles) {
    const DialogTemplate t = CAboutDlg::MakeTemplate();
    EXPECT_EQ(t.id, IDD_ABOUTBOX);
    EXPECT_EQ(t.caption, U("关于Vemora"));
    EXPECT_EQ(t.cx, 235);
    EXPECT_EQ(t.cy, 129);
    EXPECT_EQ(t.fontFace, U("宋体"));
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
}

TEST_F(AboutDlgTest, TemplateControlsInOrderWithTheirPlacesAndStyles) {
    struct Want {
        int id;
        ControlKind kind;
        int x, y, cx, cy;
        DWORD style;
    };
    // Rows are compared by position, because several controls share IDC_STATIC and only the order
    // tells them apart.
    const Want want[] = {
        {IDC_STATIC, ControlKind::Static, 6, 7, 20, 20, SS_ICON},
        {IDC_STATIC, ControlKind::Static, 31, 15, 129, 8, SS_NOPREFIX | WS_GROUP},
        {IDC_STATIC, ControlKind::Static, 93, 101, 72, 8, WS_GROUP},
        {IDOK, ControlKind::PushButton, 178, 7, 50, 23, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
        {IDC_STATIC, ControlKind::Static, 31, 35, 131, 8, WS_GROUP},
        {IDC_STATIC, ControlKind::Static, 31, 45, 97, 8, WS_GROUP},
        {IDC_STATIC, ControlKind::Static, 129, 45, 73, 8, WS_GROUP},
        {IDC_ABOUT_LINK, ControlKind::Static, 47, 63, 57, 8, SS_LEFT | WS_GROUP},
        {IDC_STATIC, ControlKind::Static, 48, 77, 133, 8, WS_GROUP},
    };
    const DialogTemplate t = CAboutDlg::MakeTemplate();
    // The loop indexes both lists with one counter, so a different count has to stop the test
    // here.
    ASSERT_EQ(t.controls.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const ControlTemplate& c = t.controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.kind, want[i].kind);
        EXPECT_EQ(QRect(c.x, c.y, c.cx, c.cy), QRect(want[i].x, want[i].y, want[i].cx, want[i].cy));
        EXPECT_EQ(c.style, want[i].style);
        // Row 0 is the icon, the one control expected to have no text.
        EXPECT_EQ(c.text.isEmpty(), i == 0) << "every text control has its text";
        EXPECT_EQ((c.style & SS_NOTIFY), 0u) << "the link adds SS_NOTIFY itself";
    }
    EXPECT_EQ(t.controls[0].imageId, IDI_APPICON);
    EXPECT_EQ(t.controls[1].text, U("Vemora V2.2  2002.08"));
    EXPECT_EQ(t.controls[3].text, U("确定"));
    EXPECT_TRUE(t.controls[2].text.contains(QStringLiteral("2002")));
    EXPECT_TRUE(t.controls[2].text.contains(QStringLiteral("Vemora")));
}

TEST_F(AboutDlgTest, TheLinkIsUnderlinedWithTheHandCursorAndTheMailTarget) {
    CAboutDlg box;
    ASSERT_TRUE(box.Create());
    QLabel* link = Link(box);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(box.windowTitle(), U("关于Vemora"));
    EXPECT_EQ(box.m_wndMailLink.GetTarget(), QStringLiteral("mailto:support@vemora.example"));
    EXPECT_EQ(link->toolTip(), QStringLiteral("mailto:support@vemora.example"));
    // Index 7 is the link's row in the template. The caption must not be replaced by the mail
    // target, which belongs in the tooltip.
    EXPECT_EQ(link->text(), CAboutDlg::MakeTemplate().controls[7].text) << "caption stays";
    EXPECT_TRUE(link->font().underline());
    // Qt reports BitmapCursor for a cursor made from a picture, so the hot spot is checked too.
    EXPECT_EQ(link->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(link->cursor().hotSpot(), QPoint(1, 11));
    EXPECT_NE(CHyperLink::GetStyle(link) & SS_NOTIFY, 0u);
    // The label is expected to be exactly as wide as its caption in its own font, not as wide as
    // the template's rectangle.
    EXPECT_EQ(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text()));
    EXPECT_EQ(box.m_wndMailLink.CtlColor(), RGB(0, 0, 238));
    auto* ok = qobject_cast<QPushButton*>(box.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    box.DestroyWindow();
}

struct EndCase {
    const char* name;
    std::function<void(CAboutDlg&)> end;
    int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages. Without
// it the struct would be dumped as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutEndTest : public AboutDlgTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AboutEndTest, EndsTheBox) {
    CAboutDlg box;
    QWidget* focused = nullptr;
    const int code = RunModal(box, [&] {
        // Read before the end action runs, since a click or the closing itself could move the
        // focus.
        focused = box.focusWidget();
        GetParam().end(box);
    });
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(focused, box.GetDlgItem(IDOK)) << "OK has the focus when the box opens";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutEndTest,
    ::testing::Values(
        EndCase{"OkButton",
                [](CAboutDlg& box) { QTest::mouseClick(box.GetDlgItem(IDOK), Qt::LeftButton); },
                IDOK},
        EndCase{"EnterOnTheDefaultButton",
                [](CAboutDlg& box) { QTest::keyClick(&box, Qt::Key_Return); }, IDOK},
        EndCase{"Escape", [](CAboutDlg& box) { QTest::keyClick(&box, Qt::Key_Escape); }, IDCANCEL},
        EndCase{"CloseBox", [](CAboutDlg& box) { box.close(); }, IDCANCEL}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(AboutDlgTest, AFailedLaunchIsReportedAndTheBoxGoesOn) {
    CAboutDlg box;
    bool stillOpen = false;
    const int code = RunModal(box, [&] {
        // The launcher has to be in place before the click, or the click would go to the link's
        // own one.
        box.m_wndMailLink.SetLauncher(std::make_unique<FixedLauncher>(SE_ERR_NOASSOC, &m_opened));
        QTest::mouseClick(Link(box), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        // Sampled between the two clicks: after OK the box is ending, and its state would no
        // longer show whether the failed launch alone had closed it.
        stillOpen = box.isVisible();
        QTest::mouseClick(box.GetDlgItem(IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(m_opened, QStringList{CAboutDlg::MailTarget()});
    // Guards the m_boxes[0] accesses below; it also proves that the failure is reported once, not
    // repeated.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                             "associated\nwith the given filename extension."));
    EXPECT_EQ(m_boxes[0].icon, BoxIcon::Exclamation);
}

TEST_F(AboutDlgTest, EveryOpeningShowsTheLinkUnfollowed) {
    for (int opening = 0; opening < 2; ++opening) {
        // A new box for each round, while m_opened belongs to the fixture and gathers both clicks,
        // hence the 2 at the end.
        CAboutDlg box;
        // Both flags start as the opposite of what is expected, so the checks fail if the action
        // never ran.
        BOOL followedAtStart = TRUE;
        BOOL followedAfterClick = FALSE;
        RunModal(box, [&] {
            followedAtStart = box.m_wndMailLink.IsFollowed();
            box.m_wndMailLink.SetLauncher(
                std::make_unique<FixedLauncher>(LAUNCH_SUCCEEDED, &m_opened));
            QTest::mouseClick(Link(box), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            followedAfterClick = box.m_wndMailLink.IsFollowed();
            box.EndDialog(IDOK);
        });
        EXPECT_FALSE(followedAtStart) << "opening " << opening;
        EXPECT_TRUE(followedAfterClick) << "opening " << opening;
    }
    EXPECT_EQ(m_opened.size(), 2);
}

// Renders the box as the README shows it (into VEMORA_SCREENSHOT_DIR when set, else a
// temporary folder): the picture has the box's size, the white dialog and the link in its
// colour.
TEST_F(AboutDlgTest, Screenshot) {
    QTemporaryDir scratch;
    // An empty variable counts as unset and gives the scratch folder, which is deleted when the
    // test ends.
    const QString dir = qEnvironmentVariableIsEmpty("VEMORA_SCREENSHOT_DIR")
                            ? scratch.path()
                            : qEnvironmentVariable("VEMORA_SCREENSHOT_DIR");
    ASSERT_TRUE(QDir().mkpath(dir));
    CAboutDlg box;
    ASSERT_TRUE(box.Create());
    box.show();
    QCoreApplication::processEvents();
    const QString path = QDir(dir).filePath(QStringLiteral("about.png"));
    ASSERT_TRUE(box.grab().save(path)) << path.toStdString();
    // Read back from disk, so the checks below cover the file that was written and not just the
    // grabbed pixmap.
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // The picture is in device pixels: at a ratio of 2, a box of 300 x 200 gives 600 x 400.
    EXPECT_EQ(shot.size(), box.size() * box.devicePixelRatio());
    const QRect link = Link(box)->geometry();
    int linkPixels = 0;
    for (int y = link.top(); y <= link.bottom(); ++y) {
        for (int x = link.left(); x <= link.right(); ++x) {
            // Link blue, or near it where the glyphs' edges are smoothed.
            const QColor c = shot.pixelColor(x, y);
            // The link colour (0, 0, 238) passes. A smoothed pixel one third of the way to white,
            // about (85, 85, 244), still passes, but white fails on its red of 255.
            linkPixels += c.blue() > 150 && c.red() < 120 && c.green() < 120 ? 1 : 0;
        }
    }
    // An underline one pixel thick gives at most one pixel per column, so a count above the width
    // needs glyphs as well.
    EXPECT_GT(linkPixels, link.width()) << "the link's caption and underline in the link colour";
    // Two pixels up and left of the label lies plain dialog background.
    EXPECT_EQ(shot.pixelColor(link.left() - 2, link.top() - 2), QColor(Qt::white));
    box.DestroyWindow();
}

}  // namespace
}  // namespace vemora
