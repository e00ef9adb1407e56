// SPDX-License-Identifier: MIT
#pragma once
// The publisher's link to the broker: a thread of its own that owns the libmosquitto
// client, connects once a message names a port, sets the port's last will, says the
// port's status, reconnects with back-off, and polls the client's socket and the queue's
// eventfd. Whenever the broker can take more it asks its user (the publisher) to feed it.
// Problems are told once per change through the report callback.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "publish/MqttOps.h"
#include "publish/MqttUrl.h"

struct mosquitto;

namespace vemora {

class CPublishQueue;
class ITraceSink;

// The publisher proper, as the link sees it.
class IMqttLinkUser {
public:
    // On the link's thread while the broker can take more: publish what is queued.
    virtual void Feed(bool stopping) = 0;

protected:
    ~IMqttLinkUser() = default;
};

class CMqttLink {
public:
    struct SOptions {
        CMqttUrl url;
        std::string caFile;  // mqtts: a private CA; empty: the system's store
        ITraceSink* trace = nullptr;
        std::function<void(const std::string&)> report;
        std::function<std::string(unsigned port)> statusTopic;
        std::string online;       // the status while connected, retained; the will says "offline"
        IMqttOps* ops = nullptr;  // nullptr: the library itself
    };

    CMqttLink(SOptions options, CPublishQueue& queue, IMqttLinkUser& user);
    ~CMqttLink();
    CMqttLink(const CMqttLink&) = delete;
    CMqttLink& operator=(const CMqttLink&) = delete;

    const std::string& Error() const { return m_error; }
    // Starts the thread (once, when Error() is empty).
    void Start();
    // Gives the queue 2 s, says "offline", disconnects and ends the thread.
    void Stop();

    // For the user, on the link's thread.
    // Sent: the library has it (and sends it again after a reconnection); Refused: never
    // will be, so it is dropped; Down: the link failed, the message not taken.
    enum class EPublish { Sent, Refused, Down };
    EPublish Publish(const std::string& topic, const std::string& payload, bool retain, int* mid);
    // How many more messages the broker may have unacknowledged now; 0 unless connected.
    int Room() const;
    int InFlight() const { return m_inFlight; }
    unsigned Port() const { return m_linkPort; }
    // The queue's next message is for another port: says "offline" on this one, and
    // reconnects with the new port's will once that is acknowledged.
    void Leave();

private:
    enum class EState { Down, Connecting, Up, Leaving, Closing };
    using Clock = std::chrono::steady_clock;

    void Run();
    void StartConnect(unsigned port);
    void Feed(bool stopping);
    void LinkDown(const char* why, int rc);
    void Report(const std::string& problem);
    void TellQueue();

    static void OnConnectThunk(mosquitto*, void* self, int rc);
    static void OnDisconnectThunk(mosquitto*, void* self, int rc);
    static void OnPublishThunk(mosquitto*, void* self, int mid);

    SOptions m_options;
    CPublishQueue& m_queue;
    IMqttLinkUser& m_user;
    CMosquittoOps m_libraryOps;
    IMqttOps* m_ops = &m_libraryOps;
    std::string m_error;
    struct SMosquittoDestroy {
        void operator()(mosquitto* client) const;
    };
    std::unique_ptr<mosquitto, SMosquittoDestroy> m_mosq;  // reset before the library's cleanup

    // The thread's own.
    EState m_state = EState::Down;
    bool m_bAddressSet = false;
    unsigned m_linkPort = 0;  // the port the will and status are for
    int m_inFlight = 0;
    int m_leaveMid = -1;
    bool m_bSayOnline = false;
    Clock::time_point m_nextAttempt{};
    std::chrono::seconds m_backoff{1};
    std::string m_refusal;   // the broker's answer to our last connect, when it said no
    std::string m_reported;  // the problem told last; empty while all is well

    std::thread m_thread;
};

}  // namespace vemora
