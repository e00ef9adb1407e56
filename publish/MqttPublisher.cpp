// SPDX-License-Identifier: MIT
#include "publish/MqttPublisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/core/PortRange.h"
#include "platform/core/Trace.h"
#include "publish/JsonWriter.h"
#include "publish/MessageFormat.h"

namespace vemora {

namespace {

constexpr std::size_t kTake = 8;  // messages taken from the queue under one lock

std::string ThisHostName() {
    // The buffer is zeroed and its last byte is kept from gethostname, because a name that is cut
    // short may come back without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// Built from the UTC start time and the process id: a start at 05:30:07 on 16 December 2026 with
// PID 4242 gives "20261216T053007Z-4242". The PID keeps two processes started within the same
// second apart, which matters because seq starts from 1 in each run.
std::string RunName() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ-%ld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(::getpid()));
    return text;
}

}  // namespace

CMqttPublisher::CMqttPublisher(SOptions options)
    : m_options(std::move(options)),
      m_host(BedName(m_options.hostName)),
      m_run(RunName()),
      m_queue(m_options.queueLimit) {
    if (m_error = TopicError(m_options.url.m_prefix, m_host); !m_error.empty()) {
        return;
    }
    if (m_error = m_queue.Error(); !m_error.empty()) {
        return;
    }
    CMqttLink::SOptions link;
    link.url = m_options.url;
    link.caFile = m_options.caFile;
    link.trace = m_options.trace;
    link.report = m_options.report;
    link.statusTopic = [this](unsigned port) { return Topic(port, EMqttTopic::Status); };
    link.online = OnlineStatus();
    link.ops = m_options.ops;
    IMqttLinkUser& user = *this;
    m_link = std::make_unique<CMqttLink>(std::move(link), m_queue, user);
    if (m_error = m_link->Error(); !m_error.empty()) {
        return;
    }
    Trace(m_options.trace, "MQTT: publishing to %s as %s\n", m_options.url.Display().c_str(),
          m_host.c_str());
    m_link->Start();
}

CMqttPublisher::~CMqttPublisher() {
    if (m_link) {
        m_link->Stop();  // before anything its thread calls goes
    }
}

// Copies valid characters and turns each refused byte into '_', so "ward/3" becomes "ward_3" while
// a well-formed "é" stays whole. The result is not empty: an empty name is replaced by this
// machine's, and each input byte is either copied or substituted.
std::string CMqttPublisher::BedName(std::string_view name) {
    const std::string given = name.empty() ? ThisHostName() : std::string(name);
    std::string bed;
    for (std::size_t i = 0; i < given.size();) {
        // One character at a time: its UTF-8 length from the lead byte, then the library's
        // own check (which also refuses control characters).
        const auto lead = static_cast<unsigned char>(given[i]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 1;
        // A sequence cut off by the end of the name must not be read past it. The shortened piece
        // then fails the check and its bytes are replaced one by one: a three-byte character with
        // its last byte missing becomes "__".
        length = std::min(length, given.size() - i);
        const bool ok =
            mosquitto_validate_utf8(given.data() + i, static_cast<int>(length)) ==
                MOSQ_ERR_SUCCESS &&
            (length > 1 || std::string_view("/+#").find(given[i]) == std::string_view::npos);
        if (ok) {
            bed.append(given, i, length);
            i += length;
        } else {
            bed += '_';
            // Moves on by one byte, not by the length the lead byte promised, so a valid character
            // right after a broken lead byte is kept.
            ++i;
        }
    }
    return bed;
}

std::string CMqttPublisher::TopicError(std::string_view prefix, std::string_view bed) {
    // The longest topic we publish on.
    const std::string topic = MqttTopic(prefix, bed, kLastPort, EMqttTopic::Reading);
    int rc = mosquitto_validate_utf8(
        topic.data(), static_cast<int>(std::min<std::size_t>(topic.size(), INT_MAX)));
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_pub_topic_check2(topic.data(), topic.size());
    }
    if (rc == MOSQ_ERR_SUCCESS && bed.empty()) {
        rc = MOSQ_ERR_INVAL;
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        return {};
    }
    std::string shown =
        topic.size() > 80 ? topic.substr(0, 60) + "...(" + std::to_string(topic.size()) + " bytes)"
                          : topic;
    return "the MQTT library refuses topics such as \"" + shown + "\": " + mosquitto_strerror(rc) +
           (topic.size() > 65535 ? " (a topic is at most 65535 bytes)" : "");
}

std::string CMqttPublisher::Topic(unsigned port, EMqttTopic leaf) const {
    return MqttTopic(m_options.url.m_prefix, m_host, port, leaf);
}

std::string CMqttPublisher::TopicBase(unsigned port) const {
    return Topic(port, EMqttTopic::Port);
}

std::string CMqttPublisher::OnlineStatus() const {
    CJsonWriter json;
    json.BeginObject().Key("state").String("online").Key("bed").String(m_host);
    if (m_options.staleAfterMs != 0) {
        json.Key("stale_after_s").Number(m_options.staleAfterMs / 1000.0);
    }
    return json.EndObject().Text();
}

