// SPDX-License-Identifier: MIT
#include "widgets/AnimateDlgIcon.h"

#include <QEvent>
#include <QGuiApplication>
#include <algorithm>
#include <mutex>

#include "platform/qt/WinApp.h"
#include "platform/qt/WindowIcons.h"

namespace vemora {

struct CAnimateDlgIcon::SSteps {
    std::mutex mutex;
    // The animator's own members, kept here since a timer thread steps them too.
    int m_iFrame = -1;    // the frame stepped to last
    int m_nFrames = -99;  // how many to cycle through; -99 before they are loaded
    int m_iShown = -1;    // the frame shown last
    // Frame i beside the big icon, replaced whole when the big icon changes, so that a
    // step on the window thread can show one without holding the lock.
    std::shared_ptr<const std::vector<CPreparedWindowIcon>> windowIcons;
    // For a timer thread: the native window while it is shown (0 writes nothing: a
    // window gone from the server would answer with an error), and its event mask.
    unsigned window = 0;
    SXEventMask mask;

    // One step through the frames, of which `made` were made: the frame to show now, or
    // -1 for one the strip does not hold (the one shown stays, the cycle goes on).
    int Advance(std::size_t made) {
        if (++m_iFrame >= m_nFrames) {
            m_iFrame = 0;
        }
        if (m_iFrame >= static_cast<int>(made)) {
            return -1;
        }
        m_iShown = m_iFrame;
        return m_iFrame;
    }
};

// Tells the steps on a timer thread which native window to write to, and has the
// window icons prepared again when the big icon changes. On the window thread.
class CAnimateDlgIcon::CWindowWatch : public QObject {
public:
    CWindowWatch(CAnimateDlgIcon& animator, QWidget* window)
        : m_animator(animator), m_window(window) {
        window->installEventFilter(this);
        Follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            switch (event->type()) {
                case QEvent::Show:
                case QEvent::Hide:  // also a minimised window's, which stays on the server
                case QEvent::WinIdChange:
                    Follow();
                    break;
                case QEvent::WindowIconChange: {
                    std::lock_guard guard(m_animator.m_steps->mutex);
                    m_animator.PrepareWindowIcons(m_window);
                    break;
                }
                default:
                    break;
            }
        }
        return false;
    }

private:
    void Follow() {
        const unsigned id = m_window != nullptr && m_window->isVisible()
                                ? static_cast<unsigned>(m_window->internalWinId())
                                : 0;
        std::lock_guard guard(m_animator.m_steps->mutex);
        m_animator.m_steps->window = id;
    }

    CAnimateDlgIcon& m_animator;
    QPointer<QWidget> m_window;
};

CAnimateDlgIcon::CAnimateDlgIcon() : m_steps(std::make_shared<SSteps>()) {}

CAnimateDlgIcon::~CAnimateDlgIcon() {
    m_watch.reset();
    if (m_slots != nullptr) {
        m_slots->SetSmallSource({});
    }
    // A timer thread may step on until its timer is killed: it writes nothing more.
    std::lock_guard guard(m_steps->mutex);
    m_steps->window = 0;
    m_steps->windowIcons.reset();
}

BOOL CAnimateDlgIcon::LoadFrames(int nBitmapID, int nFrames, COLORREF crMask) {
    if (nFrames <= 0) {
        return FALSE;
    }
    std::lock_guard guard(m_steps->mutex);
    m_steps->m_nFrames = nFrames;
    m_steps->m_iShown = -1;
    m_steps->windowIcons.reset();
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

int CAnimateDlgIcon::GetFrame() const {
    std::lock_guard guard(m_steps->mutex);
    return m_steps->m_iFrame;
}

int CAnimateDlgIcon::GetFrameCount() const {
    std::lock_guard guard(m_steps->mutex);
    return m_steps->m_nFrames;
}

QIcon CAnimateDlgIcon::GetFrameIcon() const {
    std::lock_guard guard(m_steps->mutex);
    const int shown = m_steps->m_iShown;
    return shown < 0 ? QIcon() : m_frameIcons[static_cast<size_t>(shown)]->Icon();
}

CWindowIconSlots* CAnimateDlgIcon::PrepareWindowIcons(QWidget* window) {
    if (window != m_preparedFor || m_slots == nullptr) {
        m_slots = WindowIcons::Slots(window);
    }
    const QIcon big = m_slots->Get(true);
    if (window == m_preparedFor && big.cacheKey() == m_preparedBigKey && m_steps->windowIcons &&
        m_steps->windowIcons->size() == m_frameIcons.size()) {
        return m_slots;
    }
    auto icons = std::make_shared<std::vector<CPreparedWindowIcon>>();
    for (const auto& frame : m_frameIcons) {
        icons->emplace_back(WindowIcons::Compose(big, frame->Icon()));
    }
    m_steps->windowIcons = std::move(icons);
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
    std::unique_lock lock(m_steps->mutex);
    const int frame = m_steps->Advance(m_frameIcons.size());
    if (frame < 0) {
        return FALSE;  // a count larger than the strip: keep the icon shown, go on cycling
    }
    CWindowIconSlots* iconSlots = PrepareWindowIcons(window);
    const auto i = static_cast<size_t>(frame);
    const std::shared_ptr<const std::vector<CPreparedWindowIcon>> icons = m_steps->windowIcons;
    lock.unlock();  // showing may tell the window, whose watch takes the lock
    // The replaced small icon is either one of our frames or the shared application
    // icon, which is not ours and stays alive.
    WindowIcons::SetSmallIconComposed(*iconSlots, m_frameIcons[i]->Icon(), (*icons)[i]);
    return TRUE;
}

std::function<void()> CAnimateDlgIcon::ThreadStep() {
    QWidget* window = AfxGetMainWnd();
    if (!m_ilFrames.IsCreated() || window == nullptr || m_frameIcons.empty()) {
        return {};
    }
    {
        std::lock_guard guard(m_steps->mutex);
        PrepareWindowIcons(window);
        // Off X there is no property to write: the window thread must step.
        if (!(*m_steps->windowIcons)[0].Writable()) {
            return {};
        }
    }
    m_slots->SetSmallSource([this] { return GetFrameIcon(); });
    m_watch = std::make_unique<CWindowWatch>(*this, window);
    return [steps = m_steps] { Step(*steps); };
}

void CAnimateDlgIcon::Step(SSteps& steps) {
    std::lock_guard guard(steps.mutex);
    if (!steps.windowIcons) {
        return;  // frames loaded anew, or the animator gone
    }
    // Under the lock: a window hidden meanwhile is not written to after.
    if (const int frame = steps.Advance(steps.windowIcons->size()); frame >= 0) {
        (*steps.windowIcons)[static_cast<size_t>(frame)].WriteTo(steps.window, &steps.mask);
    }
}

}  // namespace vemora
