// SPDX-License-Identifier: MIT
#include "tests/publish/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/UniqueFd.h"

extern char** environ;

namespace vemora::test {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Run as root the broker would change to the user mosquitto, who may not write our folder.
std::string CurrentUser() {
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr ? user->pw_name : "root";
}

}  // namespace

int FreeLocalPort() {
    CUniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    if (::bind(sock.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return 0;
    }
    socklen_t length = sizeof address;
    ::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool WaitForListener(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        CUniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Loopback(port);
        if (::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string CMosquittoBroker::Program() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto",
                             "/usr/local/sbin/mosquitto", "/usr/local/bin/mosquitto"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

CMosquittoBroker::CMosquittoBroker(const std::string& extraConfig) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vemora-broker-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    m_folder = pattern;
    m_port = FreeLocalPort();
    std::ofstream config(m_folder + "/mosquitto.conf");
    config << "listener " << m_port << " 127.0.0.1\n"
           << "allow_anonymous true\n"
           << "user " << CurrentUser() << "\n"
           << "persistence_location " << m_folder << "/\n"
           << "log_dest file " << m_folder << "/mosquitto.log\n"
           << "log_type error\nlog_type warning\nlog_type notice\n"
           << extraConfig;
}

CMosquittoBroker::~CMosquittoBroker() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool CMosquittoBroker::Start() {
    const std::string program = Program();
    if (program.empty() || m_folder.empty() || m_pid > 0) {
        return false;
    }
    const std::string configPath = m_folder + "/mosquitto.conf";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                            const_cast<char*>(configPath.c_str()), nullptr};
    // Its own remarks (such as running as root) go to its log, not the test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        return false;
    }
    return WaitForListener(m_port, std::chrono::seconds(10));
}

void CMosquittoBroker::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::string CMosquittoBroker::Log() const {
    std::ifstream log(m_folder + "/mosquitto.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

}  // namespace vemora::test
