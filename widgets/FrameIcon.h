// SPDX-License-Identifier: MIT
#pragma once
// An icon made at run time (one animation frame), owned by whoever made it and
// freed when this object goes. While it lives it counts itself in its maker's
// live count, so the maker can show that it keeps exactly the icons it should.

#include <QIcon>

namespace vemora {

class CFrameIcon {
public:
    CFrameIcon(QIcon icon, int& liveCount);
    ~CFrameIcon();
    CFrameIcon(const CFrameIcon&) = delete;
    CFrameIcon& operator=(const CFrameIcon&) = delete;

    const QIcon& Icon() const { return m_icon; }
    // Identifies the icon wherever a copy of it is shown.
    qint64 Key() const { return m_icon.cacheKey(); }

private:
    QIcon m_icon;
    int& m_liveCount;
};

}  // namespace vemora
