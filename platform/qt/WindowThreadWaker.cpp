// SPDX-License-Identifier: MIT
#include "platform/qt/WindowThreadWaker.h"

#include <utility>

namespace vemora {

CWindowThreadWaker::CWindowThreadWaker(std::function<void()> call, QObject* parent)
    : QObject(parent), m_call(std::move(call)) {}

void CWindowThreadWaker::Wake() {
    if (m_pending.exchange(true)) {
        return;
    }
    m_wakes.fetch_add(1);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the call, so a wake during the call queues another.
            m_pending.store(false);
            if (m_call) {
                m_call();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace vemora
