// SPDX-License-Identifier: MIT
#include "dialog/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace vemora {

CPaintPacer::CPaintPacer() {
    m_clock.start();
    m_held.setSingleShot(true);
    m_held.setTimerType(Qt::PreciseTimer);
    m_held.callOnTimeout(this, [this] { PaintHeld(); });
}

void CPaintPacer::Pace(QWidget* window) {
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
    }
    m_held.stop();
    m_window = window;
    if (m_window != nullptr) {
        m_window->installEventFilter(this);
    }
}

bool CPaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_bSendingHeld) {
        return false;
    }
    if (m_held.isActive()) {
        return true;  // the held paint takes this one's changes along
    }
    // Paints are counted on a grid a frame apart. A stream's hand-over that comes a
    // little early, by the two threads' wake-ups, is painted at once, and counts as
    // painted when its frame began: paints still come at most once a frame.
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_lastPaintNs >= kFrameNs - kEarlyNs) {
        m_lastPaintNs = std::max(now, m_lastPaintNs + kFrameNs);
        if (m_beforePaint) {
            m_beforePaint();
        }
        return false;
    }
    // The timer counts whole milliseconds: rounded up, so it never fires early.
    const qint64 left = m_lastPaintNs + kFrameNs - kEarlyNs - now;
    m_held.start(static_cast<int>((left + kMsNs - 1) / kMsNs));
    return true;
}

void CPaintPacer::PaintHeld() {
    if (m_window == nullptr) {
        return;
    }
    // Qt asks for no further paint while one it asked for is outstanding, so the
    // held request is sent again rather than waited for. It counts from when it was
    // due, not from when the timer came (up to two whole milliseconds later, rounded
    // up here and in the event loop): counted from then, a stream's hand-overs, a little
    // more than a frame apart, would each find the last paint just short of a frame old
    // and be held in turn, a frame late and a wake more, for as long as the stream lasts.
    // A timer later still (a busy thread) counts from when it came, so two paints are
    // never much closer than a frame.
    const qint64 now = m_clock.nsecsElapsed();
    m_lastPaintNs = std::max(m_lastPaintNs + kFrameNs, now - kTimerRoundingNs);
    if (m_beforePaint) {
        m_beforePaint();
    }
    QEvent request(QEvent::UpdateRequest);
    m_bSendingHeld = true;
    QCoreApplication::sendEvent(m_window, &request);
    m_bSendingHeld = false;
}

}  // namespace vemora
