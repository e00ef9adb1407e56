// SPDX-License-Identifier: MIT
#pragma once
// Publishes readings and events to an MQTT broker (libmosquitto) as they happen:
//   <prefix>/<bed>/COMn/reading   each reading (our JSON or a FHIR Observation), QoS 1
//   <prefix>/<bed>/COMn/event     port and test events, and the count of dropped messages
//   <prefix>/<bed>/COMn/status    retained: {"state":"online","bed":...} while connected,
//                                 "offline" (plain text) when we go and as the last will
// Three parts: the caller-side queue (CPublishQueue: OnReading and OnEvent only copy the
// facts and the time into it, so the caller never waits for the network), the link
// (CMqttLink: the connection on a thread of its own, with back-off), and this class,
// which says what goes where and formats it on the link's thread. Readings go under the
// port of the last port event.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measure/Reading.h"
#include "measure/ReadingClock.h"
#include "publish/MqttLink.h"
#include "publish/MqttTopic.h"
#include "publish/MqttUrl.h"
#include "publish/PublishQueue.h"

namespace vemora {

class IMqttOps;
class ITraceSink;

class CMqttPublisher final : public IMonitorSink, private IMqttLinkUser {
public:
    enum class EFormat { Json, Fhir };

    struct SOptions {
        CMqttUrl url;
        std::string caFile;  // mqtts: a private CA; empty: the system's store
        EFormat format = EFormat::Json;
        std::size_t queueLimit = 10000;
        std::string
            hostName;  // the bed: the topic level after the prefix; empty: this machine's name
        // --stale-after, stated in the retained status; 0: not given.
        unsigned staleAfterMs = 0;
        ITraceSink* trace = nullptr;
        // Told on the link's thread when the broker cannot be reached, refuses us or fails
        // TLS, once per change of what is wrong, and once when publishing works again.
        std::function<void(const std::string&)> report;
        IMqttOps* ops = nullptr;  // the library calls; nullptr: the library itself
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

    // "<prefix>/<bed>/COMn"
    std::string TopicBase(unsigned port) const;
    const std::string& Bed() const { return m_host; }
    // The retained status while connected, for the ward page:
    // {"state":"online","bed":BED,"stale_after_s":N}, the last only with --stale-after.
    std::string OnlineStatus() const;

    // The topic level of the bed: name (this machine's name when empty) with what a topic
    // level may not hold ('/', '+', '#', control characters, invalid UTF-8) made '_'.
    static std::string BedName(std::string_view name);
    // Why the library would refuse the topics under prefix and bed; empty when it would not.
    static std::string TopicError(std::string_view prefix, std::string_view bed);
    bool IsConnected() const { return m_queue.IsConnected(); }
    // Messages dropped so far because the queue was full.
    std::uint64_t DroppedTotal() const { return m_queue.DroppedTotal(); }
    // Waits until the broker has acknowledged everything queued so far.
    bool WaitDelivered(std::chrono::milliseconds timeout) { return m_queue.WaitDelivered(timeout); }

private:
    using TimePoint = std::chrono::system_clock::time_point;

    void Feed(bool stopping) override;
    std::string Topic(unsigned port, EMqttTopic leaf) const;
    std::string Payload(const SPublishMessage& message) const;
    // The time a message goes out with: the one it carries, or ours when it has none.
    TimePoint Stamp(TimePoint carried, const SReading* reading);

    SOptions m_options;
    std::string m_host;
    std::string m_run;  // this run's name in the messages: its start, UTC, and our PID
    std::string m_error;
    CReadingClock m_clock;  // the callers' thread only
    CPublishQueue m_queue;
    std::vector<SPublishMessage> m_batch;  // the link's thread only
    std::unique_ptr<CMqttLink> m_link;     // last: its thread uses the rest
};

}  // namespace vemora
