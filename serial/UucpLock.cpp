// SPDX-License-Identifier: MIT
#include "serial/UucpLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/core/SysCall.h"
#include "platform/core/UniqueFd.h"

namespace vemora {

namespace {

// The PID a lock file names: ASCII (the convention: digits, leading spaces, a
// newline), or a binary int as very old programs wrote it; 0 when the content makes
// no sense. Four bytes of ASCII ("123\n") are ASCII, not a binary int.
pid_t ReadPid(const std::string& path, int* error) {
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.IsValid()) {
        *error = errno;
        return 0;
    }
    std::array<char, 64> text{};
    const SysResult got = SysRead(fd.Get(), text.data(), text.size() - 1);
    if (got.error != 0 || got.count <= 0) {
        return 0;
    }
    const char* first = text.data();
    const char* last = text.data() + got.count;
    const bool ascii = std::all_of(
        first, last, [](char c) { return c == ' ' || c == '\n' || (c >= '0' && c <= '9'); });
    if (!ascii) {
        if (got.count != sizeof(int)) {
            return 0;
        }
        int binary = 0;
        std::memcpy(&binary, text.data(), sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    while (first < last && *first == ' ') {
        ++first;
    }
    long pid = 0;
    const auto [ptr, ec] = std::from_chars(first, last, pid);
    if (ec != std::errc() || pid <= 0 || pid > INT_MAX || (ptr != last && *ptr != '\n')) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// Our lock under a temporary name beside the real one, so the real one appears whole
// and at once (link or rename). Empty when the folder takes no file (*why: errno).
std::string WriteOurs(const std::string& path, int* why) {
    std::string temporary = path + ".XXXXXX";
    CUniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.IsValid()) {
        *why = errno;
        return {};
    }
    std::array<char, 16> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(::getpid()));
    const SysResult written = SysWrite(fd.Get(), text.data(), static_cast<std::size_t>(length));
    if (written.count != length || ::fchmod(fd.Get(), 0644) != 0) {
        *why = written.error != 0 ? written.error : errno != 0 ? errno : ENOSPC;
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

bool IsAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A live PID that holds nothing: a zombie, or a process started after the file was
// written (the PID was taken again). Unreadable /proc: not stale.
bool IsStaleHolder(pid_t pid, const std::string& lockPath) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    struct stat file {};
    if (!std::getline(stat, line) || ::stat(lockPath.c_str(), &file) != 0) {
        return false;
    }
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    std::string skip;
    unsigned long long startTicks = 0;
    fields >> state;
    for (int i = 0; i < 18; ++i) {
        fields >> skip;  // ppid .. itrealvalue
    }
    if (!(fields >> startTicks)) {
        return false;
    }
    if (state == 'Z') {
        return true;
    }
    timespec now{};
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    const double started =
        static_cast<double>(now.tv_sec - sinceBoot.tv_sec) +
        static_cast<double>(now.tv_nsec - sinceBoot.tv_nsec) / 1e9 +
        static_cast<double>(startTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // A second's slack for the tick and the clocks' rounding.
    return started > static_cast<double>(file.st_mtim.tv_sec) + 1.0;
}

}  // namespace

std::string CUucpLock::FileName(const std::string& resolvedPath) {
    std::string below = resolvedPath;
    if (below.rfind("/dev/", 0) == 0) {
        below.erase(0, 5);
    } else if (!below.empty() && below.front() == '/') {
        below.erase(0, 1);
    }
    for (char& c : below) {
        c = c == '/' ? '_' : c;
    }
    return "LCK.." + below;
}

CUucpLock::Outcome CUucpLock::Acquire(const std::string& directory, const std::string& devicePath,
                                      pid_t* holder, int* why) {
    Release();
    *holder = 0;
    *why = 0;
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(devicePath.c_str(), nullptr), &std::free);
    const std::string path =
        directory + "/" + FileName(resolved != nullptr ? resolved.get() : devicePath);
    const std::string ours = WriteOurs(path, why);
    if (ours.empty()) {
        // A folder we may not write in still tells of a live holder.
        int readError = 0;
        const pid_t pid = ReadPid(path, &readError);
        if (pid > 0 && pid != ::getpid() && IsAlive(pid)) {
            *holder = pid;
            return Outcome::HeldByOther;
        }
        return Outcome::NoLockFile;
    }
    // Twice at most: a stale file is taken over once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // link() makes the name only where there is none: two openers cannot both win.
        if (::link(ours.c_str(), path.c_str()) == 0) {
            ::unlink(ours.c_str());
            m_path = path;
            return Outcome::Taken;
        }
        if (errno != EEXIST) {
            *why = errno;
            ::unlink(ours.c_str());
            return Outcome::NoLockFile;
        }
        int readError = 0;
        const pid_t pid = ReadPid(path, &readError);
        if (readError == ENOENT) {
            continue;  // its holder just removed it
        }
        if (readError != 0) {
            // A file we may not read: whoever made it is taken to hold the device.
            ::unlink(ours.c_str());
            return Outcome::HeldByOther;
        }
        if (pid == ::getpid()) {
            // Another engine of this process: the device's own lock decides.
            ::unlink(ours.c_str());
            return Outcome::NoLockFile;
        }
        if (pid > 0 && IsAlive(pid) && !IsStaleHolder(pid, path)) {
            *holder = pid;
            ::unlink(ours.c_str());
            return Outcome::HeldByOther;
        }
        // Stale: ours replaces it in one step, so nobody finds the name missing and
        // makes a lock of their own meanwhile. Another taker's rename after ours shows
        // in what the file then holds.
        if (::rename(ours.c_str(), path.c_str()) != 0) {
            *why = errno;
            ::unlink(ours.c_str());
            return Outcome::NoLockFile;
        }
        int againError = 0;
        const pid_t now = ReadPid(path, &againError);
        if (now == ::getpid()) {
            m_path = path;
            return Outcome::Taken;
        }
        *holder = now;
        return Outcome::HeldByOther;
    }
    ::unlink(ours.c_str());
    *why = EEXIST;
    return Outcome::NoLockFile;
}

void CUucpLock::Release() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

}  // namespace vemora
