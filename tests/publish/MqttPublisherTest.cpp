// SPDX-License-Identifier: MIT
// CMqttPublisher against a real Mosquitto broker on 127.0.0.1.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string_view>
#include <thread>

#include "platform/core/Trace.h"
#include "publish/MqttOps.h"
#include "publish/MqttPublisher.h"
#include "tests/publish/BrokerTestKit.h"
#include "tests/publish/MosquittoBroker.h"
#include "tests/publish/TestSubscriber.h"

namespace vemora::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

SMonitorEvent Opened(unsigned port) {
    SMonitorEvent event;
    event.event = EMonitorEvent::PortOpened;
    event.port = port;
    event.device = "/dev/pts/9";
    return event;
}

// Reading i: temperatures and pulses by turns, the pulse alarm now and then; its
// elapsed time is i, so each one can be told apart.
SReading Reading(int i) {
    SReading reading;
    reading.kind = i % 2 == 0 ? SReading::EKind::Temperature : SReading::EKind::Pulse;
    reading.value = i % 2 == 0 ? 36.5 + (i % 10) / 10.0 : 50 + i % 70;
    reading.alarm = reading.kind == SReading::EKind::Temperature ? SReading::EAlarm::None
                    : reading.value < 60                         ? SReading::EAlarm::Low
                    : reading.value > 100                        ? SReading::EAlarm::High
                                                                 : SReading::EAlarm::None;
    reading.inTest = true;
    reading.elapsedMs = static_cast<DWORD>(i);
    return reading;
}

// The elapsed times of the reading messages received, in order.
std::vector<int> ReadingNumbers(const std::vector<SReceived>& messages) {
    std::vector<int> numbers;
    for (const SReceived& m : messages) {
        if (m.topic.ends_with("/reading")) {
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            numbers.push_back(json.value(QStringLiteral("elapsed_ms")).toInt(-1));
        }
    }
    return numbers;
}

TEST(MqttPublisher, ReadingsArriveInOrderWithTheirJson) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    constexpr int kCount = 500;
    {
        CMqttPublisher publisher(Options(broker.Port()));
        ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
        EXPECT_EQ(publisher.TopicBase(2), "ward3/bed-7/COM2");
        publisher.OnEvent(Opened(2));
        for (int i = 0; i < kCount; ++i) {
            publisher.OnReading(Reading(i));
        }
        ASSERT_TRUE(subscriber.WaitFor(
            [](const auto& m) { return ReadingNumbers(m).size() >= kCount; }, kWait));
    }
    // The broker has the goodbye when the publisher is gone; it reaches us a moment later.
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) {
            return std::any_of(m.begin(), m.end(), [](const SReceived& r) {
                return r.topic == "ward3/bed-7/COM2/status" && r.payload == "offline";
            });
        },
        kWait));
    const std::vector<SReceived> messages = subscriber.Messages();
    std::vector<SReceived> readings;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(readings),
                 [](const SReceived& m) { return m.topic == "ward3/bed-7/COM2/reading"; });
    ASSERT_EQ(readings.size(), static_cast<std::size_t>(kCount));
    const QRegularExpression time(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    for (int i = 0; i < kCount; ++i) {
        const SReading expected = Reading(i);
        QJsonParseError error{};
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(readings[i].payload), &error)
                .object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << readings[i].payload;
        EXPECT_EQ(json.size(), 8) << readings[i].payload;
        EXPECT_EQ(json.value(QStringLiteral("seq")).toInteger(), i + 2);  // the event was 1
        EXPECT_TRUE(time.match(json.value(QStringLiteral("time")).toString()).hasMatch())
            << readings[i].payload;
        const bool temperature = expected.kind == SReading::EKind::Temperature;
        EXPECT_EQ(json.value(QStringLiteral("kind")).toString(),
                  temperature ? QStringLiteral("temperature") : QStringLiteral("pulse"));
        EXPECT_EQ(json.value(QStringLiteral("value")).toDouble(), expected.value);
        EXPECT_EQ(json.value(QStringLiteral("unit")).toString(),
                  temperature ? QString::fromUtf8("°C") : QStringLiteral("/min"));
        const QJsonValue alarm = json.value(QStringLiteral("alarm"));
        if (expected.alarm == SReading::EAlarm::None) {
            EXPECT_TRUE(alarm.isNull()) << readings[i].payload;
        } else {
            EXPECT_EQ(alarm.toString().toStdString(), AlarmName(expected.alarm));
        }
        EXPECT_EQ(json.value(QStringLiteral("elapsed_ms")).toInt(), i);
    }
    // The port's event, and its status: online while connected, offline after a clean end.
    const auto event = std::find_if(messages.begin(), messages.end(), [](const SReceived& m) {
        return m.topic == "ward3/bed-7/COM2/event";
    });
    ASSERT_NE(event, messages.end());
    EXPECT_NE(event->payload.find("\"event\":\"port-opened\""), std::string::npos);
    EXPECT_NE(event->payload.find("\"device\":\"/dev/pts/9\""), std::string::npos);
    std::vector<std::string> statuses;
    for (const SReceived& m : messages) {
        if (m.topic == "ward3/bed-7/COM2/status") {
            statuses.push_back(m.payload);
        }
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{kOnline, "offline"}));
}

