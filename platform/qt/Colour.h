// SPDX-License-Identifier: MIT
#pragma once
// A COLORREF as the toolkit's colour.

#include <QColor>

#include "platform/core/Types.h"

namespace vemora {

inline QColor ToQColor(COLORREF c) {
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                  static_cast<int>(GetBValue(c)));
}

}  // namespace vemora
