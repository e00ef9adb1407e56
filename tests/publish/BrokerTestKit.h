// SPDX-License-Identifier: MIT
#pragma once
// What the tests against a real broker share: the publisher's options for a local
// broker, a broker that keeps sessions across a restart, and a skip without mosquitto.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "publish/MqttPublisher.h"
#include "tests/publish/MosquittoBroker.h"

namespace vemora::test {

inline constexpr char kHost[] = "bed-7";
// Keeps the subscriber's session and the messages waiting for it across a restart.
inline constexpr char kPersistent[] = "persistence true\nmax_queued_messages 0\n";

inline CMqttPublisher::SOptions Options(int port, std::size_t queueLimit = 10000) {
    CMqttPublisher::SOptions options;
    std::string error;
    options.url = *CMqttUrl::Parse("mqtt://127.0.0.1:" + std::to_string(port) + "/ward3", &error);
    options.hostName = kHost;
    options.queueLimit = queueLimit;
    return options;
}

}  // namespace vemora::test

#define NEED_BROKER(broker)                                                                 \
    if (!(broker).Found()) {                                                                \
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)"; \
    }                                                                                       \
    ASSERT_TRUE((broker).Start()) << (broker).Log()
