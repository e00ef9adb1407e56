// SPDX-License-Identifier: MIT
#pragma once
// While it lives, the X server tells this program of no property change on a
// top-level window. Qt listens for every property change on its windows, so a
// property the program changes itself on a timer (the animated window icon) would
// wake the program twice more per change (Qt's X reader thread, then the window
// thread) only to be ignored. Other programs (the window manager) are told as
// before. The server is held for the few requests in between, so no change made by
// another program goes unheard. Does nothing off X or before the window exists.

#include <QWidget>

struct xcb_connection_t;

namespace vemora {

// A native window's event mask as Qt chose it, kept by a caller that changes the
// window on a timer: asking the server is a round trip, which would wake the program
// as the change did.
struct SXEventMask {
    unsigned window = 0;  // the native window it was asked of; 0 before
    unsigned mask = 0;
};

class CQuietPropertyChange {
public:
    // The program's X connection may be given (looking it up on a 200 ms timer costs
    // more than the change); null asks Qt for it. Without a kept mask the server is
    // asked for it.
    explicit CQuietPropertyChange(QWidget* window, xcb_connection_t* connection = nullptr,
                                  SXEventMask* known = nullptr);
    // The same for a native window by its id, from any thread: it asks nothing of Qt.
    CQuietPropertyChange(xcb_connection_t* connection, unsigned window, SXEventMask* known);
    ~CQuietPropertyChange();
    CQuietPropertyChange(const CQuietPropertyChange&) = delete;
    CQuietPropertyChange& operator=(const CQuietPropertyChange&) = delete;

private:
    void Quiet(xcb_connection_t* connection, unsigned window, SXEventMask* known);

    xcb_connection_t* m_connection = nullptr;
    unsigned m_window = 0;
    unsigned m_eventMask = 0;
};

}  // namespace vemora
