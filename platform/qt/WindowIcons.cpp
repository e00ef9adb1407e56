// SPDX-License-Identifier: MIT
#include "platform/qt/WindowIcons.h"

#include <QVariant>
#include <algorithm>
#include <array>
#include <utility>

#include "platform/qt/WindowIconEngine.h"

namespace vemora {

namespace {

const char* SlotName(bool bigIcon) {
    return bigIcon ? "vemoraBigIcon" : "vemoraSmallIcon";
}

// Adds the icon's own sizes on the chosen side of WindowIcons::kBigFrom; when it
// has none there, its nearest picture at the fallback size.
void AddSide(QIcon& to, const QIcon& from, bool big, int fallback) {
    bool added = false;
    for (const QSize& size : from.availableSizes()) {
        if ((size.width() >= WindowIcons::kBigFrom) == big) {
            to.addPixmap(from.pixmap(size));
            added = true;
        }
    }
    if (!added && !from.isNull()) {
        to.addPixmap(from.pixmap(QSize(fallback, fallback)));
    }
}

// The sizes the window icon names to the desktop: the title bar's and the big icon's.
constexpr std::array kNamedWidths{16, 32};

QList<QSize> NamedSizes(const QIcon& icon) {
    const QList<QSize> all = icon.availableSizes();
    QList<QSize> named;
    for (const QSize& size : all) {
        if (std::find(kNamedWidths.begin(), kNamedWidths.end(), size.width()) !=
            kNamedWidths.end()) {
            named.append(size);
        }
    }
    return named.isEmpty() ? all : named;
}

}  // namespace

QIcon WindowIcons::SetIcon(QWidget* window, const QIcon& icon, bool bigIcon) {
    if (window == nullptr) {
        return {};
    }
    QIcon replaced = GetIcon(window, bigIcon);
    // An icon given the plain Qt way stays in the slot not being set.
    if (!window->property(SlotName(!bigIcon)).isValid()) {
        window->setProperty(SlotName(!bigIcon), QVariant::fromValue(GetIcon(window, !bigIcon)));
    }
    window->setProperty(SlotName(bigIcon), QVariant::fromValue(icon));
    window->setWindowIcon(Compose(GetIcon(window, true), GetIcon(window, false)));
    return replaced;
}

QIcon WindowIcons::SetSmallIconComposed(QWidget* window, const QIcon& smallIcon,
                                        const CPreparedWindowIcon& composed) {
    if (window == nullptr) {
        return {};
    }
    QIcon replaced = GetIcon(window, false);
    if (!window->property(SlotName(true)).isValid()) {
        window->setProperty(SlotName(true), QVariant::fromValue(GetIcon(window, true)));
    }
    window->setProperty(SlotName(false), QVariant::fromValue(smallIcon));
    composed.ShowOn(window);
    return replaced;
}

QIcon WindowIcons::GetIcon(const QWidget* window, bool bigIcon) {
    if (window == nullptr) {
        return {};
    }
    const QVariant slot = window->property(SlotName(bigIcon));
    // Until a slot is set, the window's own icon serves as both.
    return slot.isValid() ? slot.value<QIcon>() : window->windowIcon();
}

QIcon WindowIcons::Compose(const QIcon& bigIcon, const QIcon& smallIcon) {
    // A missing slot borrows the other one, as a window with one icon shows it everywhere.
    const QIcon& small = smallIcon.isNull() ? bigIcon : smallIcon;
    const QIcon& big = bigIcon.isNull() ? smallIcon : bigIcon;
    QIcon composed;
    AddSide(composed, small, false, 16);
    AddSide(composed, big, true, kBigFrom);
    if (composed.isNull()) {
        return composed;
    }
    QList<QSize> named = NamedSizes(composed);
    // The QIcon owns its engine.
    return QIcon(new CWindowIconEngine(std::move(composed), std::move(named)));
}

}  // namespace vemora
