// SPDX-License-Identifier: MIT
#pragma once
// Figures from /proc/<pid>/status that the benchmarks print (resident memory,
// context switches).
#include <sys/types.h>

#include <fstream>
#include <string>

namespace vemora::bench {

// The number after KEY (such as "VmRSS:") in the status of PID (0: this process); -1: none.
inline long ProcStatusField(const char* key, pid_t pid = 0) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

}  // namespace vemora::bench
