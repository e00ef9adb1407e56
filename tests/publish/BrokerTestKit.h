// SPDX-License-Identifier: MIT
#pragma once
// What the tests against a real broker share: the publisher's options for a local
// broker, a broker that keeps sessions across a restart, a skip without mosquitto, and
// the check that numbered messages all came in order.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "publish/MqttPublisher.h"
#include "tests/publish/MosquittoBroker.h"

namespace vemora::test {

inline constexpr char kHost[] = "bed-7";
// The retained status of kHost while connected, without --stale-after.
inline constexpr char kOnline[] = R"({"state":"online","bed":"bed-7"})";

// A retained status that says online (its JSON form; "offline" stays plain text).
inline bool IsOnline(const std::string& payload) {
    return payload.starts_with(R"({"state":"online",)");
}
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

// first, first + 1, ... up to count numbers, each at least once and in order: QoS 1 may
// send again what a lost connection left unacknowledged.
inline bool AllInOrder(const std::vector<int>& numbers, int first, int count) {
    int next = first;
    for (const int n : numbers) {
        if (n == next) {
            ++next;
        } else if (n < first || n > next) {
            return false;
        }
    }
    return next == first + count;
}

}  // namespace vemora::test

#define NEED_BROKER(broker)                                                                 \
    if (!(broker).Found()) {                                                                \
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)"; \
    }                                                                                       \
    ASSERT_TRUE((broker).Start()) << (broker).Log()
