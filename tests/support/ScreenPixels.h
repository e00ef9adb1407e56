// SPDX-License-Identifier: MIT
#pragma once
// What a person sees of a window: on a real display the X server's own pixels,
// elsewhere the widgets' rendering; and a look for a kind of pixel in an area.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>

namespace vemora::test {

inline QImage ShownImage(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return window.grab().toImage();
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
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
