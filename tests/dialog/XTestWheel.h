// SPDX-License-Identifier: MIT
#pragma once
// Real wheel notches from the X server's test device (XTest), for the desktop tier.
// Kept apart from the tests: Xlib's macros clash with Qt's and GoogleTest's names.

#include <QPoint>

namespace vemora::test {

// Moves the pointer to that point of the screen and turns the wheel count notches
// (down: towards the user). False when no X display can be opened.
bool SendWheelNotchesOnX(QPoint global, int count, bool down);

}  // namespace vemora::test
