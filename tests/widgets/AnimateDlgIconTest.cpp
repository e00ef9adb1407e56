// SPDX-License-Identifier: MIT
#include "widgets/AnimateDlgIcon.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/TickThread.h"
#include "platform/qt/WinApp.h"
#include "platform/qt/WindowIcons.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/support/XWindowProperties.h"

namespace vemora {
namespace {

// Steps the icon animator against a plain widget registered as the application's main window, then
// reads the shown icons back through WindowIcons and the widget's own windowIcon(). The fixture
// fills both icon slots and cuts the same strip a second time, so pictures can be compared by
// pixels while cacheKey() tells whether the same icon was shown again. The tests load frames first
// and step afterwards. A step without frames or without a main window has to return false and
// leave the small icon alone.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The main window as the program sets it up: the application icon in both slots.
class AnimateDlgIconTest : public ::testing::Test {
protected:
    // AdvanceFrame() takes no window, so the one under test must be reachable through m_pMainWnd
    // before a test steps. If the strip cannot be cut, the fatal assertion keeps GoogleTest from
    // running the test body.
    void SetUp() override {
        m_appIcon = res::LoadIcon(IDI_APPICON);
        WindowIcons::SetIcon(&m_window, m_appIcon, true);
        WindowIcons::SetIcon(&m_window, m_appIcon, false);
        AfxGetApp()->m_pMainWnd = &m_window;
        ASSERT_TRUE(m_frames.Create(IDB_ICON_FRAMES, 16, 1, kBlack));
    }
    // The application object outlives m_window, so a pointer left here would dangle into the next
    // test.
    void TearDown() override { AfxGetApp()->m_pMainWnd = nullptr; }

    // Copies of a QIcon share their cache key and separately built icons differ, so equal keys
    // mean the same icon, not just an equal picture.
    qint64 SmallKey() const { return WindowIcons::GetIcon(&m_window, false).cacheKey(); }
    qint64 BigKey() const { return WindowIcons::GetIcon(&m_window, true).cacheKey(); }
    // QImage equality depends on the pixel format as well as the pixels, so the picture is brought
    // to one fixed format before it is compared with a frame.
    QImage SmallImage() const {
        return WindowIcons::GetIcon(&m_window, false)
            .pixmap(QSize(16, 18))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    }

    QWidget m_window;
    QIcon m_appIcon;
    CImageList m_frames;  // the same strip, cut independently, to compare with
};

TEST_F(AnimateDlgIconTest, ShowsFramesInTurn) {
    CAnimateDlgIcon animator;
    ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack));
    // Ten steps over four frames pass the wrap twice: the first step shows frame 0, and the step
    // after frame 3 shows frame 0 again.
    const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    // A null QIcon has the cache key 0, so the first comparison also fails if the window shows no
    // icon at all.
    qint64 previous = 0;
    for (const int frame : expected) {
        ASSERT_TRUE(animator.AdvanceFrame());
        EXPECT_EQ(animator.GetFrame(), frame);
        EXPECT_EQ(SmallImage(), m_frames.GetImage(frame)) << "frame " << frame;
        EXPECT_EQ(SmallKey(), animator.GetFrameIcon().cacheKey());
        EXPECT_NE(SmallKey(), previous) << "each step shows another icon";
        previous = SmallKey();
    }
}

// A program runs for months with a step every 200 ms: a step that made new pictures
// would fill the pixmap cache with them. Each icon is made once and shown again.
TEST_F(AnimateDlgIconTest, AStepMakesNoNewIcon) {
    CAnimateDlgIcon animator;
    ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack));
    EXPECT_EQ(animator.GetLiveFrameIcons(), 4) << "the frame icons are made with the frames";
    std::vector<qint64> firstRound;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(animator.AdvanceFrame());
        // The widget's combined icon is noted, not the small slot, so a step that rebuilt the
        // combination around an existing frame icon would show up as a new key.
        firstRound.push_back(m_window.windowIcon().cacheKey());
    }
    // The first round ended on frame 3, so step i of a later round lands on frame i again and can
    // be compared with entry i.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(animator.AdvanceFrame());
            EXPECT_EQ(m_window.windowIcon().cacheKey(), firstRound[static_cast<size_t>(i)])
                << "frame " << i << " shows the icon made for it";
        }
    }
    EXPECT_EQ(animator.GetLiveFrameIcons(), 4);
}

