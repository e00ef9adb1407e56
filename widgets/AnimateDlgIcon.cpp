// SPDX-License-Identifier: MIT
#include "widgets/AnimateDlgIcon.h"

#include <QGuiApplication>
#include <algorithm>

#include "platform/qt/WinApp.h"
#include "platform/qt/WindowIcons.h"

namespace vemora {

BOOL CAnimateDlgIcon::LoadFrames(int nBitmapID, int nFrames, COLORREF crMask) {
    if (nFrames <= 0) {
        return FALSE;
    }
    m_nFrames = nFrames;
    m_iShown = -1;
    m_windowIcons.clear();
    m_frameIcons.clear();
    m_ilFrames.Create(nBitmapID, 16, 1, crMask);
    const int made = std::min(nFrames, m_ilFrames.GetImageCount());
    for (int i = 0; i < made; ++i) {
        m_frameIcons.push_back(
            std::make_unique<CFrameIcon>(m_ilFrames.ExtractIcon(i), m_nLiveIcons));
    }
    return TRUE;
}

bool CAnimateDlgIcon::StepsShow() {
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

QIcon CAnimateDlgIcon::GetFrameIcon() const {
    return m_iShown < 0 ? QIcon() : m_frameIcons[static_cast<size_t>(m_iShown)]->Icon();
}

CWindowIconSlots* CAnimateDlgIcon::PrepareWindowIcons(QWidget* window) {
    if (window != m_preparedFor || m_slots == nullptr) {
        m_slots = WindowIcons::Slots(window);
    }
    const QIcon big = m_slots->Get(true);
    if (window == m_preparedFor && big.cacheKey() == m_preparedBigKey &&
        m_windowIcons.size() == m_frameIcons.size()) {
        return m_slots;
    }
    m_windowIcons.clear();
    for (const auto& frame : m_frameIcons) {
        m_windowIcons.emplace_back(WindowIcons::Compose(big, frame->Icon()));
    }
    m_preparedFor = window;
    m_preparedBigKey = big.cacheKey();
    return m_slots;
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
    if (m_iFrame >= static_cast<int>(m_frameIcons.size())) {
        return FALSE;  // a count larger than the strip: keep the icon shown, go on cycling
    }
    CWindowIconSlots* iconSlots = PrepareWindowIcons(window);
    const auto i = static_cast<size_t>(m_iFrame);
    // The replaced small icon is either one of our frames or the shared application
    // icon, which is not ours and stays alive.
    WindowIcons::SetSmallIconComposed(*iconSlots, m_frameIcons[i]->Icon(), m_windowIcons[i]);
    m_iShown = m_iFrame;
    return TRUE;
}

}  // namespace vemora
