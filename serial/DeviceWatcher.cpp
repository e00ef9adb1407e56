// SPDX-License-Identifier: MIT
#include "serial/DeviceWatcher.h"

#include <libudev.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

// Where a device node or link appears: a new name, a rename onto it, or the permissions
// udev sets once the node exists; names that go, since a link's target may change with
// them; a watched folder that goes makes us aim again.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE |
                                        IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr int kMostLinks = 8;

// The folder that holds path, or its nearest ancestor that exists (a by-id folder goes
// with the last device in it and comes back with the next).
fs::path ExistingFolder(const fs::path& path) {
    fs::path folder = path.parent_path();
    std::error_code ec;
    while (!folder.empty() && !fs::is_directory(folder, ec)) {
        if (folder == folder.parent_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return folder.empty() ? fs::path("/") : folder;
}

bool AddToEpoll(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

void CDeviceWatcher::SUdevDeleter::operator()(udev* u) const {
    udev_unref(u);
}

void CDeviceWatcher::SUdevDeleter::operator()(udev_monitor* m) const {
    udev_monitor_unref(m);
}

CDeviceWatcher::~CDeviceWatcher() = default;

bool CDeviceWatcher::IsPresent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool CDeviceWatcher::Watch(std::vector<std::string> paths, std::string* error) {
    Stop();
    m_paths = std::move(paths);
    m_epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    m_inotify.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_epoll.IsValid() || !m_inotify.IsValid() || !AddToEpoll(m_epoll.Get(), m_inotify.Get())) {
        const int why = errno;
        Stop();
        if (error != nullptr) {
            *error = "cannot watch for the device: " + SystemErrorText(why);
        }
        return false;
    }
    StartUdev();
    AimWatches();
    return true;
}

void CDeviceWatcher::StartUdev() {
    // Without a running udev the monitor would be a socket nobody ever writes to.
    if (::access("/run/udev/control", F_OK) != 0) {
        return;
    }
    m_udev.reset(udev_new());
    if (!m_udev) {
        return;
    }
    m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor.get()) < 0 ||
        !AddToEpoll(m_epoll.Get(), udev_monitor_get_fd(m_monitor.get()))) {
        m_monitor.reset();  // inotify alone still sees the node appear
        m_udev.reset();
    }
}

void CDeviceWatcher::Stop() {
    m_monitor.reset();
    m_udev.reset();
    m_watches.clear();
    m_inotify.Reset();
    m_epoll.Reset();
}

void CDeviceWatcher::AimWatches() {
    std::set<std::string> folders;
    for (const std::string& start : m_paths) {
        fs::path path(start);
        folders.insert(ExistingFolder(path).string());
        // Each link's target may be the name that comes back (/dev/pts/N reused).
        std::error_code ec;
        for (int i = 0; i < kMostLinks && fs::is_symlink(fs::symlink_status(path, ec)); ++i) {
            fs::path target = fs::read_symlink(path, ec);
            if (ec) {
                break;
            }
            path = target.is_absolute() ? target : path.parent_path() / target;
            folders.insert(ExistingFolder(path).string());
        }
    }
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (folders.count(it->first) == 0) {
            ::inotify_rm_watch(m_inotify.Get(), it->second);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& folder : folders) {
        if (m_watches.count(folder) == 0) {
            const int wd = ::inotify_add_watch(m_inotify.Get(), folder.c_str(), kFolderEvents);
            if (wd >= 0) {
                m_watches.emplace(folder, wd);
            }
        }
    }
}

void CDeviceWatcher::DrainInotify() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const SysResult got = SysRead(m_inotify.Get(), buffer.data(), buffer.size());
        if (got.count <= 0) {
            return;
        }
        // A folder that went (or was moved) ends its watch: aim anew at whatever is there.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got.count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
                    if (it->second == event->wd) {
                        if ((event->mask & IN_IGNORED) == 0) {
                            ::inotify_rm_watch(m_inotify.Get(), event->wd);
                        }
                        m_watches.erase(it);
                        break;
                    }
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void CDeviceWatcher::DrainUdev() {
    if (!m_monitor) {
        return;
    }
    // The monitor's socket is non-blocking: this ends when nothing more is queued.
    while (udev_device* device = udev_monitor_receive_device(m_monitor.get())) {
        udev_device_unref(device);
    }
}

bool CDeviceWatcher::Check() {
    if (!IsWatching()) {
        return false;
    }
    DrainInotify();
    DrainUdev();
    AimWatches();
    for (const std::string& path : m_paths) {
        if (IsPresent(path)) {
            return true;
        }
    }
    return false;
}

}  // namespace vemora
