// SPDX-License-Identifier: MIT
#include "res/draw/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace vemora::draw {

namespace {

// Paints the program's pictures into QImages, from nothing but numbers and character rows held
// here. The app icon and the lamp are laid out on a fixed grid that the painter scales to the
// asked size, while the frame strip, the logo and the cursor have one size each. Shapes go down
// back to front, so the order of the drawing calls is part of the picture. AppIcon and AppIconSvg
// hold the same drawing twice: a change to a coordinate or colour in one must be repeated in the
// other.
QImage Transparent(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so without this the parts no shape covers would show
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

// The connector's D-shaped face: wider at the top, like the real plug.
QPainterPath ConnectorFace(qreal inset) {
    // A positive inset moves all four corners inwards: 10 turns the top left one from (52, 86)
    // into (62, 96), the number that AppIconSvg writes out.
    QPainterPath path;
    path.moveTo(52 + inset, 86 + inset);
    path.lineTo(204 - inset, 86 + inset);
    path.lineTo(188 - inset, 170 - inset);
    path.lineTo(68 + inset, 170 - inset);
    path.closeSubpath();
    return path;
}

// The highlight sits a third of the radius up and to the left, and its gradient reaches 1.4 radii,
// so the colour changes almost to the far rim. The outline grows with the pin: r = 9 gives a pen
// of 2.25, the stroke width in the SVG.
void Pin(QPainter& p, qreal x, qreal y, qreal r) {
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x00), r / 4));
    QRadialGradient shine(x - r / 3, y - r / 3, r * 1.4);
    shine.setColorAt(0, QColor(0xff, 0xf0, 0x80));
    shine.setColorAt(1, QColor(0xe6, 0xb4, 0x00));
    p.setBrush(shine);
    p.drawEllipse(QPointF(x, y), r, r);
}

}  // namespace

QImage AppIcon(int size) {
    QImage image = Transparent(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in a 256 x 256 grid whatever the size. Pen widths scale too: 6
    // would be only 0.375 pixels at size 16, hence the 14 for tiny icons, which gives 0.875.
    p.scale(size / 256.0, size / 256.0);
    const bool tiny = size <= 24;  // fewer, bigger pins stay readable at 16 pixels

    // Metal plate with the two screw posts.
    QLinearGradient metal(0, 64, 0, 192);
    metal.setColorAt(0, QColor(0xd8, 0xdb, 0xe0));
    metal.setColorAt(1, QColor(0x9a, 0x9f, 0xa6));
    p.setPen(QPen(QColor(0x4a, 0x4f, 0x56), tiny ? 14 : 6));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(12, 66, 232, 124), 18, 18);
    if (!tiny) {
        for (const qreal x : {36.0, 220.0}) {
            p.setPen(QPen(QColor(0x4a, 0x4f, 0x56), 4));
            p.setBrush(QColor(0x70, 0x75, 0x7c));
            p.drawEllipse(QPointF(x, 128), 14, 14);
            p.setBrush(QColor(0x30, 0x33, 0x38));
            p.drawEllipse(QPointF(x, 128), 6, 6);
        }
    }

    // Shell and insulator.
    p.setPen(
        QPen(QColor(0x3d, 0x41, 0x47), tiny ? 10 : 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x80, 0x86, 0x8e));
    p.drawPath(ConnectorFace(0));
    // An outline would widen the insulator and eat into the grey rim of shell left around it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x32, 0x38));
    p.drawPath(ConnectorFace(10));

    if (tiny) {
        for (int i = 0; i < 3; ++i) {
            Pin(p, 88 + 40.0 * i, 110, 15);
        }
        for (int i = 0; i < 2; ++i) {
            Pin(p, 108 + 40.0 * i, 146, 15);
        }
    } else {
        // The second row starts half a pitch further right, 78 + 12.5 = 90.5, so its pins sit in
        // the gaps; both rows are centred on x = 128.
        for (int i = 0; i < 5; ++i) {
            Pin(p, 78 + 25.0 * i, 111, 9);
        }
        for (int i = 0; i < 4; ++i) {
            Pin(p, 90.5 + 25.0 * i, 145, 9);
        }
    }
    return image;
}

