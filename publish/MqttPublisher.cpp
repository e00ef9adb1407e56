// SPDX-License-Identifier: MIT
#include "publish/MqttPublisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/core/PortRange.h"
#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "platform/core/Trace.h"
#include "publish/MessageFormat.h"

namespace vemora {

namespace {

// Callers turn readings and events into numbered messages in a bounded queue under m_mutex, and
// one thread carries them to the broker through a poll loop over an eventfd and the library's
// socket. The library's callbacks run inside that thread's own library calls, so the connection
// state needs no lock; PublishShared copies what callers may see into guarded fields. The state
// goes from Down through Connecting to Up. From Up, Leaving drops the link to come back with
// another port's last will, and Closing says goodbye at the end. If setup fails the thread is not
// started, and later readings and events are ignored.
constexpr int kKeepAliveSeconds = 30;
constexpr int kNice = 10;
constexpr int kTake = 8;  // messages taken from the queue under one lock
// After a pass that sent something, new messages raise no wake-up for this long, so they go out
// together in the next pass.
constexpr std::chrono::milliseconds kGather{10};
constexpr int kWindow = 100;  // messages handed to the library and not yet acknowledged
constexpr std::chrono::seconds kMaxBackoff{30};
// Counted from the moment the thread sees the stop. This and kStopGoodbye add up: waiting for
// acknowledgements ends after 2 s, and waiting for the "offline" status to be acknowledged ends at
// 3 s.
constexpr std::chrono::seconds kStopFlush{2};
constexpr std::chrono::seconds kStopGoodbye{1};
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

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
    // Comes before any early return, because the destructor calls the matching cleanup even when
    // setup failed.
    mosquitto_lib_init();
    if (m_error = TopicError(m_options.url.m_prefix, m_host); !m_error.empty()) {
        return;
    }
    // Non-blocking, because Run reads it at the start of every pass, signalled or not.
    m_wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.IsValid()) {
        m_error = "cannot make an eventfd: " + SystemErrorText(errno);
        return;
    }
    // With no client id given, the library makes one up, which it allows only together with a
    // clean session (the true). The last argument comes back as self in the callbacks.
    m_mosq.reset(mosquitto_new(nullptr, true, this));
    if (m_mosq == nullptr) {
        m_error = "cannot make an MQTT client: " + SystemErrorText(errno);
        return;
    }
    const CMqttUrl& url = m_options.url;
    if (!url.m_user.empty()) {
        const int rc =
            mosquitto_username_pw_set(m_mosq.get(), url.m_user.c_str(),
                                      url.m_bHasPassword ? url.m_password.c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = std::string("bad MQTT user name: ") + mosquitto_strerror(rc);
            return;
        }
    }
    if (url.m_bTls) {
        // The library takes either a CA file or a directory of certificates, so a private CA
        // replaces the system's store here and is not added to it.
        const bool ownCa = !m_options.caFile.empty();
        const int rc =
            mosquitto_tls_set(m_mosq.get(), ownCa ? m_options.caFile.c_str() : nullptr,
                              ownCa ? nullptr : kSystemCaPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = "cannot use the CA certificates " +
                      (ownCa ? m_options.caFile : std::string(kSystemCaPath)) + ": " +
                      mosquitto_strerror(rc);
            return;
        }
    }
    mosquitto_connect_callback_set(m_mosq.get(), &CMqttPublisher::OnConnectThunk);
    mosquitto_disconnect_callback_set(m_mosq.get(), &CMqttPublisher::OnDisconnectThunk);
    mosquitto_publish_callback_set(m_mosq.get(), &CMqttPublisher::OnPublishThunk);
    Trace(m_options.trace, "MQTT: publishing to %s as %s\n", url.Display().c_str(), m_host.c_str());
    // Last, because Run uses the client, the eventfd and the callbacks from its first pass on,
    // without checking that they exist.
    m_thread = std::thread([this] { Run(); });
}

