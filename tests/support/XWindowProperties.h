// SPDX-License-Identifier: MIT
#pragma once
// What the X server says about a top-level window, read over a connection of our
// own: how the window is announced to the desktop. For the desktop tier; kept
// apart from the tests since Xlib's macros clash with Qt's and GoogleTest's names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemora::test {

// One picture of _NET_WM_ICON: its size, its centre pixel and all its pixels (ARGB,
// rows top down).
struct XIconPicture {
    int width = 0;
    int height = 0;
    std::uint32_t centre = 0;
    std::vector<std::uint32_t> pixels;
};

struct XWindowProperties {
    std::vector<std::string> windowTypes;       // _NET_WM_WINDOW_TYPE, atom names in order
    std::optional<unsigned long> transientFor;  // WM_TRANSIENT_FOR, when set
    std::vector<XIconPicture> icons;            // _NET_WM_ICON, in order
};

// Nothing when no X display can be opened.
std::optional<XWindowProperties> ReadXWindowProperties(unsigned long window);

}  // namespace vemora::test
