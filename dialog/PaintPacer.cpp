// SPDX-License-Identifier: MIT
#include "dialog/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>

namespace vemora {

CPaintPacer::CPaintPacer() {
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
    if (!m_sinceLastPaint.isValid() || m_sinceLastPaint.elapsed() >= kFrameMs) {
        m_sinceLastPaint.start();
        if (m_beforePaint) {
            m_beforePaint();
        }
        return false;
    }
    m_held.start(static_cast<int>(kFrameMs - m_sinceLastPaint.elapsed()));
    return true;
}

void CPaintPacer::PaintHeld() {
    if (m_window == nullptr) {
        return;
    }
    // Qt asks for no further paint while one it asked for is outstanding, so the
    // held request is sent again rather than waited for.
    m_sinceLastPaint.start();
    if (m_beforePaint) {
        m_beforePaint();
    }
    QEvent request(QEvent::UpdateRequest);
    m_bSendingHeld = true;
    QCoreApplication::sendEvent(m_window, &request);
    m_bSendingHeld = false;
}

}  // namespace vemora
