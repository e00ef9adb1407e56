// SPDX-License-Identifier: MIT
#pragma once
// A window's big and small icon, kept apart. Qt gives a window a single icon;
// the desktop takes its small sizes for the title bar and its large sizes for
// the task switcher. So each slot is kept on the window, and the window gets
// one icon composed of the small icon's small sizes and the big icon's large ones.
// The composed icon draws at every size but names only 16 and 32 pixels, the title
// bar's and the big icon's, so an X window icon property (which carries every named
// size, sent again whenever the small icon changes) stays small. The desktop takes
// larger pictures for its task switcher from the installed icon theme, through the
// desktop file.

#include <QIcon>
#include <QWidget>

#include "platform/qt/PreparedWindowIcon.h"

namespace vemora {

class WindowIcons {
public:
    // Sizes below this come from the small icon, the rest from the big one.
    static constexpr int kBigFrom = 32;

    // Sets the big or small icon of the window and returns the icon it replaces
    // in that slot. An icon set with setWindowIcon before counts as both.
    static QIcon SetIcon(QWidget* window, const QIcon& icon, bool bigIcon);
    // Sets the small icon with the window icon already composed and prepared for it
    // (from Compose(GetIcon(window, true), smallIcon)) and returns the small icon it
    // replaces. A caller that switches among a few icons prepares each once: composing
    // makes new pictures, which the icon engines keep in the pixmap cache. On X the
    // window's Qt icon (windowIcon()) stays as SetIcon left it; GetIcon tells the slot.
    static QIcon SetSmallIconComposed(QWidget* window, const QIcon& smallIcon,
                                      const CPreparedWindowIcon& composed);
    // The icon in that slot; until one is set, the window's own icon.
    static QIcon GetIcon(const QWidget* window, bool bigIcon);
    // The window icon for the two slots; either may be null.
    static QIcon Compose(const QIcon& bigIcon, const QIcon& smallIcon);
};

}  // namespace vemora
