// SPDX-License-Identifier: MIT
// The main window publishing what the sensor sends, with the broker gone for a while.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "publish/MqttPublisher.h"
#include "tests/dialog/WindowTestKit.h"
#include "tests/publish/BrokerTestKit.h"
#include "tests/publish/MosquittoBroker.h"
#include "tests/publish/TestSubscriber.h"

namespace vemora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pulse values of the reading messages received, in order.
std::vector<int> PulseValues(const std::vector<SReceived>& messages) {
    std::vector<int> values;
    for (const SReceived& m : messages) {
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
        if (json.value(QStringLiteral("kind")).toString() == QStringLiteral("pulse")) {
            values.push_back(json.value(QStringLiteral("value")).toInt(-1));
        }
    }
    return values;
}

// The broker and the publisher outlive the window, which tells its sink of the port's
// closing as it goes.
class WindowPublishTest : public WindowTest {
protected:
    CMosquittoBroker m_broker{kPersistent};
    std::optional<CMqttPublisher> m_publisher;
};

// Pulse frames 1, 2, 3... at 40 a second for seven seconds; the broker stops after the
// first and starts again five seconds later. Every reading reaches a subscriber, in
// order, and the window's event loop keeps answering all the while.
TEST_F(WindowPublishTest, BrokerAwayFiveSecondsLosesNoReadingAndTheWindowKeepsAnswering) {
    CMosquittoBroker& broker = m_broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/reading", "vemora-window-away");
    ASSERT_TRUE(subscriber.WaitSubscribed(30s));
    CMqttPublisher& publisher = m_publisher.emplace(Options(broker.Port()));
    ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
    MakeDialog(&publisher);
    Click(IDC_BUTTON_TESTSTART);
    ASSERT_EQ(Receive(3).size(), 3u);

    const auto begin = Clock::now();
    std::atomic<int> sent = 0;
    std::thread sensor([&] {
        for (int i = 1; i <= 280; ++i) {
            std::this_thread::sleep_until(begin + i * 25ms);
            const auto value = static_cast<std::uint8_t>(i & 0xFF);
            const auto high = static_cast<std::uint8_t>(i >> 8);
            if (!WriteAll(Master(), {0xF0, 0xC0, high, value, 0x00})) {
                break;
            }
            sent = i;
        }
    });
    std::atomic<bool> restarted = false;
    std::thread away([&] {
        std::this_thread::sleep_until(begin + 1s);
        broker.Stop();
        std::this_thread::sleep_until(begin + 6s);
        restarted = broker.Start();
    });
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGapMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    tick.start(10);
    WaitUntil([&] { return Clock::now() >= begin + 7500ms; }, 15000);
    tick.stop();
    sensor.join();
    away.join();
    ASSERT_EQ(sent, 280);
    ASSERT_TRUE(restarted) << broker.Log();

    ASSERT_TRUE(publisher.WaitDelivered(60s));
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) {
            const std::vector<int> values = PulseValues(m);
            return !values.empty() && values.back() == 280;
        },
        30s));
    EXPECT_TRUE(AllInOrder(PulseValues(subscriber.Messages()), 1, 280));
    // Loose on purpose, for a busy test machine: a window that waited for the network
    // would stall for seconds. bench_publish prints the figure (well under 100 ms).
    EXPECT_LT(longestGapMs, 1000);
}

}  // namespace
}  // namespace vemora::test
