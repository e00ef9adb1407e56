// SPDX-License-Identifier: MIT
#pragma once
// A solid brush: the colour a control's background is filled with.

#include "platform/core/Types.h"

namespace vemora {

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour) {
        m_colour = colour;
        m_bCreated = true;
        return TRUE;
    }
    bool IsCreated() const { return m_bCreated; }
    COLORREF Colour() const { return m_colour; }

private:
    COLORREF m_colour = 0;
    bool m_bCreated = false;
};

// A brush handle: null leaves the control's background to the platform.
using HBRUSH = const CBrush*;

}  // namespace vemora
