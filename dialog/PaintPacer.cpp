// SPDX-License-Identifier: MIT
#include "dialog/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>

namespace vemora {

namespace {

constexpr qint64 kNsPerMs = 1000 * 1000;
constexpr qint64 kSpacingNs = (CPaintPacer::kFrameMs - CPaintPacer::kSlackMs) * kNsPerMs;

}  // namespace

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
    const qint64 nowNs = m_clock.nsecsElapsed();
    if (m_lastPaintNs < 0 || nowNs - m_lastPaintNs >= kSpacingNs) {
        m_lastPaintNs = nowNs;
        if (m_beforePaint) {
            m_beforePaint();
        }
        return false;
    }
    m_heldDueNs = m_lastPaintNs + kSpacingNs;
    // Rounded up: the held paint must not come early.
    m_held.start(static_cast<int>((m_heldDueNs - nowNs + kNsPerMs - 1) / kNsPerMs));
    return true;
}

void CPaintPacer::PaintHeld() {
    if (m_window == nullptr) {
        return;
    }
    // Qt asks for no further paint while one it asked for is outstanding, so the
    // held request is sent again rather than waited for.
    m_lastPaintNs = m_heldDueNs;
    if (m_beforePaint) {
        m_beforePaint();
    }
    QEvent request(QEvent::UpdateRequest);
    m_bSendingHeld = true;
    QCoreApplication::sendEvent(m_window, &request);
    m_bSendingHeld = false;
}

}  // namespace vemora
