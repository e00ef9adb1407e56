// SPDX-License-Identifier: MIT
#include "app/DisplayCheck.h"

#include <string_view>

namespace vemora {

std::string NoDisplayMessage(const std::vector<std::string>& toolkitArgs,
                             const std::function<const char*(const char*)>& environment) {
    const auto set = [&](const char* name) {
        const char* value = environment(name);
        return value != nullptr && *value != '\0';
    };
    std::string platform;
    if (const char* value = environment("QT_QPA_PLATFORM")) {
        platform = value;
    }
    for (std::size_t i = 0; i + 1 < toolkitArgs.size(); ++i) {
        if (toolkitArgs[i] == "-platform") {
            platform = toolkitArgs[i + 1];
        }
        if (toolkitArgs[i] == "-display") {
            return {};  // the X display named on the command line
        }
    }
    // "xcb:option=value;wayland": the first choice, without its options.
    const std::string_view name =
        std::string_view(platform).substr(0, platform.find_first_of(":;"));
    const bool needsDisplay = name.empty() || name == "xcb" || name.starts_with("wayland");
    if (!needsDisplay || set("DISPLAY") || set("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window "
           "cannot open.\n"
           "To monitor without a window, run: vemora --headless [--record FILE]";
}

}  // namespace vemora
