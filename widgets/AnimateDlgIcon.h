// SPDX-License-Identifier: MIT
#pragma once
// Animates the small icon of the application's main window (its title bar) by
// showing the frames of a bitmap strip in turn, one per AdvanceFrame. The big
// icon stays. The window is found through AfxGetMainWnd().
//
// Every icon is made once: the frame icons when the frames are loaded, the window
// icons (each frame beside the window's big icon) at the first step and again only
// when the window or its big icon changes. A step only switches to a prepared icon,
// so a program that runs for months allocates nothing per step.
//
// On X a step is one request to the X server, and a timer on the window thread would
// wake that thread's whole event loop for it. ThreadStep gives a step to be run on a
// timer thread instead: it writes the prepared icon straight to the native window, and
// the window thread learns of it only when it asks (GetFrame, the small icon's slot).

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Types.h"
#include "platform/qt/PreparedWindowIcon.h"
#include "platform/qt/WindowIcons.h"
#include "widgets/FrameIcon.h"
#include "widgets/ImageList.h"

namespace vemora {

class CAnimateDlgIcon {
public:
    CAnimateDlgIcon();
    ~CAnimateDlgIcon();
    CAnimateDlgIcon(const CAnimateDlgIcon&) = delete;
    CAnimateDlgIcon& operator=(const CAnimateDlgIcon&) = delete;

    // FALSE for a count of 0 or less; TRUE otherwise, also when the strip cannot
    // be cut (every step then returns FALSE).
    BOOL LoadFrames(int nBitmapID, int nFrames, COLORREF crMask);
    // Shows the next frame (0, 1, ..., nFrames - 1, 0, ...) as the main window's
    // small icon; FALSE when nothing was shown (a frame the strip does not hold
    // keeps the icon shown, and the next step goes on).
    BOOL AdvanceFrame();
    // A step as AdvanceFrame takes it, for a timer to run on a thread of its own, on the
    // window that is the main window now; empty where a step needs the window thread
    // (off X, frames not loaded, no main window). While the window is hidden the steps
    // go on counting and write nothing. Safe after the animator is gone.
    std::function<void()> ThreadStep();

    // Whether the steps can be seen on this platform. Not on native Wayland: there the
    // toolkit (Qt 6.4) draws the title bar itself, with the icon it had when shown, so a
    // timer stepping the icon would only wake the window thread for nothing.
    static bool StepsShow();

    int GetFrame() const;
    int GetFrameCount() const;
    // The icon of the frame shown last (null before the first step).
    QIcon GetFrameIcon() const;
    // Frame icons made by this animator that are still alive.
    int GetLiveFrameIcons() const { return m_nLiveIcons; }

private:
    struct SSteps;
    class CWindowWatch;

    // The window's slots, with its icons prepared for the window's big icon; under the
    // steps' lock.
    CWindowIconSlots* PrepareWindowIcons(QWidget* window);
    // One step on a timer thread.
    static void Step(SSteps& steps);

    CImageList m_ilFrames;
    int m_nLiveIcons = 0;  // before the icons: each uncounts itself into it
    std::vector<std::unique_ptr<CFrameIcon>> m_frameIcons;  // frame i, as far as the strip goes
    // The frame, the prepared window icons and the window a timer thread steps; shared
    // with that thread, which may outlive the animator.
    std::shared_ptr<SSteps> m_steps;
    std::unique_ptr<CWindowWatch> m_watch;  // while a timer thread steps
    QPointer<QWidget> m_preparedFor;        // these three under the steps' lock
    QPointer<CWindowIconSlots> m_slots;     // m_preparedFor's
    qint64 m_preparedBigKey = 0;
};

}  // namespace vemora
