// SPDX-License-Identifier: MIT
#include "res/Resources.h"

#include <QBitmap>
#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include "res/resource.h"

// Registers the compiled-in pictures; the static library's own initialiser may
// be dropped by the linker, so the lookups ask for it.
static void InitPictures() {
    Q_INIT_RESOURCE(pictures);
}

// Q_INIT_RESOURCE must not be used inside a namespace, so this function and the one above stand at
// file scope.
static void InitTranslations() {
    Q_INIT_RESOURCE(translations);
}

namespace vemora::res {

namespace {

// The picture lookups below all pass through here, so the resource is registered before a path
// into it is used.
QString PicturePath(const QString& name) {
    InitPictures();
    return QStringLiteral(":/vemora/") + name;
}

QIcon IconOfSizes(const QString& stem, std::initializer_list<int> sizes) {
    QIcon icon;
    for (const int size : sizes) {
        // Stem port_open and size 16 give ":/vemora/port_open_16.png"; a size added to a list in
        // LoadIcon needs a picture named this way.
        icon.addFile(PicturePath(QStringLiteral("%1_%2.png").arg(stem).arg(size)),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace

// An unknown id gives a null icon and no message.
QIcon LoadIcon(int id) {
    switch (id) {
        case IDI_APPICON:
            return IconOfSizes(QStringLiteral("appicon"), {16, 22, 24, 32, 48, 64, 128, 256});
        case IDI_PORT_CLOSED:
            return IconOfSizes(QStringLiteral("port_closed"), {16, 32});
        case IDI_PORT_OPEN:
            return IconOfSizes(QStringLiteral("port_open"), {16, 32});
        default:
            return {};
    }
}

QPixmap LoadBitmap(int id) {
    switch (id) {
        case IDB_ICON_FRAMES:
            return QPixmap(PicturePath(QStringLiteral("icon_frames.png")));
        case IDB_LOGO:
            return QPixmap(PicturePath(QStringLiteral("logo.png")));
        default:
            return {};
    }
}

QCursor LoadCursor(int id) {
    if (id != IDC_CURSOR_LINK) {
        return {};
    }
    const QImage picture(PicturePath(QStringLiteral("cursor_link.png")));
    if (picture.isNull()) {
        return {};
    }
    // A true two-colour cursor: bits set where the picture is black, mask set where opaque.
    QImage bits(picture.size(), QImage::Format_MonoLSB);
    QImage mask(picture.size(), QImage::Format_MonoLSB);
    const QList<QRgb> mono = {QColor(Qt::color0).rgb(), QColor(Qt::color1).rgb()};
    bits.setColorTable(mono);
    mask.setColorTable(mono);
    // A new QImage starts with undefined pixels, so the loop sets every one in both images.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            mask.setPixel(x, y, qAlpha(pixel) > 127 ? 1 : 0);
            // Qt draws bit 1 with mask 1 black, 0 with 1 white, and 0 with 0 transparent. Testing
            // alpha here too avoids bit 1 with mask 0, whose result depends on the platform.
            bits.setPixel(x, y, qAlpha(pixel) > 127 && qGray(pixel) < 128 ? 1 : 0);
        }
    }
    // The hot spot is x 1, y 11 in the picture's own pixels, so it must be adjusted if the picture
    // is redrawn.
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 1, 11);
}

QString TranslationFolder() {
    InitTranslations();
    return QStringLiteral(":/translations");
}

// The source text is both the key for the translation and what is shown when none is found, so
// changing it here detaches existing translations. An unknown id gives a null string.
QString LoadString(int id) {
    switch (id) {
        case IDS_ABOUTBOX:
            return QCoreApplication::translate("vemora::res", "关于VemoraAbout Vemora");
        case IDS_TREND:
            return QCoreApplication::translate("vemora::res", "趋势图...");
        default:
            return QString();
    }
}

}  // namespace vemora::res
