// SPDX-License-Identifier: MIT
#include "widgets/HyperLink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <climits>
#include <functional>
#include <vector>

#include "platform/qt/DialogTemplate.h"
#include "platform/qt/WinApp.h"
#include "res/resource.h"
#include "tests/support/XdgSandbox.h"
#include "widgets/DesktopLauncher.h"

namespace vemora {
namespace {

// Answers like the desktop would, and notes what was asked, starting nothing.
class FakeLauncher : public ILinkLauncher {
public:
    // Kept outside the launcher, because the link owns its launcher and may get another one. The
    // notes of all launchers in a test then collect in one place.
    struct Log {
        QStringList opened;
        int htmlQueries = 0;
        std::vector<QStringList> started;  // program first, then its arguments
    };

    // The log is held by reference and must outlive the launcher. Without an exec the desktop has
    // no HTML handler, so there is nothing to fall back on.
    FakeLauncher(Log& log, int openCode, std::optional<QString> exec = std::nullopt,
                 int startCode = LAUNCH_SUCCEEDED)
        : m_log(log), m_openCode(openCode), m_exec(std::move(exec)), m_startCode(startCode) {}

    int OpenWithDesktop(const QString& target) override {
        m_log.opened << target;
        return m_openCode;
    }
    std::optional<QString> HtmlHandlerExec() override {
        ++m_log.htmlQueries;
        return m_exec;
    }
    // Program and arguments go into one list, so a test can state a whole command as a single
    // expected value.
    int StartDetached(const QString& program, const QStringList& arguments) override {
        m_log.started.push_back(QStringList{program} + arguments);
        return m_startCode;
    }

private:
    Log& m_log;
    int m_openCode;
    std::optional<QString> m_exec;
    int m_startCode;
};

// The colours expected while the pointer is elsewhere, before a successful click and after one.
constexpr COLORREF kNormal = RGB(0, 0, 238);
constexpr COLORREF kFollowed = RGB(85, 26, 139);

class HyperLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dialog.resize(400, 200);
        m_label = new QLabel(QStringLiteral("Vemora home"), &m_dialog);
        m_label->setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        m_label->setGeometry(20, 30, 150, 40);
        // Qt lets only visible widgets grab the mouse, and the hover tests depend on that grab.
        m_dialog.show();
        // Boxes are recorded and answered at once, so a failed launch cannot stop the test in a
        // modal dialog.
        AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return IDOK;
        });
    }
    // The application outlives the fixture, and the recording presenter holds this. It is replaced
    // by a static function that needs no fixture and turns a stray box into a failure.
    void TearDown() override { AfxGetApp()->SetMessageBoxPresenter(UnexpectedBox); }

    static int UnexpectedBox(const MessageBoxRequest& request) {
        ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
        return IDOK;
    }

    // A link with a fake launcher that answers openCode to the desktop open.
    std::unique_ptr<CHyperLink> MakeLink(int openCode, std::optional<QString> exec = std::nullopt,
                                         int startCode = LAUNCH_SUCCEEDED) {
        return std::make_unique<CHyperLink>(
            std::make_unique<FakeLauncher>(m_log, openCode, std::move(exec), startCode));
    }

    // Delivers the move directly and synchronously, without touching the real pointer. The point
    // is in label coordinates and may lie outside the label, as happens while the mouse is
    // grabbed.
    void Move(const QPoint& point) {
        QMouseEvent move(QEvent::MouseMove, QPointF(point), m_label->mapToGlobal(QPointF(point)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_label, &move);
    }

    QWidget m_dialog;
    // Owned by m_dialog as its parent; the links in the tests attach to it without creating it.
    QLabel* m_label = nullptr;
    FakeLauncher::Log m_log;
    std::vector<MessageBoxRequest> m_boxes;
};

