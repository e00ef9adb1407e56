// SPDX-License-Identifier: MIT
#pragma once
// Animates the small icon of the application's main window (its title bar) by
// showing the frames of a bitmap strip in turn, one per AdvanceFrame. The big
// icon stays. The window is found through AfxGetMainWnd().

#include <memory>

#include "platform/core/Types.h"
#include "widgets/FrameIcon.h"
#include "widgets/ImageList.h"

namespace vemora {

class CAnimateDlgIcon {
public:
    CAnimateDlgIcon() = default;
    CAnimateDlgIcon(const CAnimateDlgIcon&) = delete;
    CAnimateDlgIcon& operator=(const CAnimateDlgIcon&) = delete;

    // FALSE for a count of 0 or less; TRUE otherwise, also when the strip cannot
    // be cut (every step then returns FALSE).
    BOOL LoadFrames(int nBitmapID, int nFrames, COLORREF crMask);
    // Shows the next frame (0, 1, ..., nFrames - 1, 0, ...) as the main window's
    // small icon and frees the frame icon of the step before; FALSE when nothing
    // was shown.
    BOOL AdvanceFrame();

    int GetFrame() const { return m_iFrame; }
    int GetFrameCount() const { return m_nFrames; }
    // The icon of the frame shown last (null before the first step).
    QIcon GetFrameIcon() const { return m_hFrameIcon ? m_hFrameIcon->Icon() : QIcon(); }
    // Frame icons made by this animator that are still alive.
    int GetLiveFrameIcons() const { return m_nLiveIcons; }

private:
    CImageList m_ilFrames;
    int m_iFrame = -1;
    int m_nFrames = -99;
    int m_nLiveIcons = 0;  // before m_hFrameIcon: the icon uncounts itself into it
    std::unique_ptr<CFrameIcon> m_hFrameIcon;
};

}  // namespace vemora
