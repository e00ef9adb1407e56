// SPDX-License-Identifier: MIT
#pragma once
// What a colour handler may set while a control is about to be drawn: its text
// and background colours. The dialog turns the result into the control's palette.

#include <optional>

#include "platform/core/Types.h"

namespace vemora {

class CDC {
public:
    COLORREF SetTextColor(COLORREF colour) {
        const COLORREF old = m_text.value_or(RGB(0, 0, 0));
        m_text = colour;
        return old;
    }
    COLORREF SetBkColor(COLORREF colour) {
        const COLORREF old = m_bk.value_or(RGB(255, 255, 255));
        m_bk = colour;
        return old;
    }
    std::optional<COLORREF> TextColor() const { return m_text; }
    std::optional<COLORREF> BkColor() const { return m_bk; }

private:
    std::optional<COLORREF> m_text;
    std::optional<COLORREF> m_bk;
};

}  // namespace vemora
