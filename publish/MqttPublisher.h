// SPDX-License-Identifier: MIT
#pragma once
// Publishes readings and events to an MQTT broker (libmosquitto) as they happen:
//   <prefix>/<host>/COMn/reading   each reading (our JSON or a FHIR Observation), QoS 1
//   <prefix>/<host>/COMn/event     port and test events, and the count of dropped messages
//   <prefix>/<host>/COMn/status    "online" / "offline", retained; the last will is "offline"
// OnReading and OnEvent only take the time and queue: the caller (the window or a
// headless monitor) never waits for the network, and formatting is our thread's work. A thread of
// our own owns the connection, reconnects with back-off, and sends the queue in order. The queue is
// bounded; when it is full the oldest message goes and is counted, and the count is published once
// the broker is back. Readings go under the port of the last port event.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "measure/Reading.h"
#include "measure/ReadingClock.h"
#include "platform/core/UniqueFd.h"
#include "publish/BoundedRing.h"
#include "publish/MqttUrl.h"

struct mosquitto;

namespace vemora {

class ITraceSink;

class CMqttPublisher final : public IMonitorSink {
public:
    enum class EFormat { Json, Fhir };

    struct SOptions {
        CMqttUrl url;
        std::string caFile;  // mqtts: a private CA; empty: the system's store
        EFormat format = EFormat::Json;
        std::size_t queueLimit = 10000;
        std::string
            hostName;  // the bed: the topic level after the prefix; empty: this machine's name
        ITraceSink* trace = nullptr;
        // Told on our thread when the broker cannot be reached, refuses us or fails TLS,
        // once per change of what is wrong, and once when publishing works again after that.
        std::function<void(const std::string&)> report;
    };

    explicit CMqttPublisher(SOptions options);
    // Sends what is queued while the broker takes it (2 s at most), says "offline" and
    // disconnects.
    ~CMqttPublisher();
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    // False when the client could not be set up (then Error() says why).
    bool IsOk() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    void OnReading(const SReading& reading) override;
    void OnEvent(const SMonitorEvent& event) override;

    // "<prefix>/<host>/COMn"
    std::string TopicBase(unsigned port) const;
    const std::string& Bed() const { return m_host; }

    // The topic level of the bed: name (this machine's name when empty) with what a topic
    // level may not hold ('/', '+', '#', control characters, invalid UTF-8) made '_'.
    static std::string BedName(std::string_view name);
    // Why the library would refuse the topics under prefix and bed; empty when it would not.
    static std::string TopicError(std::string_view prefix, std::string_view bed);
    bool IsConnected() const;
    // Messages dropped so far because the queue was full.
    std::uint64_t DroppedTotal() const;
    // Waits until the broker has acknowledged everything queued so far.
    bool WaitDelivered(std::chrono::milliseconds timeout);

private:
    // What the caller hands over: the facts and the time, formatted later by our thread.
    struct SMessage {
        std::chrono::system_clock::time_point time;
        std::uint64_t seq = 0;
        double value = 0.0;
        std::array<char, 12> valueText{};  // the decoder's text, kept without allocating
        std::uint8_t valueLength = 0;
        DWORD elapsedMs = 0;
        unsigned port = 0;
        bool reading = false;
        bool inTest = false;
        SReading::EKind kind = SReading::EKind::Temperature;
        SReading::EAlarm alarm = SReading::EAlarm::None;
        EMonitorEvent event = EMonitorEvent::PortOpened;
        std::unique_ptr<std::string> device;  // events only: readings allocate nothing
    };
    enum class EState { Down, Connecting, Up, Leaving, Closing };
    using Clock = std::chrono::steady_clock;

    void Enqueue(SMessage message);
    void Run();
    void StartConnect(unsigned port);
    void Feed(bool stopping);
    std::string Payload(const SMessage& message) const;
    std::uint64_t NextSeq();  // under m_mutex
    // Sent: the library has it (and sends it again after a reconnection); Refused: never
    // will be, so it is dropped; Down: the link failed, the message not taken.
    enum class EPublish { Sent, Refused, Down };
    EPublish Publish(const std::string& topic, const std::string& payload, bool retain, int* mid);
    void LinkDown(const char* why, int rc);
    void Report(const std::string& problem);
    void PublishShared();

    static void OnConnectThunk(mosquitto*, void* self, int rc);
    static void OnDisconnectThunk(mosquitto*, void* self, int rc);
    static void OnPublishThunk(mosquitto*, void* self, int mid);

    SOptions m_options;
    std::string m_host;
    std::string m_run;  // this run's name in the messages: its start, UTC, and our PID
    std::string m_error;
    struct SMosquittoDestroy {
        void operator()(mosquitto* client) const;
    };
    std::unique_ptr<mosquitto, SMosquittoDestroy> m_mosq;  // reset before the library's cleanup
    CUniqueFd m_wake;                                      // eventfd: something was queued, or stop
    CReadingClock m_clock;                                 // the callers' thread only

    // Shared with the callers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    CBoundedRing<SMessage> m_queue;
    std::uint64_t m_dropped = 0;  // not yet announced
    std::uint64_t m_droppedTotal = 0;
    std::uint64_t m_lastSeq = 0;  // of this run's messages, numbered as they are queued
    unsigned m_port = 1;          // of the last port event; COM1 is opened first
    bool m_bStop = false;
    bool m_bConnected = false;
    bool m_bDelivered = true;
    bool m_bWakePending = false;  // the eventfd is signalled and not yet read
    bool m_bWantWake = true;      // the thread would act on a new message now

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