// A topic level may not hold '/', '+', '#', control characters or invalid UTF-8; other
// characters, a space or Chinese, are the bed's own.
TEST(MqttPublisher, BedNamesAreMadeSafeForTopics) {
    const std::pair<std::string, std::string> rows[] = {
        {"bed-7", "bed-7"},     {"bed#7", "bed_7"},       {"a+b/c", "a_b_c"},
        {"3床 Ost", "3床 Ost"}, {"bed\x01\x7F", "bed__"}, {"\xFF\xC3x", "__x"},
        {"\xE5\xBA", "__"},     {"\xED\xA0\x80", "___"}};
    for (const auto& [name, bed] : rows) {
        EXPECT_EQ(CMqttPublisher::BedName(name), bed) << name;
        EXPECT_EQ(CMqttPublisher::TopicError("ward3", CMqttPublisher::BedName(name)), "") << name;
    }
    EXPECT_FALSE(CMqttPublisher::BedName("").empty());  // this machine's name
    EXPECT_NE(CMqttPublisher::TopicError(std::string(65530, 'w'), "bed-7").find("65535"),
              std::string::npos);
    EXPECT_NE(CMqttPublisher::TopicError("ward\xFF", "bed-7"), "");
    EXPECT_NE(CMqttPublisher::TopicError("ward", ""), "");
    // The publisher checks them too: it refuses to start rather than spin.
    CMqttPublisher::SOptions options = Options(FreeLocalPort());
    options.url.m_prefix = "ward\xFF";
    const CMqttPublisher refused(std::move(options));
    EXPECT_FALSE(refused.IsOk());
    EXPECT_NE(refused.Error().find("refuses topics"), std::string::npos) << refused.Error();
}

// Readings of one millisecond of a test share a time; a new test, whose milliseconds
// count from 0 again, gets times of its own.
TEST(MqttPublisher, ANewTestsReadingsGetTheirOwnTime) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    {
        CMqttPublisher publisher(Options(broker.Port()));
        ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
        publisher.OnEvent(Opened(2));
        publisher.OnReading(Reading(7));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        SMonitorEvent started;
        started.event = EMonitorEvent::TestStarted;
        started.port = 2;
        started.inTest = true;
        publisher.OnEvent(started);
        publisher.OnReading(Reading(7));
        ASSERT_TRUE(
            subscriber.WaitFor([](const auto& m) { return ReadingNumbers(m).size() >= 2; }, kWait));
    }
    std::vector<QDateTime> times;
    for (const SReceived& m : subscriber.Messages()) {
        if (m.topic.ends_with("/reading")) {
            times.push_back(
                QDateTime::fromString(QJsonDocument::fromJson(QByteArray::fromStdString(m.payload))
                                          .object()
                                          .value(QStringLiteral("time"))
                                          .toString(),
                                      Qt::ISODateWithMs));
        }
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[0].msecsTo(times[1]), 35);
}

// A reading or event stamped where it happened goes out with that time, not with ours;
// one that carries none is stamped as it is queued.
TEST(MqttPublisher, TheTimeAMessageCarriesIsTheOnePublished) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    const auto stamped = std::chrono::system_clock::time_point(1767225600123ms);
    const auto before = std::chrono::system_clock::now();
    {
        CMqttPublisher publisher(Options(broker.Port()));
        ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
        SMonitorEvent opened = Opened(1);
        opened.time = stamped;
        publisher.OnEvent(opened);
        SReading reading = Reading(0);
        reading.time = stamped + 1s;
        publisher.OnReading(reading);
        publisher.OnReading(Reading(1));  // unset
        ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return m.size() >= 4; }, kWait));
    }
    std::vector<qint64> times;
    for (const SReceived& m : subscriber.Messages()) {
        if (!m.topic.ends_with("/status")) {
            times.push_back(
                QDateTime::fromString(QJsonDocument::fromJson(QByteArray::fromStdString(m.payload))
                                          .object()
                                          .value(QStringLiteral("time"))
                                          .toString(),
                                      Qt::ISODateWithMs)
                    .toMSecsSinceEpoch());
        }
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 1767225600123);
    EXPECT_EQ(times[1], 1767225601123);
    EXPECT_GE(
        times[2],
        std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count());
}

