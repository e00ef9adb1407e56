// SPDX-License-Identifier: MIT
#pragma once
// A libmosquitto client that subscribes (QoS 1) to a topic filter and keeps every
// message it gets, for the publishing tests to look at. With a persistent session
// the broker keeps its messages across the subscriber's own reconnections.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vemora::test {

struct SReceived {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class CTestSubscriber {
public:
    // persistentId: non-empty for a session the broker keeps (clean session off).
    CTestSubscriber(int port, std::string filter, const std::string& persistentId = "",
                    const std::string& user = "", const std::string& password = "");
    ~CTestSubscriber();
    CTestSubscriber(const CTestSubscriber&) = delete;
    CTestSubscriber& operator=(const CTestSubscriber&) = delete;

    bool WaitSubscribed(std::chrono::milliseconds timeout);
    // Waits until done(messages) holds (the lock is held meanwhile).
    bool WaitFor(const std::function<bool(const std::vector<SReceived>&)>& done,
                 std::chrono::milliseconds timeout);
    std::vector<SReceived> Messages() const;

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    std::string m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SReceived> m_messages;
    bool m_bSubscribed = false;
};

}  // namespace vemora::test
