// SPDX-License-Identifier: MIT
#include "app/HelpKeyFilter.h"

#include <QKeyEvent>
#include <utility>

namespace vemora {

// Runs the given callback on a plain F1 press and passes every other event on to QObject.
CHelpKeyFilter::CHelpKeyFilter(std::function<void()> onHelp, QObject* parent)
    : QObject(parent), m_onHelp(std::move(onHelp)) {}

bool CHelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad and Meta bits are masked out, so Meta+F1 still counts as plain F1.
        const auto mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
            // Repeats from a held key are swallowed too, without running the callback again.
            if (!key->isAutoRepeat()) {
                m_onHelp();
            }
            return true;  // consumed here, so it does not run again on the parents
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vemora
