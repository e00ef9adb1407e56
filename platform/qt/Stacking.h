// SPDX-License-Identifier: MIT
#pragma once
// Stacking sibling widgets.

#include <span>

class QWidget;

namespace vemora {

// Leaves the sibling widgets stacked as raising each of `widgets` in turn would, the
// last on top, and raises only those not already there: a raise repaints a widget
// whole, and a stream of readings raises its lines at every frame.
void RaiseInTurn(std::span<QWidget* const> widgets);

}  // namespace vemora
