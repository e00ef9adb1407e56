// SPDX-License-Identifier: MIT
#include "app/DisplayCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vemora {

namespace {

// Closes both failure messages of ChoosePlatform, so the user learns of a way to run without a
// window.
constexpr std::string_view kHeadlessHint =
    "To monitor without a window, run: vemora --headless [--record FILE]";

// Expects a lower-case name, as PlatformNames delivers it.
bool NeedsX(std::string_view name) {
    return name == "xcb";
}

// Matches by prefix, so variants such as "wayland-egl" count as Wayland too.
bool NeedsWayland(std::string_view name) {
    return name.starts_with("wayland");
}

// "xcb:option=value;wayland" -> {"xcb", "wayland"}: the names without their options.
std::vector<std::string> PlatformNames(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::string_view item = list.substr(0, list.find(';'));
        // Drops the item and its ';'. For "xcb:a=b;wayland" the first item has 7 characters, so 8
        // go and "wayland" is left. The last item has no ';' after it, and min() keeps the cut
        // within the 7 characters that remain.
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        std::string name(item.substr(0, item.find(':')));
        // Lower case here and in InstalledPlatforms lets the two lists be compared directly. The
        // unsigned char parameter matters because tolower is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Stray separators, as in "xcb;;", give empty items, which are skipped.
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// Returns the value of the last occurrence, or an empty string when the option is absent. The
// bound i + 1 < size() keeps the read of the next entry inside the vector, also for an empty one.
std::string OptionValue(const std::vector<std::string>& toolkitArgs, std::string_view option) {
    std::string value;
    for (std::size_t i = 0; i + 1 < toolkitArgs.size(); ++i) {
        if (toolkitArgs[i] == option) {
            value = toolkitArgs[i + 1];
        }
    }
    return value;
}

// The Debian package that brings a platform plugin.
std::string PackageOf(std::string_view name) {
    if (NeedsWayland(name)) {
        return "qt6-wayland";
    }
    // The caller asks just for X and Wayland names, so what arrives here is "xcb".
    return "libqt6gui6";
}

}  // namespace

// Builds the list of platforms to try, then walks it to the first that has both its plugin and its
// display. A platform that fails leaves a reason, and the reasons become the message if none can
// start.
SPlatformChoice ChoosePlatform(const std::vector<std::string>& toolkitArgs,
                               const EnvironmentLookup& environment,
                               const std::vector<std::string>& installed) {
    const auto set = [&](const char* name) {
        const char* value = environment(name);
        return value != nullptr && *value != '\0';
    };
    const auto get = [&](const char* name) {
        const char* value = environment(name);
        return std::string(value == nullptr ? "" : value);
    };
    // X can be reached through DISPLAY or through the -display option, so either is enough.
    const bool xDisplay = set("DISPLAY") || !OptionValue(toolkitArgs, "-display").empty();
    const bool waylandDisplay = set("WAYLAND_DISPLAY");
    const auto isInstalled = [&](const std::string& name) {
        return std::find(installed.begin(), installed.end(), name) != installed.end();
    };

    // The -platform option goes before QT_QPA_PLATFORM, which is read when the option is absent or
    // empty.
    std::string requested = OptionValue(toolkitArgs, "-platform");
    if (requested.empty()) {
        requested = get("QT_QPA_PLATFORM");
    }
    std::vector<std::string> candidates = PlatformNames(requested);
    // Judged by the parsed names and not by the raw text, so a value of just ";" counts as naming
    // nothing.
    const bool named = !candidates.empty();
    if (!named) {
        // The toolkit's own order when nothing is named: Wayland in a Wayland session, then X.
        if (waylandDisplay || get("XDG_SESSION_TYPE") == "wayland") {
            candidates.emplace_back("wayland");
        }
        candidates.emplace_back("xcb");
    }

    std::vector<std::string> reasons;
    std::vector<std::string> packages;
    bool pluginMissing = false;
    for (const std::string& name : candidates) {
        if (!isInstalled(name)) {
            pluginMissing = true;
            if (NeedsX(name) || NeedsWayland(name)) {
                const std::string package = PackageOf(name);
                reasons.push_back("the toolkit's platform plugin \"" + name +
                                  "\" is not installed (Debian package " + package + ")");
                // Two missing Wayland variants share one package, which should appear once in the
                // install command.
                if (std::find(packages.begin(), packages.end(), package) == packages.end()) {
                    packages.push_back(package);
                }
            } else {
                reasons.push_back("the toolkit has no platform plugin named \"" + name + "\"");
            }
        } else if (NeedsX(name) && !xDisplay) {
            reasons.push_back("\"" + name + "\" needs an X display (DISPLAY is not set)");
        } else if (NeedsWayland(name) && !waylandDisplay) {
            reasons.push_back("\"" + name +
                              "\" needs a Wayland display (WAYLAND_DISPLAY is not set)");
        } else if (named || name == candidates.front()) {
            return {};  // the toolkit starts it without a word, in the order given
        } else {
            // Reached when nothing was named and the first candidate failed. In a Wayland session
            // without the Wayland plugin, but with DISPLAY set and "xcb" installed, the choice is
            // "xcb".
            return {{}, name};
        }
    }

    // The short message fits when the lack of a display is the whole problem. If a plugin is
    // missing as well, the detailed reasons below are needed to name its package.
    if (!pluginMissing && !xDisplay && !waylandDisplay) {
        return {
            "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window "
            "cannot open.\n" +
                std::string(kHeadlessHint),
            {}};
    }
    std::string message = "the window cannot open: ";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        message += (i == 0 ? "" : "; ") + reasons[i];
    }
    message += ".\n";
    if (!packages.empty()) {
        message += "Install the toolkit's plugin: apt-get install";
        for (const std::string& package : packages) {
            message += " " + package;
        }
        message += "\n";
    }
    return {message + std::string(kHeadlessHint), {}};
}