TEST(MqttPublisher, FhirFormatPublishesObservations) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/reading");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    CMqttPublisher::SOptions options = Options(broker.Port());
    options.format = CMqttPublisher::EFormat::Fhir;
    CMqttPublisher publisher(std::move(options));
    publisher.OnEvent(Opened(5));
    SReading decimal = Reading(0);
    decimal.value = 37.0;
    decimal.valueText = "37.0";  // as the decoder shows it
    publisher.OnReading(decimal);
    publisher.OnReading(Reading(1));
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return m.size() >= 2; }, kWait));
    const std::vector<SReceived> messages = subscriber.Messages();
    const char* codes[] = {"\"8310-5\"", "\"8867-4\""};
    for (std::size_t i = 0; i < 2; ++i) {
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(messages[i].payload)).object();
        EXPECT_EQ(json.value(QStringLiteral("resourceType")).toString(),
                  QStringLiteral("Observation"));
        EXPECT_NE(messages[i].payload.find(codes[i]), std::string::npos) << messages[i].payload;
        EXPECT_NE(messages[i].payload.find("bed-7 COM5"), std::string::npos);
    }
    EXPECT_NE(messages[0].payload.find("\"value\":37.0,"), std::string::npos)
        << messages[0].payload;
    EXPECT_NE(messages[1].payload.find("\"urn:vemora:reading\",\"value\":\"bed-7/"),
              std::string::npos)
        << messages[1].payload;
}

TEST(MqttPublisher, BrokerAwayFiveSecondsLosesNoReadingAndNeverHoldsTheCaller) {
    CMosquittoBroker broker(kPersistent);
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/reading", "vemora-test-away");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    CMqttPublisher publisher(Options(broker.Port()));
    ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
    publisher.OnEvent(Opened(1));
    int next = 0;
    for (; next < 100; ++next) {
        publisher.OnReading(Reading(next));
    }
    ASSERT_TRUE(publisher.WaitDelivered(kWait));

    broker.Stop();
    // Five seconds of readings at 40 a second with nobody to take them.
    auto slowest = std::chrono::steady_clock::duration::zero();
    const auto away = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - away < 5s) {
        const auto before = std::chrono::steady_clock::now();
        publisher.OnReading(Reading(next++));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_FALSE(publisher.IsConnected());
    // Loose on purpose: a call that waited for the network would take seconds.
    EXPECT_LT(slowest, 500ms);

    ASSERT_TRUE(broker.Start()) << broker.Log();
    const int last = next + 100;
    for (; next < last; ++next) {
        publisher.OnReading(Reading(next));
    }
    ASSERT_TRUE(publisher.WaitDelivered(60s));
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) {
            const std::vector<int> numbers = ReadingNumbers(m);
            return !numbers.empty() && numbers.back() == last - 1;
        },
        kWait));
    EXPECT_TRUE(AllInOrder(ReadingNumbers(subscriber.Messages()), 0, last));
}

// The events around the readings survive a flood: a station never sees readings of a
// test that did not start (port-opened and test-started went first before).
TEST(MqttPublisher, FullQueueDropsReadingsBeforeEventsAndSaysHowMany) {
    CMosquittoBroker broker(kPersistent);
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#", "vemora-test-full");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    broker.Stop();
    CMqttPublisher publisher(Options(broker.Port(), 10));
    publisher.OnEvent(Opened(1));
    SMonitorEvent started;
    started.event = EMonitorEvent::TestStarted;
    started.port = 1;
    started.inTest = true;
    publisher.OnEvent(started);
    for (int i = 0; i < 25; ++i) {
        publisher.OnReading(Reading(i));
    }
    SMonitorEvent stopped = started;
    stopped.event = EMonitorEvent::TestStopped;
    publisher.OnEvent(stopped);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(publisher.WaitDelivered(60s));
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) {
            return std::any_of(m.begin(), m.end(), [](const SReceived& r) {
                return r.payload.find("test-stopped") != std::string::npos;
            });
        },
        kWait));
    const std::vector<SReceived> messages = subscriber.Messages();
    // Three events and the newest seven readings fill the ten places.
    EXPECT_EQ(ReadingNumbers(messages), (std::vector<int>{18, 19, 20, 21, 22, 23, 24}));
    std::vector<std::string> events;
    for (const SReceived& m : messages) {
        if (m.topic == "ward3/bed-7/COM1/event") {
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            events.push_back(json.value(QStringLiteral("event")).toString().toStdString());
            if (events.back() == "dropped") {
                EXPECT_EQ(json.value(QStringLiteral("count")).toInt(), 18) << m.payload;
            }
        }
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"dropped", "port-opened", "test-started", "test-stopped"}));
    EXPECT_EQ(publisher.DroppedTotal(), 18u);
}

