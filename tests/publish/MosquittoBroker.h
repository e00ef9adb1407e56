// SPDX-License-Identifier: MIT
#pragma once
// A real Mosquitto broker for a test, on 127.0.0.1 at a free port, with its own
// configuration, folder and log; stopped and restarted at will, killed at the end.
// Where the mosquitto program is missing, Found() is false and the test skips.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace vemora::test {

class CMosquittoBroker {
public:
    // extraConfig: more configuration lines (persistence, a password file...).
    explicit CMosquittoBroker(const std::string& extraConfig = "");
    ~CMosquittoBroker();
    CMosquittoBroker(const CMosquittoBroker&) = delete;
    CMosquittoBroker& operator=(const CMosquittoBroker&) = delete;

    static std::string Program();  // empty when mosquitto is not installed
    bool Found() const { return !Program().empty(); }

    // Starts the broker and waits until it takes connections (10 s at most).
    bool Start();
    // SIGTERM and wait: a persistent broker writes its state first.
    void Stop();
    int Port() const { return m_port; }
    const std::string& Folder() const { return m_folder; }
    std::string Log() const;

private:
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A port on 127.0.0.1 that nothing listens on just now.
int FreeLocalPort();
// True once something takes a TCP connection on 127.0.0.1:port, within timeout.
bool WaitForListener(int port, std::chrono::milliseconds timeout);

}  // namespace vemora::test