std::vector<std::string> InstalledPlatforms(const std::vector<std::string>& toolkitArgs,
                                            const EnvironmentLookup& environment) {
    std::vector<QString> folders;
    for (const std::string& direct :
         {OptionValue(toolkitArgs, "-platformpluginpath"),
          std::string(environment("QT_QPA_PLATFORM_PLUGIN_PATH") != nullptr
                          ? environment("QT_QPA_PLATFORM_PLUGIN_PATH")
                          : "")}) {
        // These two name the plugin folder itself and are searched as given, while the library
        // paths below get "/platforms" added.
        if (!direct.empty()) {
            folders.push_back(QString::fromLocal8Bit(direct));
        }
    }
    std::vector<QString> libraryPaths;
    if (const char* paths = environment("QT_PLUGIN_PATH")) {
        for (const QString& path :
             QString::fromLocal8Bit(paths).split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
            libraryPaths.push_back(path);
        }
    }
    libraryPaths.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    std::error_code error;
    // With the error_code argument a failed read does not throw; the program's own folder is then
    // left out of the search.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        libraryPaths.push_back(QString::fromStdString(exe.parent_path().string()));
    }
    for (const QString& path : libraryPaths) {
        folders.push_back(path + QStringLiteral("/platforms"));
    }

    std::vector<std::string> keys;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            // The metadata is read from the file as it lies; the library is not loaded.
            const QJsonObject metaData = QPluginLoader(dir.filePath(file)).metaData();
            // A file that is not a plugin, or is one of another kind, lacks this interface name
            // and is passed over.
            if (!metaData.value(QStringLiteral("IID"))
                     .toString()
                     .contains(QStringLiteral("QPlatformIntegrationFactoryInterface"))) {
                continue;
            }
            const QJsonArray names = metaData.value(QStringLiteral("MetaData"))
                                         .toObject()
                                         .value(QStringLiteral("Keys"))
                                         .toArray();
            for (const auto& name : names) {
                keys.push_back(name.toString().toLower().toStdString());
            }
        }
    }
    // Sorting comes first because unique() removes just neighbouring duplicates, which arise when
    // one plugin is found through several folders.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace vemora