CMqttPublisher::~CMqttPublisher() {
    // There is no thread to join when the constructor returned early. Otherwise the flag is set
    // before the eventfd is written, so the pass that this write wakes finds m_bStop set. The join
    // lasts until Run has flushed or its deadlines have passed.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        const std::uint64_t one = 1;
        SysWrite(m_wake.Get(), &one, sizeof one);
        m_thread.join();
    }
    // The client has to go before the library's cleanup, so it is destroyed here and not left to
    // the member's own destructor, which would run later.
    m_mosq.reset();
    mosquitto_lib_cleanup();
}

void CMqttPublisher::SMosquittoDestroy::operator()(mosquitto* client) const {
    mosquitto_destroy(client);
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

// Tests one full-length topic in place of every topic: "/reading" is longer than "/status" and
// "/event", so a prefix and bed that pass with it also fit with the others.
std::string CMqttPublisher::TopicError(std::string_view prefix, std::string_view bed) {
    // The longest topic we publish on.
    const std::string topic = std::string(prefix) + "/" + std::string(bed) + "/COM" +
                              std::to_string(kLastPort) + "/reading";
    int rc = mosquitto_validate_utf8(
        topic.data(), static_cast<int>(std::min<std::size_t>(topic.size(), INT_MAX)));
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_pub_topic_check2(topic.data(), topic.size());
    }
    // An empty bed would give "prefix//COM1", which is a legal MQTT topic, so the library's checks
    // do not catch it.
    if (rc == MOSQ_ERR_SUCCESS && bed.empty()) {
        rc = MOSQ_ERR_INVAL;
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        return {};
    }
    // A long topic is shown by its first 60 bytes and its size, so one of 200 bytes ends in
    // "...(200 bytes)".
    std::string shown =
        topic.size() > 80 ? topic.substr(0, 60) + "...(" + std::to_string(topic.size()) + " bytes)"
                          : topic;
    return "the MQTT library refuses topics such as \"" + shown + "\": " + mosquitto_strerror(rc) +
           (topic.size() > 65535 ? " (a topic is at most 65535 bytes)" : "");
}

std::string CMqttPublisher::TopicBase(unsigned port) const {
    return m_options.url.m_prefix + "/" + m_host + "/COM" + std::to_string(port);
}

bool CMqttPublisher::IsConnected() const {
    std::lock_guard lock(m_mutex);
    // A copy of the thread's state as of its last PublishShared, so it can lag a little behind the
    // connection itself.
    return m_bConnected;
}

std::uint64_t CMqttPublisher::DroppedTotal() const {
    std::lock_guard lock(m_mutex);
    return m_droppedTotal;
}

bool CMqttPublisher::WaitDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // m_bDelivered speaks of what was handed to the library, not of what still waits here, so the
    // queue and the drop count not yet announced are tested as well. Returns false when the
    // timeout passes first.
    return m_changed.wait_for(lock, timeout,
                              [this] { return m_bDelivered && m_queue.Empty() && m_dropped == 0; });
}

// Copies the facts into a message without formatting or allocating. The time comes from m_clock,
// which OnEvent restarts when a test starts, so both must be called on the same thread.
void CMqttPublisher::OnReading(const SReading& reading) {
    if (!IsOk()) {
        return;
    }
    SMessage message;
    message.time = m_clock.When(reading);
    message.port = m_port;  // written by OnEvent on this same caller's thread
    message.reading = true;
    message.value = reading.value;
    // Text over 12 characters is left out whole, not cut, since a shortened number would be a
    // wrong one. valueLength then stays 0 and Payload passes an empty text along with the numeric
    // value.
    if (reading.valueText.size() <= message.valueText.size()) {
        std::copy(reading.valueText.begin(), reading.valueText.end(), message.valueText.begin());
        message.valueLength = static_cast<std::uint8_t>(reading.valueText.size());
    }
    message.elapsedMs = reading.elapsedMs;
    message.inTest = reading.inTest;
    message.kind = reading.kind;
    message.alarm = reading.alarm;
    Enqueue(std::move(message));
}