// The prepared window icons follow a new big icon.
TEST_F(AnimateDlgIconTest, ANewBigIconIsTakenUp) {
    CAnimateDlgIcon animator;
    ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack));
    ASSERT_TRUE(animator.AdvanceFrame());
    QPixmap red(48, 48);
    red.fill(Qt::red);
    WindowIcons::SetIcon(&m_window, QIcon(red), true);
    // The new big icon is looked for after another step. Frame 0 went with the old icon, so this
    // step shows frame 1.
    ASSERT_TRUE(animator.AdvanceFrame());
    EXPECT_EQ(m_window.windowIcon().pixmap(QSize(48, 48)).toImage().pixel(10, 10),
              QColor(Qt::red).rgb());
    EXPECT_EQ(SmallImage(), m_frames.GetImage(1));
}

TEST_F(AnimateDlgIconTest, TheApplicationIconStaysTheBigIcon) {
    CAnimateDlgIcon animator;
    animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack);
    // Taken after the load and before the first step, so a change made by any of the steps below
    // is noticed.
    const qint64 appKey = BigKey();
    // Five steps show frames 0, 1, 2, 3 and 0, so the wrap is covered too.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(animator.AdvanceFrame());
        EXPECT_EQ(BigKey(), appKey);
    }
    // The task switcher's size still comes from the application icon.
    EXPECT_EQ(m_window.windowIcon().pixmap(QSize(256, 256)).toImage(),
              m_appIcon.pixmap(QSize(256, 256)).toImage());
    // The same combined icon answers with the frame at 16 x 18 and with the application icon at
    // 256 x 256.
    EXPECT_EQ(m_window.windowIcon()
                  .pixmap(QSize(16, 18))
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32),
              m_frames.GetImage(animator.GetFrame()));
}

// One reason for a step to show nothing. The bitmap and frame count matter only when callLoad is
// set.
struct NoStepCase {
    const char* name;
    int bitmapId;
    int frames;
    BOOL loaded;  // what LoadFrames answers (ignored when not called)
    bool callLoad;
    bool mainWindow;
};

void PrintTo(const NoStepCase& c, std::ostream* os) {
    *os << c.name;
}

class NoStepTest : public AnimateDlgIconTest, public ::testing::WithParamInterface<NoStepCase> {};

TEST_P(NoStepTest, ReturnsFalseAndLeavesTheIcon) {
    const NoStepCase& c = GetParam();
    CAnimateDlgIcon animator;
    if (c.callLoad) {
        EXPECT_EQ(animator.LoadFrames(c.bitmapId, c.frames, kBlack), c.loaded);
    }
    // Removed after the load, so that it is the step that meets the missing window.
    if (!c.mainWindow) {
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    // Read through m_window itself, which works even when the application no longer points to it.
    const qint64 before = SmallKey();
    EXPECT_FALSE(animator.AdvanceFrame());
    EXPECT_EQ(SmallKey(), before);
    EXPECT_TRUE(animator.GetFrameIcon().isNull());
}

// Counts of zero and below are refused by LoadFrames. An unknown bitmap is accepted with TRUE and
// shows its effect at the step, which returns false.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoStepTest,
    ::testing::Values(NoStepCase{"NeverLoaded", IDB_ICON_FRAMES, 4, FALSE, false, true},
                      NoStepCase{"ZeroFrames", IDB_ICON_FRAMES, 0, FALSE, true, true},
                      NoStepCase{"NegativeFrames", IDB_ICON_FRAMES, -3, FALSE, true, true},
                      NoStepCase{"NoSuchBitmap", 9999, 4, TRUE, true, true},
                      NoStepCase{"NoMainWindow", IDB_ICON_FRAMES, 4, TRUE, true, false}),
    [](const ::testing::TestParamInfo<NoStepCase>& info) { return std::string(info.param.name); });

// Steps past the strip show nothing, but the cycle goes on and comes back to frame 0.
TEST_F(AnimateDlgIconTest, ACountBeyondTheStripSkipsTheMissingFramesAndCyclesOn) {
    CAnimateDlgIcon animator;
    // The strip has pictures for frames 0 to 3, so a count of 6 leaves 4 and 5 without one.
    ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 6, kBlack));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(animator.AdvanceFrame());
            EXPECT_EQ(animator.GetFrame(), i);
            EXPECT_EQ(SmallImage(), m_frames.GetImage(i)) << "frame " << i;
        }
        // The key of frame 3, which has to stay in the small slot during both missing steps.
        const qint64 shown = SmallKey();
        for (const int missing : {4, 5}) {
            EXPECT_FALSE(animator.AdvanceFrame());
            EXPECT_EQ(animator.GetFrame(), missing);
            EXPECT_EQ(SmallKey(), shown) << "the last frame stays shown";
        }
    }
}

