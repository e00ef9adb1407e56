// SPDX-License-Identifier: MIT
#pragma once
// The UUCP lock-file convention that other serial programs keep: a file
// LCK..<device> in the lock folder holds the PID of the program using the
// device, as ten ASCII characters and a newline.

#include <sys/types.h>

#include <string>

namespace vemora {

class CUucpLock {
public:
    CUucpLock() = default;
    ~CUucpLock() { Release(); }
    CUucpLock(const CUucpLock&) = delete;
    CUucpLock& operator=(const CUucpLock&) = delete;

    // "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the path below
    // /dev (of an already resolved path) with each '/' made '_'.
    static std::string FileName(const std::string& resolvedPath);

    enum class Outcome { Taken, HeldByOther, NoLockFile };
    // Takes the lock for the device (a symlink is resolved first). HeldByOther:
    // a live process other than ours holds it (its PID in holder, 0 if unknown).
    // A stale file (dead PID, unreadable content) is replaced by ours in one step
    // (written under a temporary name, then linked or renamed). NoLockFile: the
    // folder cannot take our file (why: the errno) or the file is our own
    // process's; the caller goes on without one.
    Outcome Acquire(const std::string& directory, const std::string& devicePath, pid_t* holder,
                    int* why);
    // Removes our lock file, if we hold one.
    void Release();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;  // our lock file while we hold it
};

}  // namespace vemora
