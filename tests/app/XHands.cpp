// SPDX-License-Identifier: MIT
#include "tests/app/XHands.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vemora::test {

// Drives the X server with pointer and key input through XTest, and looks through its top-level
// windows for a popup. One display connection, opened on construction and closed with the object,
// serves all of it. IsOpen has to hold before the other calls, since they hand the pointer
// straight to Xlib. Input calls end in XSync, so the server has processed the events before they
// return.
struct CXHands::SDisplay {
    std::unique_ptr<Display, int (*)(Display*)> x{XOpenDisplay(nullptr), XCloseDisplay};
};

namespace {

void Key(Display* display, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

}  // namespace

CXHands::CXHands() : m_display(std::make_unique<SDisplay>()) {}
CXHands::~CXHands() = default;

bool CXHands::IsOpen() const {
    return m_display->x != nullptr;
}

void CXHands::RightClick(int x, int y) {
    Display* display = m_display->x.get();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XSync(display, False);
}

void CXHands::PressUp() {
    Key(m_display->x.get(), XK_Up);
}
void CXHands::PressReturn() {
    Key(m_display->x.get(), XK_Return);
}

bool CXHands::PopupShown() {
    Display* display = m_display->x.get();
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return false;
    }
    // XQueryTree allocates this array, so it is freed on both ways out below. With no children it
    // is null, and unique_ptr then skips the deleter.
    const std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.override_redirect && attributes.map_state == IsViewable) {
            return true;
        }
    }
    return false;
}

}  // namespace vemora::test
