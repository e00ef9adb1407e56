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

class CQuietPropertyChange {
public:
    // The program's X connection may be given (looking it up on a 200 ms timer costs
    // more than the change); null asks Qt for it.
    explicit CQuietPropertyChange(QWidget* window, xcb_connection_t* connection = nullptr);
    ~CQuietPropertyChange();
    CQuietPropertyChange(const CQuietPropertyChange&) = delete;
    CQuietPropertyChange& operator=(const CQuietPropertyChange&) = delete;

private:
    xcb_connection_t* m_connection = nullptr;
    unsigned m_window = 0;
    unsigned m_eventMask = 0;
};

}  // namespace vemora
