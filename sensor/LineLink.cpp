// SPDX-License-Identifier: MIT
#include "sensor/LineLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/SysError.h"

namespace vemora {

bool CLineLink::Point(const std::string& path, const std::string& target, std::string* error) {
    // Only a link of ours is replaced, never a file that happens to have the name.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = "--link " + path + ": exists and is not a symbolic link";
        return false;
    }
    // The temporary name sits beside the link, so rename stays within one file system.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        *error = "--link " + path + ": " + SystemErrorText(errno);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "--link " + path + ": " + SystemErrorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void CLineLink::Remove(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
    }
}

}  // namespace vemora