void CMqttPublisher::OnEvent(const SMonitorEvent& event) {
    if (!IsOk()) {
        return;
    }
    SMessage message;
    message.time = std::chrono::system_clock::now();
    message.port = event.port;
    message.event = event.event;
    message.inTest = event.inTest;
    message.elapsedMs = event.elapsedMs;
    // The name is copied into a string of the message's own, because the message is formatted
    // later on the other thread, when the caller's text may be gone.
    message.device = std::make_unique<std::string>(event.device);
    if (event.event == EMonitorEvent::TestStarted) {
        m_clock.Restart();
    }
    // Other events keep their own port in the message but leave m_port alone, so the readings that
    // follow stay under the port last opened or reconnected. The lock is for Run, which reads
    // m_port too.
    if (event.event == EMonitorEvent::PortOpened || event.event == EMonitorEvent::PortReconnected) {
        std::lock_guard lock(m_mutex);
        m_port = event.port;
    }
    Enqueue(std::move(message));
}

void CMqttPublisher::Enqueue(SMessage message) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Numbered under the same lock as the push, so the order in the queue is the order of the
        // numbers even if two callers meet.
        message.seq = NextSeq();
        // Readings go before events: a station that lost readings still knows which
        // test and port the rest belong to.
        if (!m_queue.PushBack(std::move(message), [](const SMessage& m) { return m.reading; })) {
            ++m_dropped;  // the oldest made room
            ++m_droppedTotal;
        }
        m_bDelivered = false;
        // The exchange happens only when the thread wants a wake-up, so a skipped signal does not
        // leave the pending flag set. In a burst the first message writes to the eventfd and the
        // rest find the flag set, until Run clears it.
        wake = m_bWantWake && !std::exchange(m_bWakePending, true);
    }
    // Written after the lock is released, so the woken thread does not run straight into a mutex
    // still held here.
    if (wake) {
        const std::uint64_t one = 1;
        SysWrite(m_wake.Get(), &one, sizeof one);  // non-blocking eventfd
    }
}

std::uint64_t CMqttPublisher::NextSeq() {
    return ++m_lastSeq;
}

