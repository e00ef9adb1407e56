// SPDX-License-Identifier: MIT
#pragma once
// COLORREF and the toolkit's colour, both ways.

#include <QColor>

#include "platform/core/Types.h"

namespace vemora {

inline QColor ToQColor(COLORREF c) {
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                  static_cast<int>(GetBValue(c)));
}

inline COLORREF ToColorRef(const QColor& c) {
    return RGB(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()),
               static_cast<unsigned>(c.blue()));
}

}  // namespace vemora
