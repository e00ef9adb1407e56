// SPDX-License-Identifier: MIT
#pragma once
#include <string>

namespace vemora {

// A symbolic link that names whichever line the model serves now, the way udev's
// /dev/serial/by-id names keep naming a device that was plugged in again.
class CLineLink {
public:
    // Points path at target in one step (a new link renamed over the old one), so a reader
    // never finds the path half made. On failure returns false and says why.
    static bool Point(const std::string& path, const std::string& target, std::string* error);
    // Removes the link, as when the line goes away; a missing link is no error.
    static void Remove(const std::string& path);
};

}  // namespace vemora