TEST_F(HyperLinkTest, AttachWithoutTargetTakesTheCaptionAsTargetAndTooltip) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    ASSERT_TRUE(link->SubclassWindow(m_label));
    EXPECT_EQ(link->GetTarget(), QStringLiteral("Vemora home"));
    EXPECT_EQ(m_label->toolTip(), QStringLiteral("Vemora home"));
    EXPECT_EQ(m_label->text(), QStringLiteral("Vemora home"));
    // A static label must take part in mouse handling to work as a link, so both the notify style
    // and the Qt attribute are checked.
    EXPECT_NE(CHyperLink::GetStyle(m_label) & SS_NOTIFY, 0u);
    EXPECT_FALSE(m_label->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(m_label->font().underline());
    // The underline has to be added to the label's own font, not come with a default one.
    EXPECT_EQ(m_label->font().family(), QFont(QStringLiteral("DejaVu Sans")).family());
    EXPECT_EQ(m_label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(link->SubclassWindow(m_label)) << "a link attaches once";
}

TEST_F(HyperLinkTest, AttachToAnEmptyCaptionShowsTheTarget) {
    // Emptied before the attach, because that is when the link decides whether the target has to
    // serve as the caption.
    m_label->setText(QString());
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SetTarget(QStringLiteral("mailto:support@vemora.example"));
    link->SubclassWindow(m_label);
    EXPECT_EQ(m_label->text(), QStringLiteral("mailto:support@vemora.example"));
    EXPECT_EQ(m_label->toolTip(), QStringLiteral("mailto:support@vemora.example"));
}

TEST_F(HyperLinkTest, TargetSetBeforeTheAttachIsKeptAndTheCaptionStays) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    // With no label yet, the target has to be remembered until the attach, which then must not
    // replace it with the caption.
    link->SetTarget(QStringLiteral("https://vemora.example/"));
    link->SubclassWindow(m_label);
    EXPECT_EQ(link->GetTarget(), QStringLiteral("https://vemora.example/"));
    EXPECT_EQ(m_label->toolTip(), QStringLiteral("https://vemora.example/"));
    EXPECT_EQ(m_label->text(), QStringLiteral("Vemora home"));
}

TEST_F(HyperLinkTest, SetTargetAfterTheAttachReplacesTargetAndTooltipNotCaption) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    // The target taken from the caption at the attach gives way to this one, and the tooltip
    // follows it. The visible text stays.
    link->SetTarget(QStringLiteral("mailto:support@vemora.example"));
    EXPECT_EQ(link->GetTarget(), QStringLiteral("mailto:support@vemora.example"));
    EXPECT_EQ(m_label->toolTip(), QStringLiteral("mailto:support@vemora.example"));
    EXPECT_EQ(m_label->text(), QStringLiteral("Vemora home"));
}

TEST_F(HyperLinkTest, UnderlineFollowsTheFlagBeforeAndAfterTheAttach) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    // Set while there is no label, so the flag has to be kept and applied by the attach. The later
    // call takes effect at once.
    link->SetUnderlined(FALSE);
    link->SubclassWindow(m_label);
    EXPECT_FALSE(m_label->font().underline());
    link->SetUnderlined(TRUE);
    EXPECT_TRUE(m_label->font().underline());
    EXPECT_EQ(m_label->font().pointSize(), 10) << "only the underline changes";
}

TEST_F(HyperLinkTest, HandCursorIsTheGivenOneOrTheDesktopsPointingHand) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    QBitmap bits(32, 32);
    bits.fill(Qt::color1);
    // The hot spot differs from the centre of the 32 x 32 bitmap, so a cursor rebuilt with a
    // default one would be noticed.
    link->SetHandCursor(QCursor(bits, bits, 1, 11));
    link->SubclassWindow(m_label);
    EXPECT_EQ(m_label->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(m_label->cursor().hotSpot(), QPoint(1, 11));
    // No cursor means the desktop's pointing hand again, also on a label that already has one.
    link->SetHandCursor(std::nullopt);
    EXPECT_EQ(m_label->cursor().shape(), Qt::PointingHandCursor);
}

// The expected geometry is a function and not a rectangle, since the caption's size depends on the
// fonts installed.
struct FitCase {
    const char* name;
    DWORD style;
    QRect start;
    // The expected geometry from the caption's extent.
    std::function<QRect(const QRect& r, int cx, int cy)> expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitToTextTest : public HyperLinkTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitToTextTest, KeepsTheEdgeOrCentreItsStyleNames) {
    const FitCase& c = GetParam();
    // Geometry and style are set before the attach, because the attach does the fitting.
    m_label->setGeometry(c.start);
    m_label->setProperty(CHyperLink::kStyleProperty, QVariant::fromValue<uint>(c.style));
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    // Measured after the attach, so the font includes what the link changed in it.
    const QFontMetrics metrics(m_label->font());
    const int cx = metrics.horizontalAdvance(m_label->text());
    const int cy = metrics.height();
    EXPECT_EQ(m_label->geometry(), c.expected(c.start, cx, cy));
}