// Rebuilds the reading or event from the stored copy, with views into the message, which therefore
// has to outlive the call. The format option applies to readings; events are our JSON in both
// formats.
std::string CMqttPublisher::Payload(const SMessage& message) const {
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

CMqttPublisher::EPublish CMqttPublisher::Publish(const std::string& topic,
                                                 const std::string& payload, bool retain,
                                                 int* mid) {
    const int rc = mosquitto_publish(m_mosq.get(), mid, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 1, retain);
    switch (rc) {
        case MOSQ_ERR_SUCCESS:
            // Counts messages awaiting acknowledgement; OnPublishThunk takes one off again. Feed
            // holds back at kWindow, and a port change or a clean stop waits for zero.
            ++m_inFlight;
            return EPublish::Sent;
        case MOSQ_ERR_INVAL:
        case MOSQ_ERR_PAYLOAD_SIZE:
        case MOSQ_ERR_MALFORMED_UTF8:
        case MOSQ_ERR_OVERSIZE_PACKET:
        case MOSQ_ERR_QOS_NOT_SUPPORTED:
        case MOSQ_ERR_NOT_SUPPORTED:
            // Checked before the library queues anything: sending it again cannot help.
            Trace(m_options.trace, "MQTT: the library refuses a message on %s: %s\n", topic.c_str(),
                  mosquitto_strerror(rc));
            return EPublish::Refused;
        default:
            // A QoS 1 message is in the library's queue before it is written, so a failed
            // write leaves it there, to go out after the reconnection: it is ours no more.
            ++m_inFlight;
            LinkDown("connection lost", rc);
            return EPublish::Down;
    }
}

// Sets the last will and then starts a connection that completes later in Run's loop. The order
// matters: the will travels in the connect packet, so one set afterwards would not hold for this
// connection. Both failure paths go through LinkDown and so through the back-off.
void CMqttPublisher::StartConnect(unsigned port) {
    const std::string status = TopicBase(port) + "/status";
    // An empty retained payload would make the broker clear the status instead of storing it. The
    // length sent leaves out the terminator: sizeof is 8, so 7 bytes go out.
    static_assert(sizeof kOffline > 1);
    if (const int will = mosquitto_will_set(m_mosq.get(), status.c_str(), sizeof kOffline - 1,
                                            kOffline, 1, true);
        will != MOSQ_ERR_SUCCESS) {
        // Set even on failure: Run takes a non-zero link port as leave to try again when the queue
        // is empty.
        m_linkPort = port;
        LinkDown("cannot set the last will", will);  // tried again after the back-off
        return;
    }
    const CMqttUrl& url = m_options.url;
    // The first time the address is set; later the library keeps its unacknowledged
    // messages and sends them again once connected.
    const int rc = m_bAddressSet ? mosquitto_reconnect_async(m_mosq.get())
                                 : mosquitto_connect_async(m_mosq.get(), url.m_host.c_str(),
                                                           url.m_port, kKeepAliveSeconds);
    // From here on a new message no longer wakes the thread while the link is down; the back-off
    // decides when to try.
    m_bAddressSet = true;
    m_linkPort = port;
    if (rc != MOSQ_ERR_SUCCESS) {
        LinkDown("cannot connect", rc);
        return;
    }
    m_state = EState::Connecting;
}

void CMqttPublisher::Report(const std::string& problem) {
    // The last text told is the memory: the same problem at every retry is told once. An empty
    // problem means all is well, so a first connection without trouble matches the empty start
    // value and says nothing.
    if (problem == m_reported) {
        return;
    }
    if (m_options.report && (!problem.empty() || !m_reported.empty())) {
        m_options.report(problem.empty()
                             ? "MQTT: publishing to " + m_options.url.Display() + " again"
                             : problem);
    }
    m_reported = problem;
}

// Sole path into Down. It decides by the state it found: a planned leave reconnects at once, a
// goodbye needs nothing more, and the rest is reported and delayed.
void CMqttPublisher::LinkDown(const char* why, int rc) {
    const EState was = m_state;
    // Set before anything else, so the callers that test for Down do not handle the same loss
    // twice.
    m_state = EState::Down;
    if (was == EState::Leaving) {
        m_nextAttempt = Clock::now();  // a port change: straight back with the new will
        return;
    }
    if (was == EState::Closing) {
        return;
    }
    const std::string detail =
        rc == MOSQ_ERR_ERRNO ? SystemErrorText(errno) : std::string(mosquitto_strerror(rc));
    Trace(m_options.trace, "MQTT: %s: %s; next try in %lld s\n", why, detail.c_str(),
          static_cast<long long>(m_backoff.count()));
    const std::string broker = m_options.url.Display();
    // The broker's own answer tells more than the library's error for the closed link, so it is
    // used first, and it is emptied so that it cannot colour a later failure.
    Report(!m_refusal.empty() ? "MQTT: the broker " + broker +
                                    " refused the connection: " + std::exchange(m_refusal, {})
           : was != EState::Up ? "MQTT: cannot connect to " + broker + ": " + detail
                               : "MQTT: lost the connection to " + broker + ": " + detail);
    m_nextAttempt = Clock::now() + m_backoff;
    // Used first and doubled after: the waits are 1, 2, 4, 8, 16 and then 30 s, since 32 is
    // capped. OnConnectThunk sets it back to 1.
    m_backoff = std::min(m_backoff * 2, kMaxBackoff);
}

void CMqttPublisher::OnConnectThunk(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<CMqttPublisher*>(self);
    if (rc != 0) {
        Trace(publisher->m_options.trace, "MQTT: the broker refused: %s\n",
              mosquitto_connack_string(rc));
        publisher->m_refusal = mosquitto_connack_string(rc);
        return;  // the library then reports the link down
    }
    Trace(publisher->m_options.trace, "MQTT: connected\n");
    publisher->m_state = EState::Up;
    // The status is left to Feed, which publishes it ahead of the queue in the same pass of Run or
    // the next.
    publisher->m_bSayOnline = true;
    publisher->m_backoff = std::chrono::seconds(1);
    publisher->Report({});
}

void CMqttPublisher::OnDisconnectThunk(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<CMqttPublisher*>(self);
    if (publisher->m_state != EState::Down) {
        // A code of 0 stands for a disconnect we asked for; it is changed so that a report, if one
        // is made, does not read as "no error".
        publisher->LinkDown("connection lost", rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
    }
}

void CMqttPublisher::OnPublishThunk(mosquitto* mosq, void* self, int mid) {
    auto* publisher = static_cast<CMqttPublisher*>(self);
    publisher->m_inFlight = std::max(publisher->m_inFlight - 1, 0);
    // The "offline" status has been acknowledged, so the link may close. It must be published
    // first because the broker discards the last will on a clean disconnect and would leave
    // "online" standing.
    if (mid == publisher->m_leaveMid &&
        (publisher->m_state == EState::Leaving || publisher->m_state == EState::Closing)) {
        publisher->m_leaveMid = -1;
        mosquitto_disconnect(mosq);
    }
}

// Sends until the window is full, the queue is empty, the port changes or the link fails. Each
// round picks one kind of work under the lock and publishes outside it. Run calls it in every pass
// while Up, so returning early just puts the work off.
void CMqttPublisher::Feed(bool stopping) {
    if (m_bSayOnline) {
        int mid = 0;
        if (Publish(TopicBase(m_linkPort) + "/status", kOnline, true, &mid) == EPublish::Down) {
            return;
        }
        m_bSayOnline = false;
    }
    std::vector<SMessage> batch;
    while (m_state == EState::Up && m_inFlight < kWindow) {
        std::uint64_t dropped = 0;
        std::uint64_t droppedSeq = 0;
        bool leave = false;
        batch.clear();
        {
            // A few at a time: the caller never waits long for the lock, even when this
            // thread, below the window's priority, is preempted while holding it.
            std::lock_guard lock(m_mutex);
            if (m_dropped > 0) {
                dropped = std::exchange(m_dropped, 0);
                // The notice is numbered now but goes out ahead of older messages: with 101 to 500
                // queued it is 501 and is sent before 101. Numbers therefore do not strictly rise
                // on the wire.
                droppedSeq = NextSeq();
            } else if (m_queue.Empty()) {
                return;
            } else if (m_queue.Front().port != m_linkPort) {
                if (m_inFlight > 0 || stopping) {
                    return;  // the old port's messages are acknowledged first
                }
                leave = true;
            } else {
                // Stops at the first message for another port, so the whole batch shares one topic
                // base, and takes no more than the window has room for: with 97 in flight, 3 and
                // not 8.
                while (!m_queue.Empty() && m_queue.Front().port == m_linkPort &&
                       static_cast<int>(batch.size()) < std::min(kTake, kWindow - m_inFlight)) {
                    batch.push_back(m_queue.PopFront());
                }
            }
        }
        int mid = 0;
        if (leave) {
            switch (Publish(TopicBase(m_linkPort) + "/status", kOffline, true, &mid)) {
                case EPublish::Sent:
                    m_leaveMid = mid;
                    // Feed sends nothing in this state. OnPublishThunk disconnects once the status
                    // is acknowledged, LinkDown allows an immediate retry, and Run connects with
                    // the port at the front of the queue.
                    m_state = EState::Leaving;
                    break;
                case EPublish::Refused:  // the will says it when we go
                    mosquitto_disconnect(m_mosq.get());
                    m_state = EState::Leaving;
                    break;
                case EPublish::Down:
                    break;
            }
            return;
        }
        if (dropped > 0) {
            const std::string notice = CMessageFormat::DroppedJson(
                dropped, {std::chrono::system_clock::now(), droppedSeq, m_run});
            if (Publish(TopicBase(m_linkPort) + "/event", notice, false, &mid) == EPublish::Down) {
                return;  // the library has the notice
            }
            Trace(m_options.trace, "MQTT: %llu messages dropped while the queue was full\n",
                  static_cast<unsigned long long>(dropped));
            continue;
        }
        const std::string base = TopicBase(m_linkPort);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const std::string topic = base + (batch[i].reading ? "/reading" : "/event");
            const EPublish sent = Publish(topic, Payload(batch[i]), false, &mid);
            if (sent == EPublish::Refused) {
                std::lock_guard lock(m_mutex);
                // Added to the count not yet announced, so the next round of the loop publishes it
                // in a dropped notice.
                ++m_dropped;
                ++m_droppedTotal;
            } else if (sent == EPublish::Down) {
                // The rest back to the front, in their order, for the next connection; what
                // no longer fits (new readings came meanwhile) counts as dropped.
                std::lock_guard lock(m_mutex);
                // Message i now belongs to the library, so i + 1 onwards go back, last one first,
                // to keep their order. Say 8 were taken and the link failed at i = 2: messages 7
                // down to 3 are pushed. If the push of message 4 fails (k = 5), then 4 and 3 are
                // lost, and k - i - 1 gives 2.
                for (std::size_t k = batch.size(); k > i + 1; --k) {
                    if (!m_queue.PushFront(std::move(batch[k - 1]))) {
                        m_dropped += k - i - 1;
                        m_droppedTotal += k - i - 1;
                        break;
                    }
                }
                return;
            }
        }
    }
}

void CMqttPublisher::PublishShared() {
    std::lock_guard lock(m_mutex);
    const bool connected = m_state == EState::Up;
    // The "online" status counts too: until it is sent and acknowledged, nothing is called
    // delivered.
    const bool delivered = connected && m_inFlight == 0 && !m_bSayOnline;
    if (connected != m_bConnected || delivered != m_bDelivered) {
        m_bConnected = connected;
        m_bDelivered = delivered;
        m_changed.notify_all();
    }
}

void CMqttPublisher::Run() {
    // Below the window and the serial engine when the processors are busy: the readings
    // on the screen come first, the network takes what is left.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    bool stopping = false;
    Clock::time_point stopAt{};
    Clock::time_point lastMisc = Clock::now();
    Clock::time_point lastFeed{};
    for (;;) {
        // Reading resets the eventfd; without it poll would return at once from then on. The value
        // is not used, since the flags and the queue tell what to do.
        std::uint64_t count = 0;
        SysRead(m_wake.Get(), &count, sizeof count);
        unsigned wantPort = 0;
        bool queueEmpty = true;
        {
            std::lock_guard lock(m_mutex);
            m_bWakePending = false;  // read above: the next message signals again
            if (m_bStop && !stopping) {
                stopping = true;
                stopAt = Clock::now();
            }
            queueEmpty = m_queue.Empty() && m_dropped == 0;
            // The oldest message decides the port to connect for. With an empty queue it is 0
            // until a first attempt was made, so nothing connects before there is something to
            // send; after that the link is kept up for the current port.
            wantPort = !m_queue.Empty() ? m_queue.Front().port : (m_linkPort != 0 ? m_port : 0);
        }
        const auto now = Clock::now();
        if (stopping) {
            if (m_state == EState::Down || m_state == EState::Connecting) {
                break;  // nobody to say goodbye to
            }
            // Says goodbye as soon as everything is acknowledged, or after 2 s with whatever is
            // left unsent. The next passes wait for the acknowledgement, whose disconnect brings
            // the state to Down and ends the loop above.
            if (m_state == EState::Up &&
                ((queueEmpty && m_inFlight == 0) || now >= stopAt + kStopFlush)) {
                int mid = 0;
                if (Publish(TopicBase(m_linkPort) + "/status", kOffline, true, &mid) !=
                    EPublish::Sent) {
                    break;
                }
                m_leaveMid = mid;
                m_state = EState::Closing;
            }
            if (now >= stopAt + kStopFlush + kStopGoodbye) {
                break;
            }
        }
        if (m_state == EState::Down && wantPort != 0 && !stopping && now >= m_nextAttempt) {
            StartConnect(wantPort);
        }
        if (m_state == EState::Up) {
            const int before = m_inFlight;
            Feed(stopping);
            if (m_inFlight > before) {
                lastFeed = now;
            }
        }
        PublishShared();
        // A new message wakes us only when we could do something with it now: send it,
        // or make the first connection. Otherwise the socket or the back-off wakes us.
        // Having just sent, we let messages gather for a moment: a fast stream then costs
        // its caller a wake-up every few milliseconds, not one per reading.
        const auto quietLeft = lastFeed + kGather - Clock::now();
        const bool gathering = m_state == EState::Up && quietLeft > Clock::duration::zero();
        // With a full window a new message could not be sent, and the acknowledgement that makes
        // room arrives on the socket, which wakes poll anyway.
        const bool wantWake = (m_state == EState::Up && m_inFlight < kWindow && !gathering) ||
                              (m_state == EState::Down && !m_bAddressSet);
        bool waiting = false;
        bool pending = false;
        {
            std::lock_guard lock(m_mutex);
            m_bWantWake = wantWake;
            // Looked at under the same lock that changes m_bWantWake: a message queued while the
            // flag was false raised no signal, and would otherwise lie there until something else
            // ended the poll.
            pending = wantWake && (!m_queue.Empty() || m_dropped > 0);
            waiting = gathering && m_inFlight < kWindow && (!m_queue.Empty() || m_dropped > 0);
        }

        const int sock = m_state == EState::Down ? -1 : mosquitto_socket(m_mosq.get());
        pollfd fds[2] = {{m_wake.Get(), POLLIN, 0}, {sock, POLLIN, 0}};
        // A connection still being made reports its completion by becoming writable, so that is
        // watched for as well.
        if (sock >= 0 && (m_state == EState::Connecting || mosquitto_want_write(m_mosq.get()))) {
            fds[1].events |= POLLOUT;
        }
        // No limit: with the link down and no port wanted, just the eventfd can bring work.
        int timeoutMs = -1;
        if (sock >= 0) {
            timeoutMs = 1000;  // keep-alive pings
        } else if (m_state == EState::Down && wantPort != 0 && !stopping) {
            // Rounded up, so 1.5 ms left waits 2 ms; rounding down would wake the loop too early
            // and have it spin until the time is reached. A time already past becomes 0, as a
            // negative timeout would mean waiting for ever.
            timeoutMs = static_cast<int>(std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(m_nextAttempt - Clock::now()).count(),
                0));
        }
        if (stopping) {
            // Capped so that the stop deadlines are looked at about every 100 ms even when nothing
            // happens on the socket.
            timeoutMs = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
        }
        if (waiting) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(quietLeft).count();
            // Messages held back while gathering gave no signal, so the end of the pause has to
            // come from this timeout.
            timeoutMs = timeoutMs < 0 ? static_cast<int>(left)
                                      : std::min(timeoutMs, static_cast<int>(left));
        }
        if (pending) {
            timeoutMs = 0;  // came in after Feed looked
        }
        // The library has closed its socket while we still count on the link. The loop starts over
        // because the timeout above was worked out for the old state.
        if (sock < 0 && m_state != EState::Down) {
            LinkDown("connection lost", MOSQ_ERR_NO_CONN);
            continue;
        }
        SysPoll(fds, sock >= 0 ? 2 : 1, timeoutMs);
        if (sock >= 0 && fds[1].revents != 0) {
            // Reading also drives a TLS handshake; a socket that is not readable just
            // gives nothing.
            int rc = mosquitto_loop_read(m_mosq.get(), 1);
            if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq.get()) >= 0 &&
                mosquitto_want_write(m_mosq.get())) {
                rc = mosquitto_loop_write(m_mosq.get(), 1);
            }
            if (rc != MOSQ_ERR_SUCCESS && m_state != EState::Down) {
                LinkDown("connection lost", rc);
            }
        }
        // Once a second the library gets its chance to send keep-alive pings and to notice a
        // broker that no longer answers them.
        if (m_state != EState::Down && Clock::now() - lastMisc >= std::chrono::seconds(1)) {
            lastMisc = Clock::now();
            const int rc = mosquitto_loop_misc(m_mosq.get());
            if (rc != MOSQ_ERR_SUCCESS && m_state != EState::Down) {
                LinkDown("connection lost", rc);
            }
        }
    }
    if (m_state != EState::Down) {
        mosquitto_disconnect(m_mosq.get());
    }
    PublishShared();
}

}  // namespace vemora