TEST(MqttPublisher, APortChangeSaysTheOldPortOfflineAndTheNewOneOnline) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/status");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    CMqttPublisher publisher(Options(broker.Port()));
    publisher.OnEvent(Opened(1));
    publisher.OnReading(Reading(0));
    publisher.OnEvent(Opened(3));
    publisher.OnReading(Reading(1));
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return m.size() >= 3; }, kWait));
    ASSERT_TRUE(publisher.WaitDelivered(kWait));
    std::vector<std::string> seen;
    for (const SReceived& m : subscriber.Messages()) {
        seen.push_back(m.topic + " " + m.payload);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("ward3/bed-7/COM1/status ") + kOnline,
                                              "ward3/bed-7/COM1/status offline",
                                              std::string("ward3/bed-7/COM3/status ") + kOnline}));
}

// The real library, but the link dies under the write of one reading: the library has
// queued that QoS 1 message (it sends it again after the reconnection) and then says
// the connection is gone, as it does for a peer that hung up.
class CLinkDiesUnderAPublish final : public CMosquittoOps {
public:
    CLinkDiesUnderAPublish(int failAt, int failWith) : m_failAt(failAt), m_failWith(failWith) {}

    int Publish(mosquitto* client, int* mid, const char* topic, int length, const void* payload,
                int qos, bool retain) override {
        if (!std::string_view(topic).ends_with("/reading") || ++m_readings != m_failAt) {
            return CMosquittoOps::Publish(client, mid, topic, length, payload, qos, retain);
        }
        ::shutdown(mosquitto_socket(client), SHUT_RDWR);
        m_libraryRc = CMosquittoOps::Publish(client, mid, topic, length, payload, qos, retain);
        m_bFailed = true;
        return m_failWith;
    }
    bool Failed() const { return m_bFailed; }
    int LibraryRc() const { return m_libraryRc; }

private:
    const int m_failAt;
    const int m_failWith;
    int m_readings = 0;  // the link's thread only, until it is stopped
    int m_libraryRc = 0;
    bool m_bFailed = false;
};

int Seq(const SReceived& message) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(message.payload))
        .object()
        .value(QStringLiteral("seq"))
        .toInt(-1);
}

class MqttPublisherLinkDies : public testing::TestWithParam<int> {};

// A message the library has taken is never queued by us again: after the reconnection
// every reading reaches a subscriber exactly once (by its seq), the one the write failed
// for included.
TEST_P(MqttPublisherLinkDies, AMessageTheLibraryTookGoesOutOnce) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    constexpr int kCount = 12;
    CLinkDiesUnderAPublish ops(1, GetParam());
    CMqttPublisher::SOptions options = Options(broker.Port());
    options.ops = &ops;
    CMqttPublisher publisher(std::move(options));
    ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
    publisher.OnEvent(Opened(1));  // seq 1
    // Acknowledged first: nothing else is unacknowledged when the link dies, so nothing
    // else may lawfully come twice.
    ASSERT_TRUE(publisher.WaitDelivered(kWait));
    for (int i = 0; i < kCount; ++i) {
        publisher.OnReading(Reading(i));  // seq 2 to kCount + 1
    }
    ASSERT_TRUE(publisher.WaitDelivered(kWait)) << broker.Log();
    ASSERT_TRUE(ops.Failed());
    EXPECT_NE(ops.LibraryRc(), MOSQ_ERR_SUCCESS);
    // The broker passes one client's messages on in order: once this one is in, so is
    // every copy of those before it.
    SMonitorEvent closed = Opened(1);
    closed.event = EMonitorEvent::PortClosed;
    publisher.OnEvent(closed);
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) {
            return std::any_of(m.begin(), m.end(), [](const SReceived& r) {
                return r.payload.find("port-closed") != std::string::npos;
            });
        },
        kWait));
    std::vector<int> seqs;
    int onlines = 0;
    for (const SReceived& m : subscriber.Messages()) {
        if (m.topic.ends_with("/reading")) {
            seqs.push_back(Seq(m));
        }
        onlines += m.topic.ends_with("/status") && m.payload != "offline";
    }
    std::sort(seqs.begin(), seqs.end());
    std::vector<int> once(kCount);
    std::iota(once.begin(), once.end(), 2);
    EXPECT_EQ(seqs, once);
    EXPECT_EQ(onlines, 2);  // the link did come back
}

