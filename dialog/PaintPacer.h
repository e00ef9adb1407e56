// SPDX-License-Identifier: MIT
#pragma once
// Paints a window at the screen's pace: Qt repaints a window once per update
// request, and a fast stream changes the result lines after every hand-over,
// thousands of times a second. The pacer lets a request through when the last
// paint is at least a frame old, less kSlackMs (a single change shows at once), and
// otherwise holds it back until then, so a window paints at most about once a frame
// whatever changes in between. The slack is for the hand-overs, which come once a
// frame on the monitor thread's own clock: with none, a hand-over a little before
// the frame's end would be held by that little and wake the window thread twice a
// frame; with it, the paints fall into step with the hand-overs within a few frames.
// Changes themselves are never held back: the widgets' state is always current, only
// the paint waits.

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
    // How much less than a frame may lie between two paints.
    static constexpr int kSlackMs = 2;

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
    QElapsedTimer m_clock;
    // On m_clock: when the last paint was let through; for a held paint, when it was
    // due, so a late timer does not push the next paint out of step too.
    qint64 m_lastPaintNs = -1;
    qint64 m_heldDueNs = 0;
    QTimer m_held;
    bool m_bSendingHeld = false;
    std::function<void()> m_beforePaint;
};

}  // namespace vemora
