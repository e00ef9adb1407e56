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
    const Atom iconAtom = XInternAtom(display.get(), "_NET_WM_ICON", False);
    data = nullptr;
    if (XGetWindowProperty(display.get(), window, iconAtom, 0, 1L << 20, False, XA_CARDINAL,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Format 32 comes as longs: width, height, then width * height pixels, repeated.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i + 2 <= count;) {
            XIconPicture picture;
            picture.width = static_cast<int>(values[i]);
            picture.height = static_cast<int>(values[i + 1]);
            const unsigned long pixels = static_cast<unsigned long>(picture.width) *
                                         static_cast<unsigned long>(picture.height);
            if (i + 2 + pixels > count) {
                break;
            }
            const unsigned long centre =
                static_cast<unsigned long>(picture.height / 2 * picture.width + picture.width / 2);
            picture.centre = pixels > 0 ? static_cast<std::uint32_t>(values[i + 2 + centre]) : 0;
            for (unsigned long p = 0; p < pixels; ++p) {
                picture.pixels.push_back(static_cast<std::uint32_t>(values[i + 2 + p]));
            }
            result.icons.push_back(picture);
            i += 2 + pixels;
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
