// SPDX-License-Identifier: MIT
#include "platform/qt/WindowIcons.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/qt/WindowIconEngine.h"

namespace vemora {

namespace {

CWindowIconSlots* FindSlots(const QWidget* window) {
    return window->findChild<CWindowIconSlots*>(QString(), Qt::FindDirectChildrenOnly);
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

CWindowIconSlots::CWindowIconSlots(QWidget* window) : QObject(window), m_window(window) {}

QIcon CWindowIconSlots::Get(bool bigIcon) const {
    if (!bigIcon && m_smallSource) {
        if (QIcon icon = m_smallSource(); !icon.isNull()) {
            return icon;
        }
    }
    const std::optional<QIcon>& slot = bigIcon ? m_big : m_small;
    return slot ? *slot : m_window->windowIcon();
}

void CWindowIconSlots::Set(bool bigIcon, QIcon icon) {
    if (!bigIcon) {
        m_smallSource = nullptr;
    }
    (bigIcon ? m_big : m_small) = std::move(icon);
}

CWindowIconSlots* WindowIcons::Slots(QWidget* window) {
    if (window == nullptr) {
        return nullptr;
    }
    CWindowIconSlots* iconSlots = FindSlots(window);
    return iconSlots != nullptr ? iconSlots : new CWindowIconSlots(window);  // the window owns it
}

QIcon WindowIcons::SetIcon(QWidget* window, const QIcon& icon, bool bigIcon) {
    CWindowIconSlots* iconSlots = Slots(window);
    if (iconSlots == nullptr) {
        return {};
    }
    QIcon replaced = iconSlots->Get(bigIcon);
    // An icon given the plain Qt way stays in the slot not being set.
    if (!iconSlots->IsSet(!bigIcon)) {
        iconSlots->Set(!bigIcon, iconSlots->Get(!bigIcon));
    }
    iconSlots->Set(bigIcon, icon);
    window->setWindowIcon(Compose(iconSlots->Get(true), iconSlots->Get(false)));
    return replaced;
}

QIcon WindowIcons::SetSmallIconComposed(QWidget* window, const QIcon& smallIcon,
                                        const CPreparedWindowIcon& composed) {
    CWindowIconSlots* iconSlots = Slots(window);
    return iconSlots != nullptr ? SetSmallIconComposed(*iconSlots, smallIcon, composed) : QIcon();
}

QIcon WindowIcons::SetSmallIconComposed(CWindowIconSlots& iconSlots, const QIcon& smallIcon,
                                        const CPreparedWindowIcon& composed) {
    QIcon replaced = iconSlots.Get(false);
    if (!iconSlots.IsSet(true)) {
        iconSlots.Set(true, iconSlots.Get(true));
    }
    iconSlots.Set(false, smallIcon);
    composed.ShowOn(iconSlots.Window(), &iconSlots.XEventMask());
    return replaced;
}

QIcon WindowIcons::GetIcon(const QWidget* window, bool bigIcon) {
    if (window == nullptr) {
        return {};
    }
    const CWindowIconSlots* iconSlots = FindSlots(window);
    return iconSlots != nullptr ? iconSlots->Get(bigIcon) : window->windowIcon();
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
