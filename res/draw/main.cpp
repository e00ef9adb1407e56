// SPDX-License-Identifier: MIT
// Draws every picture of the program into a folder: vemora_draw_pictures OUTDIR.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "res/draw/Pictures.h"

namespace {

// Renders each picture and writes it as a file into the folder named by the single argument,
// creating the folder first if needed. Save reports a failed picture on stderr and returns false,
// and main gathers these results into its exit status: 0 when everything was written, 1 after a
// failure, 2 for a wrong number of arguments.
bool Save(const QDir& dir, const QString& name, const QImage& image) {
    if (image.save(dir.filePath(name), "PNG")) {
        return true;
    }
    std::fprintf(stderr, "cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        return 1;
    }
    using namespace vemora::draw;
    bool ok = true;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Save stands before && ok so that it runs even after a failure; the other way round, the
        // first error would skip the remaining pictures.
        ok = Save(dir, QStringLiteral("appicon_%1.png").arg(size), AppIcon(size)) && ok;
    }
    for (const int size : {16, 32}) {
        ok = Save(dir, QStringLiteral("port_closed_%1.png").arg(size), PortLamp(false, size)) && ok;
        ok = Save(dir, QStringLiteral("port_open_%1.png").arg(size), PortLamp(true, size)) && ok;
    }
    QFile svg(dir.filePath(QStringLiteral("appicon.svg")));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(AppIconSvg()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        ok = false;
    }
    ok = Save(dir, QStringLiteral("icon_frames.png"), IconFrames()) && ok;
    ok = Save(dir, QStringLiteral("logo.png"), Logo()) && ok;
    ok = Save(dir, QStringLiteral("cursor_link.png"), LinkCursor()) && ok;
    return ok ? 0 : 1;
}