CMqttPublisher::TimePoint CMqttPublisher::Stamp(TimePoint carried, const SReading* reading) {
    if (carried != TimePoint{}) {
        return carried;
    }
    return reading != nullptr ? m_clock.When(*reading) : std::chrono::system_clock::now();
}

void CMqttPublisher::OnReading(const SReading& reading) {
    if (!IsOk()) {
        return;
    }
    SPublishMessage message;
    message.time = Stamp(reading.time, &reading);
    message.port = m_queue.CallerPort();
    message.reading = true;
    message.value = reading.value;
    if (reading.valueText.size() <= message.valueText.size()) {
        std::copy(reading.valueText.begin(), reading.valueText.end(), message.valueText.begin());
        message.valueLength = static_cast<std::uint8_t>(reading.valueText.size());
    }
    message.elapsedMs = reading.elapsedMs;
    message.inTest = reading.inTest;
    message.kind = reading.kind;
    message.alarm = reading.alarm;
    m_queue.Push(std::move(message));
}

void CMqttPublisher::OnEvent(const SMonitorEvent& event) {
    if (!IsOk()) {
        return;
    }
    SPublishMessage message;
    message.time = Stamp(event.time, nullptr);
    message.port = event.port;
    message.event = event.event;
    message.inTest = event.inTest;
    message.elapsedMs = event.elapsedMs;
    message.device = std::make_unique<std::string>(event.device);
    if (event.event == EMonitorEvent::TestStarted) {
        m_clock.Restart();
    }
    if (event.event == EMonitorEvent::PortOpened || event.event == EMonitorEvent::PortReconnected) {
        m_queue.SetPort(event.port);
    }
    m_queue.Push(std::move(message));
}

std::string CMqttPublisher::Payload(const SPublishMessage& message) const {
    const CMessageFormat::SStamp stamp{message.time, message.seq, m_run};
    if (!message.reading) {
        SMonitorEvent event;
        event.event = message.event;
        event.port = message.port;
        event.device = message.device ? std::string_view(*message.device) : std::string_view();
        event.inTest = message.inTest;
        event.elapsedMs = message.elapsedMs;
        return CMessageFormat::EventJson(event, stamp);
    }
    SReading reading;
    reading.kind = message.kind;
    reading.value = message.value;
    reading.valueText = std::string_view(message.valueText.data(), message.valueLength);
    reading.alarm = message.alarm;
    reading.inTest = message.inTest;
    reading.elapsedMs = message.elapsedMs;
    return m_options.format == EFormat::Fhir
               ? CMessageFormat::FhirObservation(reading, stamp, m_host, message.port)
               : CMessageFormat::ReadingJson(reading, stamp);
}

void CMqttPublisher::Feed(bool stopping) {
    CMqttLink& link = *m_link;
    while (link.Room() > 0) {
        const unsigned port = link.Port();
        std::uint64_t dropped = 0;
        std::uint64_t droppedSeq = 0;
        m_batch.clear();
        const auto room = static_cast<std::size_t>(link.Room());
        int mid = 0;
        switch (m_queue.Take(port, std::min(kTake, room), m_batch, dropped, droppedSeq)) {
            case CPublishQueue::ETake::Nothing:
                return;
            case CPublishQueue::ETake::OtherPort:
                if (link.InFlight() == 0 && !stopping) {
                    link.Leave();
                }
                return;  // the old port's messages are acknowledged first
            case CPublishQueue::ETake::Dropped: {
                const std::string notice = CMessageFormat::DroppedJson(
                    dropped, {std::chrono::system_clock::now(), droppedSeq, m_run});
                if (link.Publish(Topic(port, EMqttTopic::Event), notice, false, &mid) ==
                    CMqttLink::EPublish::Down) {
                    return;  // the library has the notice
                }
                Trace(m_options.trace, "MQTT: %llu messages dropped while the queue was full\n",
                      static_cast<unsigned long long>(dropped));
                continue;
            }
            case CPublishQueue::ETake::Messages:
                break;
        }
        const std::string readings = Topic(port, EMqttTopic::Reading);
        const std::string events = Topic(port, EMqttTopic::Event);
        for (std::size_t i = 0; i < m_batch.size(); ++i) {
            const SPublishMessage& message = m_batch[i];
            switch (
                link.Publish(message.reading ? readings : events, Payload(message), false, &mid)) {
                case CMqttLink::EPublish::Sent:
                    break;
                case CMqttLink::EPublish::Refused:
                    m_queue.CountDropped();
                    break;
                case CMqttLink::EPublish::Down:
                    // The library took this one and sends it after the reconnection; the
                    // rest go back to the front, in their order, for the next connection.
                    m_queue.PutBack(m_batch, i + 1);
                    return;
            }
        }
    }
}

}  // namespace vemora