INSTANTIATE_TEST_SUITE_P(LostOrNone, MqttPublisherLinkDies,
                         testing::Values(MOSQ_ERR_CONN_LOST, MOSQ_ERR_NO_CONN),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == MOSQ_ERR_CONN_LOST ? "ConnLost" : "NoConn";
                         });

// Trace lines kept for a test to wait for.
class CTraceLines final : public ITraceSink {
public:
    void TraceLine(std::string_view line) override {
        std::lock_guard lock(m_mutex);
        m_text += line;
        m_changed.notify_all();
    }
    bool WaitFor(const std::string& part, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout,
                                  [&] { return m_text.find(part) != std::string::npos; });
    }
    std::string Text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
};

// A private CA and a certificate for 127.0.0.1 signed by it, made with openssl.
bool MakeCertificates(const std::string& folder) {
    const std::string run = "cd '" + folder +
                            "' && openssl req -x509 -newkey ec -pkeyopt "
                            "ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt "
                            "-days 2 -subj '/CN=Vemora test CA' && openssl req -newkey ec "
                            "-pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
                            "-out server.csr -subj '/CN=127.0.0.1' && printf "
                            "'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && openssl x509 -req "
                            "-in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out "
                            "server.crt -days 2 -extfile ext.cnf";
    return std::system(("(" + run + ") >/dev/null 2>&1").c_str()) == 0;
}

TEST(MqttPublisher, TlsTrustsThePrivateCaGivenAndNotOtherwise) {
    const int tlsPort = FreeLocalPort();
    CMosquittoBroker broker;
    if (!broker.Found() || std::system("command -v openssl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mosquitto or openssl is not installed";
    }
    ASSERT_TRUE(MakeCertificates(broker.Folder()));
    {
        std::ofstream config(broker.Folder() + "/mosquitto.conf", std::ios::app);
        config << "listener " << tlsPort << " 127.0.0.1\n"
               << "cafile " << broker.Folder() << "/ca.crt\n"
               << "certfile " << broker.Folder() << "/server.crt\n"
               << "keyfile " << broker.Folder() << "/server.key\n";
    }
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/status");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    std::string error;
    CMqttPublisher::SOptions options = Options(broker.Port());
    options.url =
        *CMqttUrl::Parse("mqtts://127.0.0.1:" + std::to_string(tlsPort) + "/ward3", &error);
    {
        // The system's CA store does not know our CA: no connection.
        CTraceLines trace;
        CMqttPublisher::SOptions systemStore = options;
        systemStore.trace = &trace;
        CMqttPublisher publisher(std::move(systemStore));
        ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
        publisher.OnEvent(Opened(1));
        ASSERT_TRUE(trace.WaitFor("TLS", kWait)) << trace.Text();
        EXPECT_FALSE(publisher.IsConnected());
    }
    options.caFile = broker.Folder() + "/ca.crt";
    {
        // Our CA, but a name the certificate does not carry (it is for IP 127.0.0.1).
        CTraceLines trace;
        CMqttPublisher::SOptions wrongName = options;
        wrongName.url =
            *CMqttUrl::Parse("mqtts://localhost:" + std::to_string(tlsPort) + "/ward3", &error);
        wrongName.trace = &trace;
        CMqttPublisher publisher(std::move(wrongName));
        ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
        publisher.OnEvent(Opened(1));
        ASSERT_TRUE(trace.WaitFor("TLS", kWait)) << trace.Text();
        EXPECT_FALSE(publisher.IsConnected());
    }
    CMqttPublisher publisher(std::move(options));
    ASSERT_TRUE(publisher.IsOk()) << publisher.Error();
    publisher.OnEvent(Opened(1));
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().payload == kOnline; }, kWait))
        << broker.Log();
}

}  // namespace
}  // namespace vemora::test
