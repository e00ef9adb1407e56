// SPDX-License-Identifier: MIT
#pragma once
// Paints a window at the screen's pace: Qt repaints a window once per update
// request, and a fast stream changes the result lines after every hand-over,
// thousands of times a second. The pacer lets a request through when the last
// paint is at least a frame old (a single change shows at once) and otherwise
// holds it back until that frame is over, so a window paints at most once a frame
// whatever changes in between. Changes themselves are never held back: the
// widgets' state is always current, only the paint waits.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace vemora {

class CPaintPacer final : public QObject {
public:
    // About one frame of a 60 Hz screen.
    static constexpr int kFrameMs = 16;

    CPaintPacer();
    // Paces the top-level window's paints; null stops.
    void Pace(QWidget* window);
    // Called just before each paint is let through, so changes kept back until
    // the next paint join it.
    void SetBeforePaint(std::function<void()> beforePaint) {
        m_beforePaint = std::move(beforePaint);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintHeld();

    QPointer<QWidget> m_window;
    static constexpr qint64 kMsNs = 1'000'000;
    static constexpr qint64 kFrameNs = kFrameMs * kMsNs;
    static constexpr qint64 kTimerRoundingNs = 3 * kMsNs;
    static constexpr qint64 kEarlyNs = kMsNs;
    QElapsedTimer m_clock;
    // On m_clock: when the last paint's frame began; a frame before the clock's start
    // at first, so the first request paints at once.
    qint64 m_lastPaintNs = -kFrameNs;
    QTimer m_held;
    bool m_bSendingHeld = false;
    std::function<void()> m_beforePaint;
};

}  // namespace vemora
