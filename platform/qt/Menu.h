// SPDX-License-Identifier: MIT
#pragma once
// The window menu's entries that a dialog appends (separators and commands);
// the platform's own entries (restore, move, ... close) come first.

#include <QString>
#include <vector>

#include "platform/core/Types.h"

namespace vemora {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        QString text;
    };

    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const QString& text = {}) {
        m_items.push_back({nFlags, nIDNewItem, text});
        return TRUE;
    }
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

}  // namespace vemora
