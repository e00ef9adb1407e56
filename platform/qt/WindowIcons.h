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
#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "platform/qt/PreparedWindowIcon.h"
#include "platform/qt/QuietPropertyChange.h"

namespace vemora {

// The two slots of one window, a child of it. A caller that switches the small icon
// on a timer keeps it: looking a window's properties up by name at every switch cost
// more than the rest of the switch before it reached the X server.
class CWindowIconSlots : public QObject {
    Q_OBJECT

public:
    explicit CWindowIconSlots(QWidget* window);

    QWidget* Window() const { return m_window; }
    // Until a slot is set, the window's own icon serves as both.
    QIcon Get(bool bigIcon) const;
    bool IsSet(bool bigIcon) const { return (bigIcon ? m_big : m_small).has_value(); }
    // Setting the small slot ends a source.
    void Set(bool bigIcon, QIcon icon);
    // While set, the small slot holds what `source` gives, when that is not null: the
    // icon another thread last switched the window to (CAnimateDlgIcon::ThreadStep).
    void SetSmallSource(std::function<QIcon()> source) { m_smallSource = std::move(source); }
    SXEventMask& XEventMask() { return m_xEventMask; }

private:
    QWidget* m_window;  // the parent
    std::optional<QIcon> m_big;
    std::optional<QIcon> m_small;
    std::function<QIcon()> m_smallSource;
    SXEventMask m_xEventMask;
};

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
    static QIcon SetSmallIconComposed(CWindowIconSlots& iconSlots, const QIcon& smallIcon,
                                      const CPreparedWindowIcon& composed);
    // The window's slots, made at the first call; null for no window.
    static CWindowIconSlots* Slots(QWidget* window);
    // The icon in that slot; until one is set, the window's own icon.
    static QIcon GetIcon(const QWidget* window, bool bigIcon);
    // The window icon for the two slots; either may be null.
    static QIcon Compose(const QIcon& bigIcon, const QIcon& smallIcon);
};

}  // namespace vemora
