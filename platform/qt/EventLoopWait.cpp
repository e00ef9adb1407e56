// SPDX-License-Identifier: MIT
#include "platform/qt/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vemora {

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Other threads (the monitor, a sensor) do their part meanwhile.
        QThread::msleep(2);
    }
    return true;
}

}  // namespace vemora