QByteArray AppIconSvg() {
    // The 256-pixel drawing of AppIcon, shape for shape, in its 256 x 256 coordinates.
    QByteArray svg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="metal" gradientUnits="userSpaceOnUse" x1="0" y1="64" x2="0" y2="192">
      <stop offset="0" stop-color="#d8dbe0"/>
      <stop offset="1" stop-color="#9a9fa6"/>
    </linearGradient>
    <radialGradient id="pin" cx="0.35" cy="0.35" r="0.7">
      <stop offset="0" stop-color="#fff080"/>
      <stop offset="1" stop-color="#e6b400"/>
    </radialGradient>
  </defs>
  <rect x="12" y="66" width="232" height="124" rx="18" ry="18" fill="url(#metal)"
        stroke="#4a4f56" stroke-width="6"/>
)svg";
    for (const int x : {36, 220}) {
        // One arg call fills both %1 places, so the post and its hole share a centre.
        svg +=
            QStringLiteral(
                R"svg(  <circle cx="%1" cy="128" r="14" fill="#70757c" stroke="#4a4f56" stroke-width="4"/>
  <circle cx="%1" cy="128" r="6" fill="#303338"/>
)svg")
                .arg(x)
                .toUtf8();
    }
    svg += R"svg(  <path d="M52 86 L204 86 L188 170 L68 170 Z" fill="#80868e" stroke="#3d4147"
        stroke-width="5" stroke-linejoin="round"/>
  <path d="M62 96 L194 96 L178 160 L78 160 Z" fill="#2e3238"/>
)svg";
    // QString::arg writes %1 and %2 with a decimal point in any locale, as SVG needs.
    const auto pin = [&svg](double x, double y) {
        svg +=
            QStringLiteral(
                R"svg(  <circle cx="%1" cy="%2" r="9" fill="url(#pin)" stroke="#8a6d00" stroke-width="2.25"/>
)svg")
                .arg(x)
                .arg(y)
                .toUtf8();
    };
    for (int i = 0; i < 5; ++i) {
        pin(78 + 25.0 * i, 111);
    }
    for (int i = 0; i < 4; ++i) {
        pin(90.5 + 25.0 * i, 145);
    }
    svg += "</svg>\n";
    return svg;
}

QImage PortLamp(bool open, int size) {
    QImage image = Transparent(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QPointF c(16, 16);
    if (open) {
        p.setPen(QPen(QColor(0xe0, 0x00, 0x00), 2.2, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            // Steps of 45 degrees; i = 0 gives the ray from (26.5, 16) to (30.5, 16). The round
            // cap adds 1.1, so a ray reaches 15.6 of the 16 units to the edge.
            const double a = i * std::numbers::pi / 4;
            p.drawLine(c + QPointF(10.5 * std::cos(a), 10.5 * std::sin(a)),
                       c + QPointF(14.5 * std::cos(a), 14.5 * std::sin(a)));
        }
        // Beyond its radius of 9 the gradient keeps its last colour, so the rim opposite the
        // highlight is plain dark red.
        QRadialGradient glow(c - QPointF(2.5, 2.5), 9);
        glow.setColorAt(0, QColor(0xff, 0x90, 0x90));
        glow.setColorAt(1, QColor(0xd0, 0x00, 0x00));
        p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1));
        p.setBrush(glow);
        p.drawEllipse(c, 8, 8);
    } else {
        // The white disc goes first; the bulb of radius 8 then covers its middle and leaves the
        // ring.
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(c, 13, 13);
        QRadialGradient dark(c - QPointF(2.5, 2.5), 9);
        dark.setColorAt(0, QColor(0x60, 0x60, 0x60));
        dark.setColorAt(1, QColor(0x18, 0x18, 0x18));
        p.setPen(QPen(QColor(0x00, 0x00, 0x00), 1));
        p.setBrush(dark);
        p.drawEllipse(c, 8, 8);
    }
    return image;
}

