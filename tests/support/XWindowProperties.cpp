// SPDX-License-Identifier: MIT
#include "tests/support/XWindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>  // XGetTransientForHint

#include <memory>

namespace vemora::test {

std::optional<XWindowProperties> ReadXWindowProperties(unsigned long window) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        return std::nullopt;
    }
    XWindowProperties result;
    const Atom typeAtom = XInternAtom(display.get(), "_NET_WM_WINDOW_TYPE", False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display.get(), window, typeAtom, 0, 64, False, XA_ATOM, &actualType,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display.get(), atoms[i]); name != nullptr) {
                result.windowTypes.emplace_back(name);
                XFree(name);
            }
        }
        XFree(data);
    }
    Window owner = 0;
    if (XGetTransientForHint(display.get(), window, &owner) != 0) {
        result.transientFor = owner;
    }
    return result;
}

}  // namespace vemora::test
