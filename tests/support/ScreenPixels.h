// SPDX-License-Identifier: MIT
#pragma once
// What a person sees of a window: on a real display the X server's own pixels,
// elsewhere the widgets' rendering; and a look for a kind of pixel in an area.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>

namespace vemora::test {

// Notes the next paint of a widget while it lives.
class CPaintSeen final : public QObject {
public:
    explicit CPaintSeen(QWidget& widget) : m_widget(widget) { m_widget.installEventFilter(this); }
    ~CPaintSeen() override { m_widget.removeEventFilter(this); }
    CPaintSeen(const CPaintSeen&) = delete;
    CPaintSeen& operator=(const CPaintSeen&) = delete;
    bool Seen() const { return m_bSeen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_bSeen = m_bSeen || (watched == &m_widget && event->type() == QEvent::Paint);
        return false;
    }

private:
    QWidget& m_widget;
    bool m_bSeen = false;
};

inline QImage ShownImage(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return window.grab().toImage();
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A window may pace its paints and hold a request, a synchronous one too, until
    // its frame is over; so ask for a paint and wait until it has been made.
    CPaintSeen seen(window);
    window.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.Seen(); }));
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

inline bool HasPixel(const QImage& image, const QRect& area,
                     const std::function<bool(QColor)>& test) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixelColor(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Green text on black, also where small glyphs are smoothed into their background.
inline bool IsGreenText(QColor c) {
    return c.green() > 96 && c.red() < 64 && c.blue() < 64;
}

}  // namespace vemora::test
