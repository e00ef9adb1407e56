// SPDX-License-Identifier: MIT
#include "tests/dialog/XTestWheel.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace vemora::test {

// Opens an X connection of its own for the call and moves the pointer first, so that the wheel
// events land at that point. Each notch is one press and one release of the wheel button.
bool SendWheelNotchesOnX(QPoint global, int count, bool down) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        return false;
    }
    XTestFakeMotionEvent(display.get(), -1, global.x(), global.y(), CurrentTime);
    const unsigned button = down ? 5 : 4;  // the core protocol's wheel buttons
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display.get(), button, True, CurrentTime);
        XTestFakeButtonEvent(display.get(), button, False, CurrentTime);
    }
    // Xlib queues requests on the client side; this waits until the server has processed them.
    XSync(display.get(), False);
    return true;
}

}  // namespace vemora::test
