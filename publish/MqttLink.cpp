// SPDX-License-Identifier: MIT
#include "publish/MqttLink.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "platform/core/Trace.h"
#include "publish/PublishQueue.h"

namespace vemora {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kNice = 10;
constexpr std::chrono::milliseconds kGather{10};
constexpr int kWindow = 100;  // messages handed to the library and not yet acknowledged
constexpr std::chrono::seconds kMaxBackoff{30};
constexpr std::chrono::seconds kStopFlush{2};
constexpr std::chrono::seconds kStopGoodbye{1};
constexpr char kOffline[] = "offline";
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

}  // namespace

CMqttLink::CMqttLink(SOptions options, CPublishQueue& queue, IMqttLinkUser& user)
    : m_options(std::move(options)), m_queue(queue), m_user(user) {
    mosquitto_lib_init();
    if (m_options.ops != nullptr) {
        m_ops = m_options.ops;
    }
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
    mosquitto_connect_callback_set(m_mosq.get(), &CMqttLink::OnConnectThunk);
    mosquitto_disconnect_callback_set(m_mosq.get(), &CMqttLink::OnDisconnectThunk);
    mosquitto_publish_callback_set(m_mosq.get(), &CMqttLink::OnPublishThunk);
}

CMqttLink::~CMqttLink() {
    Stop();
    m_mosq.reset();
    mosquitto_lib_cleanup();
}

void CMqttLink::SMosquittoDestroy::operator()(mosquitto* client) const {
    mosquitto_destroy(client);
}

void CMqttLink::Start() {
    if (m_error.empty() && !m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
    }
}

void CMqttLink::Stop() {
    if (m_thread.joinable()) {
        m_queue.Stop();
        m_thread.join();
    }
}

int CMqttLink::Room() const {
    return m_state == EState::Up ? std::max(kWindow - m_inFlight, 0) : 0;
}

