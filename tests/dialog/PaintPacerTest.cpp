// SPDX-License-Identifier: MIT
// CPaintPacer with a stream's hand-overs: changes a little more than a frame apart are
// painted as they come, whatever paint came between them before.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dialog/PaintPacer.h"
#include "tests/support/QtWaits.h"

namespace vemora::test {
namespace {

// When each paint came, on the test's clock.
class CPaintTimes final : public QObject {
public:
    explicit CPaintTimes(const QElapsedTimer& clock) : m_clock(clock) {}
    std::vector<qint64> paints;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            paints.push_back(m_clock.nsecsElapsed());
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

void Pause(int ms) {
    WaitUntil([] { return false; }, ms);
}

TEST(PaintPacer, AStreamAFrameApartIsPaintedAsItComesAfterAnOffBeatPaint) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        GTEST_SKIP() << "headless weston sends no frame callbacks: Qt paints nothing there";
    }
    QWidget window;
    window.resize(200, 100);
    CPaintPacer pacer;
    pacer.Pace(&window);
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); }, 5000));
    Pause(3 * CPaintPacer::kFrameMs);

    QElapsedTimer clock;
    clock.start();
    CPaintTimes times(clock);
    window.installEventFilter(&times);
    std::vector<qint64> asked;
    const auto change = [&] {
        asked.push_back(clock.nsecsElapsed());
        window.update();
    };
    // A paint half a frame before the stream's first hand-over puts it off the beat.
    change();
    Pause(CPaintPacer::kFrameMs / 2);
    // The monitor thread's hand-overs: 16.5 ms apart, a little more than the pacer's frame.
    constexpr int kFrames = 80;
    const auto period = std::chrono::microseconds(16500);
    std::jthread sender([&](std::stop_token stop) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames && !stop.stop_requested(); ++i) {
            std::this_thread::sleep_until(begin + i * period);
            QMetaObject::invokeMethod(&window, change, Qt::QueuedConnection);
        }
    });
    // A real event loop: the window thread wakes for each hand-over as it comes.
    QEventLoop loop;
    QTimer poll;
    poll.callOnTimeout([&] {
        if (asked.size() == kFrames + 1) {
            loop.quit();
        }
    });
    poll.start(100);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(kFrames + 1));
    Pause(2 * CPaintPacer::kFrameMs);
    window.removeEventFilter(&times);

    // Each change's wait for the first paint at or after it, over the last half of the
    // stream (the pacer comes into step within half a second).
    std::vector<qint64> waits;
    for (std::size_t i = asked.size() - kFrames / 2; i < asked.size(); ++i) {
        const auto paint = std::lower_bound(times.paints.begin(), times.paints.end(), asked[i]);
        ASSERT_NE(paint, times.paints.end()) << i;
        waits.push_back(*paint - asked[i]);
    }
    std::nth_element(waits.begin(), waits.begin() + waits.size() / 2, waits.end());
    EXPECT_LT(waits[waits.size() / 2], 1'000'000) << "median wait in ns";
    // And never two paints in one frame.
    for (std::size_t i = 1; i < times.paints.size(); ++i) {
        EXPECT_GE(times.paints[i] - times.paints[i - 1], CPaintPacer::kFrameMs / 2 * 1'000'000)
            << i;
    }
}

}  // namespace
}  // namespace vemora::test
