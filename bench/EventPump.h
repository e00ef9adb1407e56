// SPDX-License-Identifier: MIT
#pragma once
// Runs the event loop as the program's modal loop would (sleeping between events)
// until done() holds; a 20 ms tick bounds each sleep. False when timeoutMs passed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace vemora::bench {

inline bool Pump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace vemora::bench
