// SPDX-License-Identifier: MIT
#include "tests/publish/TestSubscriber.h"

#include <mosquitto.h>

namespace vemora::test {

CTestSubscriber::CTestSubscriber(int port, std::string filter, const std::string& persistentId,
                                 const std::string& user, const std::string& password)
    : m_filter(std::move(filter)) {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(persistentId.empty() ? nullptr : persistentId.c_str(),
                           persistentId.empty(), this);
    if (!user.empty()) {
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
    }
    mosquitto_connect_callback_set(m_mosq, &CTestSubscriber::OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, &CTestSubscriber::OnSubscribe);
    mosquitto_message_callback_set(m_mosq, &CTestSubscriber::OnMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_mosq);
}

CTestSubscriber::~CTestSubscriber() {
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

void CTestSubscriber::OnConnect(mosquitto* mosq, void* self, int rc) {
    if (rc == 0) {
        mosquitto_subscribe(mosq, nullptr, static_cast<CTestSubscriber*>(self)->m_filter.c_str(),
                            1);
    }
}

void CTestSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* subscriber = static_cast<CTestSubscriber*>(self);
    std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_bSubscribed = true;
    subscriber->m_changed.notify_all();
}

void CTestSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* subscriber = static_cast<CTestSubscriber*>(self);
    std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_messages.push_back({message->topic,
                                      std::string(static_cast<const char*>(message->payload),
                                                  static_cast<std::size_t>(message->payloadlen)),
                                      message->retain});
    subscriber->m_changed.notify_all();
}

bool CTestSubscriber::WaitSubscribed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_bSubscribed; });
}

bool CTestSubscriber::WaitFor(const std::function<bool(const std::vector<SReceived>&)>& done,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_messages); });
}

std::vector<SReceived> CTestSubscriber::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

}  // namespace vemora::test
