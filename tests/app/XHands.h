// SPDX-License-Identifier: MIT
#pragma once
// What only a person's hands do on the X display, through XTest; kept apart, since
// Xlib's macros (Status, Bool, None) clash with Qt's and GoogleTest's names.
#include <memory>

namespace vemora::test {

class CXHands {
public:
    CXHands();
    ~CXHands();
    CXHands(const CXHands&) = delete;
    CXHands& operator=(const CXHands&) = delete;

    bool IsOpen() const;
    void RightClick(int x, int y);
    void PressUp();
    void PressReturn();
    // A popup (a menu) is shown: an override-redirect window is mapped.
    bool PopupShown();

private:
    struct SDisplay;
    std::unique_ptr<SDisplay> m_display;
};

}  // namespace vemora::test
