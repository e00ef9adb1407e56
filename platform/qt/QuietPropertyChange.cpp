// SPDX-License-Identifier: MIT
#include "platform/qt/QuietPropertyChange.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace vemora {

namespace {

// The window's event mask as Qt chose it: kept by the caller, or asked of the server.
bool EventMaskOf(xcb_connection_t* connection, xcb_window_t id, SXEventMask* known,
                 uint32_t& mask) {
    if (known != nullptr && known->window == id) {
        mask = known->mask;
        return true;
    }
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id),
                                        nullptr),
        &std::free);
    if (!reply) {
        return false;
    }
    mask = reply->your_event_mask;
    if (known != nullptr) {
        *known = {id, mask};
    }
    return true;
}

}  // namespace

CQuietPropertyChange::CQuietPropertyChange(QWidget* window, xcb_connection_t* connection,
                                           SXEventMask* known) {
#if QT_CONFIG(xcb)
    if (window == nullptr || !window->isWindow() || window->internalWinId() == 0) {
        return;
    }
    if (connection == nullptr) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection = x11 != nullptr ? x11->connection() : nullptr;
    }
    Quiet(connection, static_cast<unsigned>(window->internalWinId()), known);
#else
    (void)window;
    (void)connection;
    (void)known;
#endif
}

CQuietPropertyChange::CQuietPropertyChange(xcb_connection_t* connection, unsigned window,
                                           SXEventMask* known) {
    Quiet(connection, window, known);
}

void CQuietPropertyChange::Quiet(xcb_connection_t* connection, unsigned window,
                                 SXEventMask* known) {
    if (connection == nullptr || window == 0) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window);
    uint32_t mask = 0;
    if (!EventMaskOf(connection, id, known, mask) || (mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
        return;
    }
    m_connection = connection;
    m_window = id;
    m_eventMask = mask;
    const uint32_t quiet = mask & ~uint32_t{XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_grab_server(connection);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet);
}

CQuietPropertyChange::~CQuietPropertyChange() {
    if (m_connection == nullptr) {
        return;
    }
    const uint32_t mask = m_eventMask;
    // The server handles our requests in order: the change made under the guard meets the quiet
    // mask, then the mask returns, then the grab ends. Without the flush the release could sit in
    // the buffer.
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &mask);
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
}

}  // namespace vemora
