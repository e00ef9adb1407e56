// SPDX-License-Identifier: MIT
#include "platform/qt/PreparedWindowIcon.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/qt/QuietPropertyChange.h"

namespace vemora {

namespace {

xcb_connection_t* XConnection() {
#if QT_CONFIG(xcb)
    // Null when Qt runs on another platform plugin, such as Wayland; callers then take the path
    // through Qt.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
#else
    return nullptr;
#endif
}

xcb_atom_t IconAtom(xcb_connection_t* connection) {
    static constexpr char kName[] = "_NET_WM_ICON";
    // Waits for the server's answer, so it is done once, in the constructor. The length leaves out
    // the terminating null, and the reply is allocated with malloc, hence free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A ChangeProperty request's own words before the value.
constexpr std::size_t kRequestHeaderWords = 6;

}  // namespace

CPreparedWindowIcon::CPreparedWindowIcon(QIcon icon) : m_icon(std::move(icon)) {
    m_connection = XConnection();
    m_atom = m_connection != nullptr ? IconAtom(m_connection) : xcb_atom_t{XCB_ATOM_NONE};
    if (m_atom == XCB_ATOM_NONE) {
        return;
    }
    // As Qt writes it: each named size, non-premultiplied ARGB, rows top down.
    for (const QSize& size : m_icon.availableSizes()) {
        const QImage image =
            m_icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            continue;
        }
        m_xValue.push_back(static_cast<std::uint32_t>(image.width()));
        m_xValue.push_back(static_cast<std::uint32_t>(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            m_xValue.insert(m_xValue.end(), row, row + image.width());
        }
    }
}

void CPreparedWindowIcon::ShowOn(QWidget* window, SXEventMask* known) const {
    if (window == nullptr || WriteXProperty(window, known)) {
        return;
    }
    const CQuietPropertyChange quiet(window, m_connection, known);
    window->setWindowIcon(m_icon);
}

bool CPreparedWindowIcon::WriteXProperty(QWidget* window, SXEventMask* known) const {
    return window->isWindow() && window->internalWinId() != 0 &&
           WriteTo(static_cast<unsigned>(window->internalWinId()), known);
}

bool CPreparedWindowIcon::Writable() const {
    // A value over the request limit would be refused by the server; Qt leaves it out too.
    return m_connection != nullptr && !m_xValue.empty() &&
           m_xValue.size() + kRequestHeaderWords <= xcb_get_maximum_request_length(m_connection);
}

bool CPreparedWindowIcon::WriteTo(unsigned xWindow, SXEventMask* known) const {
    if (xWindow == 0 || !Writable()) {
        return false;
    }
    xcb_connection_t* connection = m_connection;
    {
        const CQuietPropertyChange quiet(connection, xWindow, known);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(xWindow),
                            m_atom, XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(m_xValue.size()), m_xValue.data());
    }
    xcb_flush(connection);
    return true;
}

}  // namespace vemora
