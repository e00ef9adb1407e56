// SPDX-License-Identifier: MIT
#pragma once
// Vemora's pictures, drawn in code so the repository holds their source. The
// build runs these through the vemora_draw_pictures tool and compiles the PNGs in.

#include <QByteArray>
#include <QImage>

namespace vemora::draw {

// IDI_APPICON: a grey serial connector with yellow pins, size x size.
QImage AppIcon(int size);
// The same connector as a scalable SVG document (the desktop's scalable icon).
QByteArray AppIconSvg();
// IDI_PORT_CLOSED (a dark lamp in a white ring) or IDI_PORT_OPEN (a red lamp with rays).
QImage PortLamp(bool open, int size);
// IDB_ICON_FRAMES: 64 x 18, four 16 x 18 frames, 16-colour palette, black outlines.
QImage IconFrames();
// IDB_LOGO: 104 x 97, 24-bit colour.
QImage Logo();
// IDC_CURSOR_LINK: 32 x 32, black, white and transparent only; a hand pointing left.
QImage LinkCursor();

}  // namespace vemora::draw
