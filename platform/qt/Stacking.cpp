// SPDX-License-Identifier: MIT
#include "platform/qt/Stacking.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace vemora {

void RaiseInTurn(std::span<QWidget* const> widgets) {
    if (widgets.empty() || widgets.front()->parentWidget() == nullptr) {
        for (QWidget* widget : widgets) {
            widget->raise();
        }
        return;
    }
    // The topmost siblings, as many as there are widgets, topmost last.
    std::vector<QWidget*> top;
    const QObjectList& siblings = widgets.front()->parentWidget()->children();
    for (auto it = siblings.rbegin(); it != siblings.rend() && top.size() < widgets.size(); ++it) {
        if (auto* widget = qobject_cast<QWidget*>(*it); widget != nullptr) {
            top.insert(top.begin(), widget);
        }
    }
    // The first widgets that already lie on top in that order stay where they are.
    std::size_t kept = top.size();
    while (kept > 0 && !std::equal(widgets.begin(), widgets.begin() + static_cast<long>(kept),
                                   top.end() - static_cast<long>(kept))) {
        --kept;
    }
    for (QWidget* widget : widgets.subspan(kept)) {
        widget->raise();
    }
}

}  // namespace vemora
