// SPDX-License-Identifier: MIT
// On the desktop tier: a property changed inside CQuietPropertyChange is not told
// back to us, the window hears later changes as before, and keeps Qt's event mask.
#include "platform/qt/QuietPropertyChange.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/qt/EventLoopWait.h"
#include "tests/support/PollIo.h"

namespace vemora::test {
namespace {

// The atoms of the property changes the X server tells us of on one window.
class CPropertyNotifyLog : public QAbstractNativeEventFilter {
public:
    explicit CPropertyNotifyLog(xcb_window_t window) : m_window(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
                if (notify->window == m_window) {
                    atoms.push_back(notify->atom);
                }
            }
        }
        return false;
    }
    bool Heard(xcb_atom_t atom) const {
        return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
    }
    std::vector<xcb_atom_t> atoms;

private:
    xcb_window_t m_window;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

QIcon Solid(QColor colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

uint32_t EventMask(xcb_connection_t* connection, xcb_window_t window) {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    return reply ? reply->your_event_mask : 0;
}

// Where the window's own event mask comes from: asked each time, or kept by the
// caller (fresh, or kept for a native window that is gone).
enum class Kept { Not, ByTheCaller, ForAnotherWindow };

class QuietPropertyChangeTable : public ::testing::TestWithParam<Kept> {};

TEST_P(QuietPropertyChangeTable, OurOwnChangeIsNotToldBackLaterOnesAreAndQtsMaskIsBack) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || x11 == nullptr ||
        x11->connection() == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    xcb_connection_t* connection = x11->connection();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto id = static_cast<xcb_window_t>(window.winId());
    const uint32_t qtMask = EventMask(connection, id);
    ASSERT_NE(qtMask & XCB_EVENT_MASK_PROPERTY_CHANGE, 0u);
    SXEventMask kept;
    if (GetParam() == Kept::ForAnotherWindow) {
        kept = {id + 1, 0};  // a stale mask must be asked again, not put on this window
    }
    SXEventMask* known = GetParam() == Kept::Not ? nullptr : &kept;
    const xcb_atom_t icon = Atom(connection, "_NET_WM_ICON");
    const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
    CPropertyNotifyLog log(id);
    qApp->installNativeEventFilter(&log);
    // Unguarded, an icon change is told back.
    window.setWindowIcon(Solid(Qt::yellow));
    EXPECT_TRUE(ProcessEventsUntil([&] { return log.Heard(icon); }, kWaitMs));
    log.atoms.clear();
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        const CQuietPropertyChange quiet(&window, nullptr, known);
        window.setWindowIcon(Solid(colour));
    }
    // Told in order: once the later title is heard, an icon change would have been too.
    window.setWindowTitle(QStringLiteral("after the icon"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return log.Heard(name); }, kWaitMs));
    EXPECT_FALSE(log.Heard(icon));
    qApp->removeNativeEventFilter(&log);
    EXPECT_EQ(EventMask(connection, id), qtMask);
    if (known != nullptr) {
        EXPECT_EQ(kept.window, id);
        EXPECT_EQ(kept.mask, qtMask);
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, QuietPropertyChangeTable,
                         ::testing::Values(Kept::Not, Kept::ByTheCaller, Kept::ForAnotherWindow));

}  // namespace
}  // namespace vemora::test