// ---- Steps on a timer thread (X only) ----

bool OnX() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// The picture of that width in the window's X icon property; empty when there is none.
std::vector<std::uint32_t> XPicture(const QWidget& window, int width) {
    if (const auto properties = test::ReadXWindowProperties(window.winId())) {
        for (const test::XIconPicture& picture : properties->icons) {
            if (picture.width == width) {
                return picture.pixels;
            }
        }
    }
    return {};
}

std::vector<std::uint32_t> Pixels(const QImage& image) {
    std::vector<std::uint32_t> pixels;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            pixels.push_back(argb.pixel(x, y));
        }
    }
    return pixels;
}

// The title bar goes through the frames while the window thread runs nothing; the big
// picture stays, the small slot follows, and a new big icon is taken up.
TEST_F(AnimateDlgIconTest, StepsOnATimerThreadShowTheFramesWhileTheWindowThreadSleeps) {
    CAnimateDlgIcon animator;
    ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack));
    if (!OnX()) {
        EXPECT_FALSE(animator.ThreadStep()) << "without X the window thread steps";
        return;
    }
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    const std::function<void()> step = animator.ThreadStep();
    ASSERT_TRUE(step);
    std::vector<std::vector<std::uint32_t>> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Pixels(m_frames.GetImage(i)));
    }
    const auto framesShown = [&] {
        std::set<std::size_t> seen;
        for (int look = 0; look < 40 && seen.size() < frames.size(); ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
            const std::vector<std::uint32_t> shown = XPicture(m_window, 16);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (shown == frames[i]) {
                    seen.insert(i);
                }
            }
        }
        return seen.size();
    };
    const QImage app32 = m_appIcon.pixmap(QSize(32, 32)).toImage();
    QPixmap red(32, 32);
    red.fill(Qt::red);
    {
        const CTickThread ticks(std::chrono::milliseconds(5), step);
        EXPECT_EQ(framesShown(), frames.size());
        EXPECT_EQ(XPicture(m_window, 32), Pixels(app32)) << "the big picture stays";
        EXPECT_EQ(SmallKey(), animator.GetFrameIcon().cacheKey()) << "the small slot follows";

        WindowIcons::SetIcon(&m_window, QIcon(red), true);
        EXPECT_EQ(framesShown(), frames.size());
        EXPECT_EQ(XPicture(m_window, 32), Pixels(red.toImage())) << "the new big icon stays";
    }
}

// Qt tells of an X error in its X category's debug messages; a write to a window the
// server no longer has would be one.
std::atomic<int> g_xErrors{0};

TEST_F(AnimateDlgIconTest, StepsOnATimerThreadWriteNothingToAWindowHiddenOrGone) {
    if (!OnX()) {
        GTEST_SKIP() << "X only";
    }
    g_xErrors = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.debug=true"));
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QStringLiteral("XCB error"))) {
                ++g_xErrors;
            }
        });
    for (int round = 0; round < 4; ++round) {
        auto window = std::make_unique<QWidget>();
        WindowIcons::SetIcon(window.get(), m_appIcon, true);
        AfxGetApp()->m_pMainWnd = window.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        CAnimateDlgIcon animator;
        ASSERT_TRUE(animator.LoadFrames(IDB_ICON_FRAMES, 4, kBlack));
        const CTickThread ticks(std::chrono::milliseconds(1), animator.ThreadStep());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (round % 2 == 0) {
            window->hide();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        window.reset();  // gone from the server, the steps going on
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    AfxGetApp()->m_pMainWnd = &m_window;
    // The answers to everything sent so far, errors included, reach the window thread.
    QWidget probe;
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    QTest::qWait(100);
    qInstallMessageHandler(before);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(g_xErrors.load(), 0);
}

TEST_F(AnimateDlgIconTest, ZeroFramesLeavesTheAnimatorUnloaded) {
    CAnimateDlgIcon animator;
    EXPECT_FALSE(animator.LoadFrames(IDB_ICON_FRAMES, 0, kBlack));
    EXPECT_EQ(animator.GetFrameCount(), -99);
    // One before frame 0, the frame that the first step of a loaded animator shows.
    EXPECT_EQ(animator.GetFrame(), -1);
}

}  // namespace
}  // namespace vemora