CMqttLink::EPublish CMqttLink::Publish(const std::string& topic, const std::string& payload,
                                       bool retain, int* mid) {
    const int rc = m_ops->Publish(m_mosq.get(), mid, topic.c_str(),
                                  static_cast<int>(payload.size()), payload.data(), 1, retain);
    switch (rc) {
        case MOSQ_ERR_SUCCESS:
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

void CMqttLink::Leave() {
    int mid = 0;
    switch (Publish(m_options.statusTopic(m_linkPort), kOffline, true, &mid)) {
        case EPublish::Sent:
            m_leaveMid = mid;
            m_state = EState::Leaving;
            break;
        case EPublish::Refused:  // the will says it when we go
            m_ops->Disconnect(m_mosq.get());
            m_state = EState::Leaving;
            break;
        case EPublish::Down:
            break;
    }
}

void CMqttLink::StartConnect(unsigned port) {
    const std::string status = m_options.statusTopic(port);
    static_assert(sizeof kOffline > 1);
    if (const int will =
            m_ops->WillSet(m_mosq.get(), status.c_str(), sizeof kOffline - 1, kOffline, 1, true);
        will != MOSQ_ERR_SUCCESS) {
        m_linkPort = port;
        LinkDown("cannot set the last will", will);  // tried again after the back-off
        return;
    }
    const CMqttUrl& url = m_options.url;
    // The first time the address is set; later the library keeps its unacknowledged
    // messages and sends them again once connected.
    const int rc = m_bAddressSet ? m_ops->ReconnectAsync(m_mosq.get())
                                 : m_ops->ConnectAsync(m_mosq.get(), url.m_host.c_str(), url.m_port,
                                                       kKeepAliveSeconds);
    m_bAddressSet = true;
    m_linkPort = port;
    if (rc != MOSQ_ERR_SUCCESS) {
        LinkDown("cannot connect", rc);
        return;
    }
    m_state = EState::Connecting;
}

void CMqttLink::Report(const std::string& problem) {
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

void CMqttLink::LinkDown(const char* why, int rc) {
    const EState was = m_state;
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
    Report(!m_refusal.empty() ? "MQTT: the broker " + broker +
                                    " refused the connection: " + std::exchange(m_refusal, {})
           : was != EState::Up ? "MQTT: cannot connect to " + broker + ": " + detail
                               : "MQTT: lost the connection to " + broker + ": " + detail);
    m_nextAttempt = Clock::now() + m_backoff;
    m_backoff = std::min(m_backoff * 2, kMaxBackoff);
}

void CMqttLink::OnConnectThunk(mosquitto*, void* self, int rc) {
    auto* link = static_cast<CMqttLink*>(self);
    if (rc != 0) {
        Trace(link->m_options.trace, "MQTT: the broker refused: %s\n",
              mosquitto_connack_string(rc));
        link->m_refusal = mosquitto_connack_string(rc);
        return;  // the library then reports the link down
    }
    Trace(link->m_options.trace, "MQTT: connected\n");
    link->m_state = EState::Up;
    link->m_bSayOnline = true;
    link->m_backoff = std::chrono::seconds(1);
    link->Report({});
}

void CMqttLink::OnDisconnectThunk(mosquitto*, void* self, int rc) {
    auto* link = static_cast<CMqttLink*>(self);
    if (link->m_state != EState::Down) {
        link->LinkDown("connection lost", rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
    }
}

void CMqttLink::OnPublishThunk(mosquitto* mosq, void* self, int mid) {
    auto* link = static_cast<CMqttLink*>(self);
    link->m_inFlight = std::max(link->m_inFlight - 1, 0);
    if (mid == link->m_leaveMid &&
        (link->m_state == EState::Leaving || link->m_state == EState::Closing)) {
        link->m_leaveMid = -1;
        link->m_ops->Disconnect(mosq);
    }
}

void CMqttLink::Feed(bool stopping) {
    if (m_bSayOnline) {
        int mid = 0;
        if (Publish(m_options.statusTopic(m_linkPort), m_options.online, true, &mid) ==
            EPublish::Down) {
            return;
        }
        m_bSayOnline = false;
    }
    m_user.Feed(stopping);
}

void CMqttLink::TellQueue() {
    const bool connected = m_state == EState::Up;
    m_queue.SetLinkState(connected, connected && m_inFlight == 0 && !m_bSayOnline);
}

void CMqttLink::Run() {
    // Below the window and the serial engine when the processors are busy: the readings
    // on the screen come first, the network takes what is left.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    bool stopping = false;
    Clock::time_point stopAt{};
    Clock::time_point lastMisc = Clock::now();
    Clock::time_point lastFeed{};
    for (;;) {
        const CPublishQueue::SLook look = m_queue.Look();
        if (look.stop && !stopping) {
            stopping = true;
            stopAt = Clock::now();
        }
        const unsigned wantPort =
            look.frontPort != 0 ? look.frontPort : (m_linkPort != 0 ? look.lastPort : 0);
        const auto now = Clock::now();
        if (stopping) {
            if (m_state == EState::Down || m_state == EState::Connecting) {
                break;  // nobody to say goodbye to
            }
            if (m_state == EState::Up &&
                ((look.empty && m_inFlight == 0) || now >= stopAt + kStopFlush)) {
                int mid = 0;
                if (Publish(m_options.statusTopic(m_linkPort), kOffline, true, &mid) !=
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
        TellQueue();
        // A new message wakes us only when we could do something with it now: send it,
        // or make the first connection. Otherwise the socket or the back-off wakes us.
        // Having just sent, we let messages gather for a moment: a fast stream then costs
        // its caller a wake-up every few milliseconds, not one per reading.
        const auto quietLeft = lastFeed + kGather - Clock::now();
        const bool gathering = m_state == EState::Up && quietLeft > Clock::duration::zero();
        const bool wantWake = (m_state == EState::Up && m_inFlight < kWindow && !gathering) ||
                              (m_state == EState::Down && !m_bAddressSet);
        const bool queued = m_queue.WantWake(wantWake);
        const bool pending = wantWake && queued;
        const bool waiting = gathering && m_inFlight < kWindow && queued;

        const int sock = m_state == EState::Down ? -1 : m_ops->Socket(m_mosq.get());
        pollfd fds[2] = {{m_queue.WakeFd(), POLLIN, 0}, {sock, POLLIN, 0}};
        if (sock >= 0 && (m_state == EState::Connecting || m_ops->WantWrite(m_mosq.get()))) {
            fds[1].events |= POLLOUT;
        }
        int timeoutMs = -1;
        if (sock >= 0) {
            timeoutMs = 1000;  // keep-alive pings
        } else if (m_state == EState::Down && wantPort != 0 && !stopping) {
            timeoutMs = static_cast<int>(std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(m_nextAttempt - Clock::now()).count(),
                0));
        }
        if (stopping) {
            timeoutMs = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
        }
        if (waiting) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(quietLeft).count();
            timeoutMs = timeoutMs < 0 ? static_cast<int>(left)
                                      : std::min(timeoutMs, static_cast<int>(left));
        }
        if (pending) {
            timeoutMs = 0;  // came in after Feed looked
        }
        if (sock < 0 && m_state != EState::Down) {
            LinkDown("connection lost", MOSQ_ERR_NO_CONN);
            continue;
        }
        SysPoll(fds, sock >= 0 ? 2 : 1, timeoutMs);
        if (sock >= 0 && fds[1].revents != 0) {
            // Reading also drives a TLS handshake; a socket that is not readable just
            // gives nothing.
            int rc = m_ops->LoopRead(m_mosq.get());
            if (rc == MOSQ_ERR_SUCCESS && m_ops->Socket(m_mosq.get()) >= 0 &&
                m_ops->WantWrite(m_mosq.get())) {
                rc = m_ops->LoopWrite(m_mosq.get());
            }
            if (rc != MOSQ_ERR_SUCCESS && m_state != EState::Down) {
                LinkDown("connection lost", rc);
            }
        }
        if (m_state != EState::Down && Clock::now() - lastMisc >= std::chrono::seconds(1)) {
            lastMisc = Clock::now();
            const int rc = m_ops->LoopMisc(m_mosq.get());
            if (rc != MOSQ_ERR_SUCCESS && m_state != EState::Down) {
                LinkDown("connection lost", rc);
            }
        }
    }
    if (m_state != EState::Down) {
        m_ops->Disconnect(m_mosq.get());
    }
    TellQueue();
}

}  // namespace vemora