QRect LeftTop(const QRect& r, int cx, int cy) {
    return {r.x(), r.y(), cx, cy};
}
// The right edge stays at x + width. For x 20, width 150 and a caption of 80, the label moves to x
// 90 and still ends at 170.
QRect RightTop(const QRect& r, int cx, int cy) {
    return {r.x() + r.width() - cx, r.y(), cx, cy};
}
// The same whole-number shift is taken from both sides, so an odd remainder stays in the width.
// Width 151 with a caption of 80 gives shift 35 and width 81. A narrow label grows: width 9 gives
// (9 - 80) / 2 = -35, so the left edge moves out by 35 and the width becomes 79, one short of the
// caption.
QRect CentreTop(const QRect& r, int cx, int cy) {
    const int shift = (r.width() - cx) / 2;
    return {r.x() + shift, r.y(), r.width() - 2 * shift, cy};
}

// The starts include labels narrower and lower than the caption, where fitting enlarges, and odd
// sizes, where halving leaves a remainder. With both centre and right set, centre decides.
INSTANTIATE_TEST_SUITE_P(
    Styles, FitToTextTest,
    ::testing::Values(
        FitCase{"LeftGrowsOrShrinksRightAndDown", SS_LEFT, {20, 30, 150, 40}, LeftTop},
        FitCase{"LeftNarrowerThanCaption", SS_LEFT, {20, 30, 10, 4}, LeftTop},
        FitCase{"RightKeepsTheRightEdge", SS_RIGHT, {20, 30, 150, 40}, RightTop},
        FitCase{"RightNarrowerThanCaption", SS_RIGHT, {200, 30, 11, 40}, RightTop},
        FitCase{"CentreKeepsTheCentre", SS_CENTER, {20, 30, 151, 40}, CentreTop},
        FitCase{"CentreWinsOverRight", SS_CENTER | SS_RIGHT, {20, 30, 150, 40}, CentreTop},
        FitCase{"CentreNarrowerEnlargesBothSides", SS_CENTER, {100, 30, 9, 40}, CentreTop},
        FitCase{"CentreImageSplitsTheHeight",
                SS_CENTERIMAGE,
                {20, 30, 150, 41},
                [](const QRect& r, int cx, int cy) {
                    // Vertical centring works like the horizontal one: height 41 with a line of 16
                    // gives shift 12, so y 30 becomes 42 and the height 17.
                    const int shift = (r.height() - cy) / 2;
                    return QRect(r.x(), r.y() + shift, cx, r.height() - 2 * shift);
                }},
        FitCase{"CentreImageShorterEnlarges",
                SS_CENTERIMAGE | SS_RIGHT,
                {20, 30, 150, 3},
                [](const QRect& r, int cx, int cy) {
                    // A label lower than its text grows both ways: height 3 with a line of 16
                    // gives -13 / 2 = -6, so y 30 becomes 24 and the height 15. The right edge is
                    // kept at the same time.
                    const int shift = (r.height() - cy) / 2;
                    return QRect(r.x() + r.width() - cx, r.y() + shift, cx, r.height() - 2 * shift);
                }}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST_F(HyperLinkTest, SetTargetRefitsToTheCaption) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    // Enlarged by hand after the first fit. Setting a target must bring it back to the caption's
    // size, although the caption itself does not change.
    m_label->setGeometry(20, 30, 300, 60);
    link->SetTarget(QStringLiteral("mailto:support@vemora.example"));
    const QFontMetrics metrics(m_label->font());
    EXPECT_EQ(m_label->geometry(),
              QRect(20, 30, metrics.horizontalAdvance(m_label->text()), metrics.height()));
}

TEST_F(HyperLinkTest, HoverHoldsTheGrabUntilThePointerLeaves) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    // Read after the attach, since fitting has changed the size that SetUp gave the label.
    const int w = m_label->width();
    const int h = m_label->height();

    // The first move inside starts the hover and takes the grab, which keeps later moves coming to
    // the label once the pointer is outside.
    Move({2, 2});
    EXPECT_TRUE(link->IsPointerOver());
    EXPECT_EQ(QWidget::mouseGrabber(), m_label);
    // The last pixel row and column are still inside.
    for (const QPoint inside : {QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        Move(inside);
        EXPECT_TRUE(link->IsPointerOver()) << inside.x() << "," << inside.y();
    }
    Move({w, h / 2});  // the right edge counts as outside
    EXPECT_FALSE(link->IsPointerOver());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(HyperLinkTest, EachOutsideEdgeEndsTheHover) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    const int w = m_label->width();
    const int h = m_label->height();
    // w and h are the first positions outside on the right and at the bottom, -1 the first on the
    // left and at the top.
    for (const QPoint outside : {QPoint(w, 0), QPoint(0, h), QPoint(-1, 0), QPoint(0, -1)}) {
        // The hover is started again for each edge, because leaving over the previous one has
        // ended it.
        Move({1, 1});
        ASSERT_TRUE(link->IsPointerOver());
        Move(outside);
        EXPECT_FALSE(link->IsPointerOver()) << outside.x() << "," << outside.y();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

TEST_F(HyperLinkTest, DestroyingAHoveredLinkReleasesTheGrab) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    Move({1, 1});
    ASSERT_EQ(QWidget::mouseGrabber(), m_label);
    // Only the link goes; the label lives on. A grab left behind would keep sending all mouse
    // input to a label that no longer handles it.
    link.reset();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(HyperLinkTest, ColoursFollowHoverAndTheLastClick) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    // The hover colour follows the desktop's highlight, so it is looked up instead of written
    // down.
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    const COLORREF hover = RGB(highlight.red(), highlight.green(), highlight.blue());

    EXPECT_EQ(link->CtlColor(), kNormal);
    Move({1, 1});
    EXPECT_EQ(link->CtlColor(), hover);
    QTest::mouseClick(m_label, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_TRUE(link->IsFollowed());
    EXPECT_EQ(link->CtlColor(), hover) << "hover wins over followed";
    // Followed shows once the pointer has left, since hover hides it until then.
    Move({-1, 1});
    EXPECT_EQ(link->CtlColor(), kFollowed);
    // No target was set, so the caption is what gets opened, and one click opens it once.
    EXPECT_EQ(m_log.opened, QStringList{QStringLiteral("Vemora home")});
}

TEST_F(HyperLinkTest, TheCaptionIsPaintedInTheStateColour) {
    auto link = MakeLink(SE_ERR_NOASSOC);
    link->SubclassWindow(m_label);
    // Looks for a single exact match, because smoothed glyph edges have mixed colours. The alpha
    // byte is masked out of the comparison.
    auto painted = [this](COLORREF c) {
        const QImage image = m_label->grab().toImage();
        const QRgb want = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFFu) == (want & 0xFFFFFFu)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(painted(kNormal));
    EXPECT_FALSE(painted(kFollowed));
    // The link starts with a launcher that would fail, and this one succeeds. The click handler is
    // called directly, so no hover colour gets in the way.
    link->SetLauncher(std::make_unique<FakeLauncher>(m_log, LAUNCH_SUCCEEDED));
    link->OnLinkClicked();
    EXPECT_TRUE(painted(kFollowed));
    EXPECT_FALSE(painted(kNormal));
}

TEST_F(HyperLinkTest, HoverColourIsReadOnceAtConstruction) {
    const QPalette saved = QApplication::palette();
    // Built before the palette changes. The attach and the hover come after the change and must
    // still use the earlier highlight.
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    const QColor before = saved.color(QPalette::Highlight);
    QPalette changed = saved;
    changed.setColor(QPalette::Highlight, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    link->SubclassWindow(m_label);
    Move({1, 1});
    const COLORREF hover = link->CtlColor();
    // The palette is shared by the whole application, so it goes back before the check.
    QApplication::setPalette(saved);
    EXPECT_EQ(hover, RGB(before.red(), before.green(), before.blue()));
}

TEST_F(HyperLinkTest, AFailedClickAfterASuccessShowsTheNormalColourAndTellsWhy) {
    auto link = MakeLink(LAUNCH_SUCCEEDED);
    link->SubclassWindow(m_label);
    link->OnLinkClicked();
    ASSERT_TRUE(link->IsFollowed());
    // Same link and log, but the desktop now refuses, so the followed state has to be taken back
    // by the second click.
    link->SetLauncher(std::make_unique<FakeLauncher>(m_log, ERROR_FILE_NOT_FOUND));
    link->OnLinkClicked();
    EXPECT_FALSE(link->IsFollowed());
    EXPECT_EQ(link->CtlColor(), kNormal);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("Unable to open hyperlink:\n\nThe specified file was not found."));
    EXPECT_EQ(m_boxes[0].icon, BoxIcon::Exclamation);
    EXPECT_EQ(m_boxes[0].caption, AfxGetApp()->AppTitle());
}

TEST_F(HyperLinkTest, AFailedClickWhileHoveredGivesTheMouseBackBeforeTheBox) {
    auto link = MakeLink(SE_ERR_NOASSOC);
    link->SubclassWindow(m_label);
    Move({1, 1});
    // Starts as the label and not as null, so the check below also fails if no box is ever shown.
    QWidget* grabberDuringBox = m_label;
    // Replaces the fixture's recorder and looks at the grab at the moment the box would open. With
    // the mouse still grabbed, a real box could not be clicked.
    AfxGetApp()->SetMessageBoxPresenter([&](const MessageBoxRequest&) {
        grabberDuringBox = QWidget::mouseGrabber();
        return IDOK;
    });
    link->OnLinkClicked();
    EXPECT_EQ(grabberDuringBox, nullptr);
}

// The desktop's answer, the handler it names, and how starting that handler ends. Where started is
// empty, startCode plays no part.
struct LaunchCase {
    const char* name;
    int openCode;
    std::optional<QString> exec;
    int startCode;
    std::vector<QStringList> started;  // what the fallback ran
    std::optional<int> shownCode;      // none: no box, the link is followed
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenTargetTest : public HyperLinkTest, public ::testing::WithParamInterface<LaunchCase> {};

// The space, & and $(id) make sure that the target reaches the fallback as one argument, not split
// or run.
const QString kTarget = QStringLiteral("https://vemora.example/a b?x=1&y=$(id)");

TEST_P(OpenTargetTest, FallsBackOnTheHtmlHandlerWithAnArgumentVector) {
    const LaunchCase& c = GetParam();
    auto link = MakeLink(c.openCode, c.exec, c.startCode);
    link->SetTarget(kTarget);
    link->SubclassWindow(m_label);
    link->OnLinkClicked();
    // The desktop is asked first and once, with the target unchanged, whatever the fallback does
    // afterwards.
    EXPECT_EQ(m_log.opened, QStringList{kTarget});
    EXPECT_EQ(m_log.started, c.started);
    if (!c.shownCode) {
        EXPECT_TRUE(link->IsFollowed());
        EXPECT_TRUE(m_boxes.empty());
    } else {
        EXPECT_FALSE(link->IsFollowed());
        ASSERT_EQ(m_boxes.size(), 1u);
        // The wording for a code is checked by OpenErrorTextTest; here it matters that the right
        // code reached the box.
        EXPECT_EQ(m_boxes[0].text, QStringLiteral("Unable to open hyperlink:\n\n") +
                                       CHyperLink::OpenErrorText(*c.shownCode));
    }
}

// The fallback's own failure replaces the desktop's code, while a missing or empty Exec line
// leaves the desktop's code to be shown. In the quoted case, "/opt/web browser/run" --new "%u"
// --tail runs the program with --new and the target, and --tail is dropped with the rest of the
// line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OpenTargetTest,
    ::testing::Values(
        LaunchCase{
            "DesktopOpens", LAUNCH_SUCCEEDED, QStringLiteral("browser %u"), 0, {}, std::nullopt},
        // Above 32 as unsigned ends the launch, but as signed it is a failure.
        LaunchCase{"NegativeDesktopCodeEndsTheLaunchAsAFailure",
                   -1,
                   QStringLiteral("browser %u"),
                   0,
                   {},
                   -1},
        LaunchCase{
            "NoHandlerReportsTheDesktopCode", SE_ERR_NOASSOC, std::nullopt, 0, {}, SE_ERR_NOASSOC},
        LaunchCase{"QuotedPlaceholderCutAtTheQuote",
                   SE_ERR_NOASSOC,
                   QStringLiteral("\"/opt/web browser/run\" --new \"%u\" --tail"),
                   LAUNCH_SUCCEEDED,
                   {{QStringLiteral("/opt/web browser/run"), QStringLiteral("--new"), kTarget}},
                   std::nullopt},
        LaunchCase{"BarePlaceholderCutAtThePercent",
                   SE_ERR_NOASSOC,
                   QStringLiteral("webview --private %U --x"),
                   LAUNCH_SUCCEEDED,
                   {{QStringLiteral("webview"), QStringLiteral("--private"), kTarget}},
                   std::nullopt},
        LaunchCase{"NoPlaceholderKeepsTheWholeLine",
                   SE_ERR_NOASSOC,
                   QStringLiteral("webview --private"),
                   LAUNCH_SUCCEEDED,
                   {{QStringLiteral("webview"), QStringLiteral("--private"), kTarget}},
                   std::nullopt},
        LaunchCase{"FallbackFailureReportsItsOwnCode",
                   SE_ERR_NOASSOC,
                   QStringLiteral("webview %u"),
                   ERROR_BAD_FORMAT,
                   {{QStringLiteral("webview"), kTarget}},
                   ERROR_BAD_FORMAT},
        LaunchCase{"EmptyExecLineReportsTheDesktopCode",
                   ERROR_FILE_NOT_FOUND,
                   QString(),
                   0,
                   {},
                   ERROR_FILE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The real desktop opener (xdg-open) with handlers of the test's own. The handler gets
// the target as one argument and leaves it in a file; what it then does decides.
struct DesktopCase {
    const char* name;
    const char* httpsHandler;      // the script's body after writing "$1"; null: no handler
    std::optional<int> shownCode;  // none: no box, the link is followed
    int waitMs;                    // the launcher's wait for the opener
};

// Long enough for the opener to answer on a busy machine.
constexpr int kAnswerMs = 20000;

// Prints the row's name in a failure, since the struct has no output operator.
void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

class RealOpenerTest : public HyperLinkTest, public ::testing::WithParamInterface<DesktopCase> {};

// What a handler left in the file, once it is there (bounded: up to 5 s); empty if never.
QString ReadWhenThere(const QString& path) {
    QFile file(path);
    for (int i = 0; i < 500 && !file.exists(); ++i) {
        // Waits with the event loop running, so the label and dialog stay served while the handler
        // works.
        QTest::qWait(10);
    }
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A handler body that first leaves its argument where ReadWhenThere finds it.
QByteArray Recording(const QString& seen, const char* then) {
    // The path goes into single quotes in the script, so it must not contain one.
    const QByteArray path = seen.toUtf8();
    // The argument is written under another name and then renamed, so a reader that sees the file
    // sees all of it. The given end of the script runs after that and decides the exit status.
    return "printf '%s\\n' \"$1\" > '" + path + ".tmp'\nmv '" + path + ".tmp' '" + path + "'\n" +
           then + '\n';
}

TEST_P(RealOpenerTest, TheOpenersAnswerDecidesFollowedOrBoxAndFallback) {
    if (const QString why = test::CXdgSandbox::Unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    const DesktopCase& c = GetParam();
    // Lives to the end of the test, because the handler may still be running when the click
    // returns.
    test::CXdgSandbox desktop;
    const QString seen = desktop.FilePath(QStringLiteral("seen"));
    if (c.httpsHandler != nullptr) {
        // Without this call no handler is registered for https, which is the Absent row.
        desktop.SetHandler(QStringLiteral("x-scheme-handler/https"),
                           Recording(seen, c.httpsHandler));
    }
    // The real launcher, limited to the row's wait for the opener's answer.
    CHyperLink link(std::make_unique<CDesktopLauncher>(c.waitMs));
    link.SetTarget(kTarget);
    link.SubclassWindow(m_label);
    link.OnLinkClicked();
    if (!c.shownCode) {
        EXPECT_TRUE(link.IsFollowed());
        EXPECT_TRUE(m_boxes.empty());
    } else {
        EXPECT_FALSE(link.IsFollowed());
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, QStringLiteral("Unable to open hyperlink:\n\n") +
                                       CHyperLink::OpenErrorText(*c.shownCode));
    }
    // Also checked for the handler that fails, since it notes its argument before it exits with 1.
    if (c.httpsHandler != nullptr) {
        // The opener passes the target on in URL form, so the space in "a b" arrives as %20.
        EXPECT_EQ(ReadWhenThere(seen), QString::fromLatin1(QUrl(kTarget).toEncoded()) + u'\n')
            << "the handler gets the target as one argument";
    }
}

// The sandbox gets no HTML handler in these rows, so a failed opener has nothing to fall back on
// and its own code is shown.
INSTANTIATE_TEST_SUITE_P(
    Handlers, RealOpenerTest,
    ::testing::Values(DesktopCase{"Present", "exit 0", std::nullopt, kAnswerMs},
                      // A browser stays and the opener waits for it: opened once the wait ends.
                      DesktopCase{"PresentAndKeepsRunning", "exec sleep 30 >/dev/null 2>&1",
                                  std::nullopt, 3000},
                      DesktopCase{"Absent", nullptr, SE_ERR_NOASSOC, kAnswerMs},
                      DesktopCase{"Fails", "exit 1", SE_ERR_ASSOCINCOMPLETE, kAnswerMs}),
    [](const ::testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

// No opener for the scheme: the desktop's HTML handler is the fallback, as with a fake.
TEST_F(HyperLinkTest, TheRealOpenersFailureFallsBackOnTheHtmlHandler) {
    if (const QString why = test::CXdgSandbox::Unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    test::CXdgSandbox desktop;
    const QString seen = desktop.FilePath(QStringLiteral("seen"));
    // Registered for HTML but not for https: the opener finds nothing for the target, and the
    // fallback then finds this handler.
    desktop.SetHandler(QStringLiteral("text/html"), Recording(seen, "exit 0"));
    CHyperLink link(std::make_unique<CDesktopLauncher>(kAnswerMs));
    link.SetTarget(kTarget);
    link.SubclassWindow(m_label);
    link.OnLinkClicked();
    EXPECT_TRUE(link.IsFollowed());
    EXPECT_TRUE(m_boxes.empty());
    // The fallback hands over the target as it was set, so the space is still a space here, unlike
    // with the opener.
    EXPECT_EQ(ReadWhenThere(seen), kTarget + u'\n') << "the fallback runs the HTML handler";
}

// Codes are written as plain numbers, so a changed constant cannot shift the expected text along
// with it.
struct ErrorCase {
    int code;
    const char* text;
};

// Names the code in a failure, which is enough to find the row.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

class OpenErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OpenErrorTextTest, NamesTheCause) {
    EXPECT_EQ(CHyperLink::OpenErrorText(GetParam().code), QString::fromUtf8(GetParam().text));
}

// Next to the known codes stand neighbours without a text of their own: 1, 4, 12, 25 and 33. They
// give the unknown wording with their number. -1 and INT_MIN show that the number is printed as
// signed.
INSTANTIATE_TEST_SUITE_P(
    Codes, OpenErrorTextTest,
    ::testing::Values(
        ErrorCase{0, "The operating system is out\nof memory or resources."},
        ErrorCase{2, "The specified file was not found."},
        ErrorCase{3, "The specified path was not found."},
        ErrorCase{5, "The operating system denied\naccess to the specified file."},
        ErrorCase{8, "There was not enough memory to complete the operation."},
        ErrorCase{11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        ErrorCase{26, "A sharing violation occurred. "},
        ErrorCase{27, "The filename association is\nincomplete or invalid."},
        ErrorCase{28, "The DDE transaction could not\nbe completed because the request timed out."},
        ErrorCase{29, "The DDE transaction failed."},
        ErrorCase{30,
                  "The DDE transaction could not\nbe completed because other DDE "
                  "transactions\nwere being processed."},
        ErrorCase{31, "There is no application associated\nwith the given filename extension."},
        ErrorCase{32, "The specified dynamic-link library was not found."},
        ErrorCase{1, "Unknown Error (1) occurred."}, ErrorCase{4, "Unknown Error (4) occurred."},
        ErrorCase{12, "Unknown Error (12) occurred."},
        ErrorCase{25, "Unknown Error (25) occurred."},
        ErrorCase{33, "Unknown Error (33) occurred."},
        ErrorCase{1000, "Unknown Error (1000) occurred."},
        ErrorCase{-1, "Unknown Error (-1) occurred."},
        ErrorCase{INT_MIN, "Unknown Error (-2147483648) occurred."}));

}  // namespace
}  // namespace vemora
