// SPDX-License-Identifier: MIT
#pragma once
// Tells when a serial device may have come back at one of a few paths, without polling:
// udev's monitor reports tty devices added (where udev runs), and inotify watches the
// folders that hold the paths and, for a symbolic link, its target (pseudo-terminals,
// containers, links re-pointed by a rename). Both wake one descriptor to watch.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/UniqueFd.h"

struct udev;
struct udev_monitor;

namespace vemora {

class CDeviceWatcher {
public:
    CDeviceWatcher() = default;
    ~CDeviceWatcher();
    CDeviceWatcher(const CDeviceWatcher&) = delete;
    CDeviceWatcher& operator=(const CDeviceWatcher&) = delete;

    // Starts watching for any of paths; false (and why) when nothing can be watched.
    bool Watch(std::vector<std::string> paths, std::string* error);
    void Stop();
    bool IsWatching() const { return m_epoll.IsValid(); }
    // Readable when something changed; -1 when not watching.
    int Fd() const { return m_epoll.Get(); }
    // Takes what is waiting (never blocks), follows moved links and new folders, and
    // says whether a device is at one of the paths now.
    bool Check();
    bool UsesUdev() const { return m_monitor != nullptr; }

    // A character device (a serial line) is at path, following links.
    static bool IsPresent(const std::string& path);

private:
    struct SUdevDeleter {
        void operator()(udev* u) const;
        void operator()(udev_monitor* m) const;
    };

    void StartUdev();
    void AimWatches();
    void DrainInotify();
    void DrainUdev();

    std::vector<std::string> m_paths;
    CUniqueFd m_epoll;
    CUniqueFd m_inotify;
    std::map<std::string, int> m_watches;  // folder -> watch; kept while still wanted, since
                                           // removing one queues an event of its own
    std::unique_ptr<udev, SUdevDeleter> m_udev;
    std::unique_ptr<udev_monitor, SUdevDeleter> m_monitor;
};

}  // namespace vemora
