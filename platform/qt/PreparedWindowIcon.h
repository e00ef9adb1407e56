// SPDX-License-Identifier: MIT
#pragma once
// A window icon made ready to be switched to on a timer: the icon and, on X, the
// value of its _NET_WM_ICON property, converted once. A switch through Qt's
// setWindowIcon converts every picture again and tells every child of the window;
// on a 200 ms timer that was most of the program's CPU at rest. Written straight to
// the X window, a switch is one request.

#include <QIcon>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/qt/QuietPropertyChange.h"

struct xcb_connection_t;

namespace vemora {

class CPreparedWindowIcon {
public:
    explicit CPreparedWindowIcon(QIcon icon);

    const QIcon& Icon() const { return m_icon; }
    // Shows the icon on the window: on X by writing the prepared property (the
    // window's Qt icon is left as it was), elsewhere or before the window exists
    // through setWindowIcon. Either way our own change does not wake the program.
    // `known` keeps the window's X event mask for a caller that switches on a timer.
    void ShowOn(QWidget* window, SXEventMask* known = nullptr) const;
    // Writes the prepared property to a native X window, from any thread (libxcb locks
    // its connection); false when there is nothing to write (off X, a value too large).
    bool WriteTo(unsigned xWindow, SXEventMask* known) const;
    // Whether there is a property to write: on X, within the server's request limit.
    bool Writable() const;

private:
    bool WriteXProperty(QWidget* window, SXEventMask* known) const;

    QIcon m_icon;
    // This program's X connection (it lasts as long as the application), or null.
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_atom = 0;             // _NET_WM_ICON on this program's X connection
    std::vector<std::uint32_t> m_xValue;  // width, height, ARGB rows; per named size
};

}  // namespace vemora