QImage IconFrames() {
    // The 16 colours of the classic palette, by index.
    enum : uint {
        Black,
        Maroon,
        Green,
        Olive,
        Navy,
        Purple,
        Teal,
        Silver,
        Grey,
        Red,
        Lime,
        Yellow,
        Blue,
        Fuchsia,
        Aqua,
        White
    };
    // The order must match the names above, because fill and setPixel on an indexed image take a
    // position in this table, not a colour: Teal is 6, and entry 6 is (0, 128, 128).
    const QList<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    QImage strip(64, 18, QImage::Format_Indexed8);
    strip.setColorTable(palette);
    strip.fill(Teal);

    // The cable from the upper screen down and across to the lower one.
    constexpr std::array<QPoint, 9> cable = {
        {{4, 8}, {4, 9}, {4, 10}, {4, 11}, {4, 12}, {4, 13}, {5, 13}, {6, 13}, {7, 13}}};
    for (int frame = 0; frame < 4; ++frame) {
        const int x0 = 16 * frame;
        auto screen = [&](int left, int top, uint trace) {
            for (int x = left; x < left + 8; ++x) {
                for (int y = top; y < top + 7; ++y) {
                    const bool edge = x == left || x == left + 7 || y == top || y == top + 6;
                    strip.setPixel(x0 + x, y, edge ? Black : Navy);
                }
            }
            for (int x = left + 2; x < left + 6; ++x) {
                strip.setPixel(x0 + x, top + 3, trace);
            }
        };
        // The upper screen covers columns 0 to 7 and rows 1 to 7, the lower one columns 8 to 15
        // and rows 10 to 16. The cable therefore starts at (4, 8), just under the first, and ends
        // at (7, 13), beside the trace row of the second.
        screen(0, 1, Lime);
        screen(8, 10, Red);
        for (const QPoint& pt : cable) {
            strip.setPixel(x0 + pt.x(), pt.y(), Grey);
        }
        // Red travels down the cable, green comes up it; they pass in the middle.
        strip.setPixel(x0 + cable[2 * frame + 1].x(), cable[2 * frame + 1].y(), Red);
        // Over the four frames red takes cable points 1, 3, 5, 7 and green 7, 5, 3, 1. The two
        // never share a pixel, and a fifth frame would run past the nine points.
        strip.setPixel(x0 + cable[7 - 2 * frame].x(), cable[7 - 2 * frame].y(), Lime);
    }
    return strip;
}

QImage Logo() {
    QImage image(104, 97, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Teal badge.
    QLinearGradient teal(0, 6, 0, 84);
    teal.setColorAt(0, QColor(0x2a, 0xa8, 0xa8));
    teal.setColorAt(1, QColor(0x00, 0x60, 0x60));
    p.setPen(QPen(QColor(0x00, 0x48, 0x48), 2));
    p.setBrush(teal);
    p.drawEllipse(QPointF(52, 44), 38, 38);

    // Thermometer on the left of the badge.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(27, 20, 9, 34), 4.5, 4.5);
    p.drawEllipse(QPointF(31.5, 58), 7, 7);
    // The white pen, left on, would cover one unit along each side of the red column, which is
    // only 4 wide.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x20, 0x20));
    p.drawRect(QRectF(29.5, 32, 4, 24));
    p.drawEllipse(QPointF(31.5, 58), 4.5, 4.5);

    // Pulse trace across the right half.
    QPainterPath trace;
    trace.moveTo(42, 48);
    trace.lineTo(52, 48);
    trace.lineTo(57, 28);
    trace.lineTo(63, 64);
    trace.lineTo(68, 42);
    trace.lineTo(72, 48);
    trace.lineTo(84, 48);
    p.setPen(QPen(QColor(0x60, 0xff, 0x60), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath fills even an open path, so the red brush left from the thermometer has to go. The
    // V below relies on this too.
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    // A "V" ribbon under the badge.
    QPainterPath vee;
    vee.moveTo(34, 84);
    vee.lineTo(52, 95);
    vee.lineTo(70, 84);
    p.setPen(QPen(QColor(0x00, 0x60, 0x60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(vee);
    return image;
}

QImage LinkCursor() {
    // X black, o white, . transparent; the finger tip is the hot spot (1, 11).
    static constexpr std::array<std::string_view, 32> rows = {{
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "............XXXXX...............", "...........XoooooXX.............",
        "............XXXXoooXXX..........", "...XXXXXXXXXXXXXXoooooXXXX......",
        "..XooooooooooooooooooooooXX.....", ".XooooooooooooooooooooooooXX....",
        "..XoooooooooooXXXXXooooooooX....", "...XXXXXXXXXXXoooooXoooooooX....",
        ".............XoooooXoooooooX....", "..............XXXXXXoooooooXXXX.",
        ".............XoooooXooooooooooX.", ".............XoooooXooooooooooX.",
        "..............XXXXXXoooooooooXX.", ".............XoooooXooooooooooX.",
        ".............XoooooXoooooooooX..", "..............XXXXXXooooooooX...",
        "...............XoooooooooooX....", "................XXXXXXXXXXX.....",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
    }};
    QImage image = Transparent(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // string_view indexing checks no bounds, so each row must have 32 characters. Row 11,
            // column 1 is the X at the finger tip.
            const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            if (c == 'X') {
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
            } else if (c == 'o') {
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
            }
        }
    }
    return image;
}

}  // namespace vemora::draw
