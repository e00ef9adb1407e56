// SPDX-License-Identifier: MIT
#include "widgets/AnimateDlgIcon.h"

#include "platform/qt/WinApp.h"
#include "platform/qt/WindowIcons.h"

namespace vemora {

BOOL CAnimateDlgIcon::LoadFrames(int nBitmapID, int nFrames, COLORREF crMask) {
    if (nFrames <= 0) {
        return FALSE;
    }
    m_nFrames = nFrames;
    m_ilFrames.Create(nBitmapID, 16, 1, crMask);
    return TRUE;
}

BOOL CAnimateDlgIcon::AdvanceFrame() {
    if (!m_ilFrames.IsCreated()) {
        return FALSE;
    }
    QWidget* window = AfxGetMainWnd();
    if (window == nullptr) {
        return FALSE;
    }
    int next = m_iFrame + 1;
    if (next >= m_nFrames) {
        next = 0;
    }
    QIcon image = m_ilFrames.ExtractIcon(next);
    if (image.isNull()) {
        return FALSE;  // a count larger than the strip: keep the icon shown
    }
    m_iFrame = next;
    auto made = std::make_unique<CFrameIcon>(std::move(image), m_nLiveIcons);
    // The replaced small icon is either our previous frame (freed just below) or
    // the shared application icon, which is not ours and stays alive.
    WindowIcons::SetIcon(window, made->Icon(), false);
    m_hFrameIcon = std::move(made);
    return TRUE;
}

}  // namespace vemora
