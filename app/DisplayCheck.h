// SPDX-License-Identifier: MIT
#pragma once
// Whether the window can have a platform and a display, asked before the toolkit starts:
// without either the toolkit aborts the program with a core dump.

#include <functional>
#include <string>
#include <vector>

namespace vemora {

using EnvironmentLookup = std::function<const char*(const char*)>;

struct SPlatformChoice {
    std::string message;   // not empty: the window cannot start, and why
    std::string platform;  // not empty: give the toolkit "-platform <platform>" (a quiet choice)
};

// toolkitArgs: the toolkit's own options (-platform, -display, -platformpluginpath);
// environment: getenv's answer, null when unset; installed: the keys of the platform
// plugins the toolkit would find (InstalledPlatforms). On a start that names no platform,
// the toolkit tries Wayland first when WAYLAND_DISPLAY is set and warns for a missing
// plugin; the choice then names the first platform that can start, so nothing is printed.
SPlatformChoice ChoosePlatform(const std::vector<std::string>& toolkitArgs,
                               const EnvironmentLookup& environment,
                               const std::vector<std::string>& installed);

// The keys of the platform plugins in the folders the toolkit looks in: its own plugin
// folder, QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, -platformpluginpath and the
// program's folder. Read from the plugins' metadata; nothing is loaded.
std::vector<std::string> InstalledPlatforms(const std::vector<std::string>& toolkitArgs,
                                            const EnvironmentLookup& environment);

}  // namespace vemora
