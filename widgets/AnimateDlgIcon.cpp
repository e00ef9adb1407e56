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
    if (++m_iFrame >= m_nFrames) {
        m_iFrame = 0;
    }
    QIcon image = m_ilFrames.ExtractIcon(m_iFrame);
    if (image.isNull()) {
        return FALSE;  // a count larger than the strip: keep the icon shown, go on cycling
    }
    auto made = std::make_unique<CFrameIcon>(std::move(image), m_nLiveIcons);
    // The replaced small icon is either our previous frame (freed just below) or
    // the shared application icon, which is not ours and stays alive.
    WindowIcons::SetIcon(window, made->Icon(), false);
    m_hFrameIcon = std::move(made);
    return TRUE;
}

}  // namespace vemora
