// SPDX-License-Identifier: MIT
// The vemora program with --mqtt: its last will, and a password it never shows.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "sensor/SensorThread.h"
#include "tests/publish/BrokerTestKit.h"
#include "tests/publish/MosquittoBroker.h"
#include "tests/publish/TestSubscriber.h"

namespace vemora::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool HasStatus(const std::vector<SReceived>& messages, const std::string& status) {
    return !messages.empty() && (status == "online" ? IsOnline(messages.back().payload)
                                                    : messages.back().payload == status);
}

// Runs vemora offscreen with the sensor model on COM1 and the given extra arguments.
void StartVemora(QProcess& process, const QStringList& args,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcessEnvironment environment = env;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VEMORA_EXE), QStringList{QStringLiteral("--demo")} + args);
    ASSERT_TRUE(process.waitForStarted(10000));
}

TEST(VemoraMqtt, StatusIsOnlineWhileRunningAndOfflineAfterSigkill) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    const std::string status = "ward3/" + HostName() + "/COM1/status";
    CTestSubscriber subscriber(broker.Port(), status);
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    QProcess vemora;
    StartVemora(vemora, {QStringLiteral("--mqtt"),
                         QStringLiteral("mqtt://127.0.0.1:%1/ward3").arg(broker.Port())});
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return HasStatus(m, "online"); }, kWait))
        << vemora.readAllStandardError().toStdString();
    // No goodbye of its own: the broker speaks the last will.
    ::kill(static_cast<pid_t>(vemora.processId()), SIGKILL);
    ASSERT_TRUE(vemora.waitForFinished(10000));
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return HasStatus(m, "offline"); }, kWait));
    // Retained: a station that looks only now still learns it.
    CTestSubscriber late(broker.Port(), status);
    ASSERT_TRUE(late.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().retained && HasStatus(m, "offline"); },
        kWait));
}

// The bedside box with --reconnect: the sensor's line hangs up and comes back behind its
// link; the ward hears the loss and the return, and readings again after it.
TEST(VemoraMqtt, AHeadlessBoxTellsTheWardOfALossAndTheReturn) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    char folder[] = "/tmp/vemora-mqtt-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    SSensorOptions options;
    options.frameRate = 20;
    options.hangupAfterSeconds = 0.5;
    options.comeBackAfter = 1.0;
    options.link = std::string(folder) + "/sensor";
    auto sensor = std::make_unique<CSensorThread>(options);
    ASSERT_TRUE(sensor->IsOk()) << sensor->Error();
    CTestSubscriber subscriber(broker.Port(), "ward3/bed-r/COM1/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    QProcess vemora;
    vemora.start(
        QStringLiteral(VEMORA_EXE),
        {QStringLiteral("--headless"), QStringLiteral("--reconnect"), QStringLiteral("--port"),
         QStringLiteral("COM1=") + QString::fromStdString(options.link), QStringLiteral("--record"),
         QStringLiteral("/dev/null"), QStringLiteral("--mqtt"),
         QStringLiteral("mqtt://127.0.0.1:%1/ward3").arg(broker.Port()),
         QStringLiteral("--mqtt-bed"), QStringLiteral("bed-r")});
    ASSERT_TRUE(vemora.waitForStarted(10000));
    const auto position = [](const std::vector<SReceived>& m, const std::string& part,
                             std::size_t from) {
        for (std::size_t i = from; i < m.size(); ++i) {
            if (m[i].payload.find(part) != std::string::npos) {
                return i;
            }
        }
        return m.size();
    };
    const bool told = subscriber.WaitFor(
        [&](const std::vector<SReceived>& m) {
            const std::size_t lost = position(m, "\"port-lost\"", 0);
            const std::size_t back = position(m, "\"port-reconnected\"", lost);
            return back < m.size() && position(m, "\"kind\":\"temperature\"", back) < m.size();
        },
        kWait);
    ::kill(static_cast<pid_t>(vemora.processId()), SIGTERM);
    ASSERT_TRUE(vemora.waitForFinished(10000));
    sensor.reset();
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(told) << vemora.readAllStandardError().toStdString();
    EXPECT_EQ(vemora.exitCode(), 0);
}

// A headless box with the sensor model on COM1 publishing to the broker.
void StartBox(QProcess& process, int brokerPort, const QStringList& more = {}) {
    StartVemora(process, QStringList{QStringLiteral("--headless"), QStringLiteral("--mqtt"),
                                     QStringLiteral("mqtt://127.0.0.1:%1/ward3").arg(brokerPort)} +
                             more);
}

struct HostRow {
    const char* name;
    const char* hostName;
    const char* bed;
};

class VemoraMqttHost : public ::testing::TestWithParam<HostRow> {};

// A machine's name that no topic may hold (the box spun at full CPU, silent, with no last
// will): the box publishes under the name made safe. Run in a UTS namespace of its own.
TEST_P(VemoraMqttHost, ANameNoTopicMayHoldIsMadeSafe) {
    if (::geteuid() != 0 || std::system("unshare -u true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root to give the program a host name of its own";
    }
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    QProcess vemora;
    const std::string hostName = GetParam().hostName;
    vemora.setChildProcessModifier([hostName] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(hostName.data(), hostName.size()) != 0) {
            ::_exit(99);
        }
    });
    StartBox(vemora, broker.Port());
    const std::string status = "ward3/" + std::string(GetParam().bed) + "/COM1/status";
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) {
            return std::any_of(m.begin(), m.end(), [&](const SReceived& r) {
                return r.topic == status && IsOnline(r.payload);
            });
        },
        kWait))
        << vemora.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(vemora.processId()), SIGKILL);
    ASSERT_TRUE(vemora.waitForFinished(10000));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return HasStatus(m, "offline"); }, kWait));
    EXPECT_EQ(subscriber.Messages().back().topic, status);
}

INSTANTIATE_TEST_SUITE_P(Names, VemoraMqttHost,
                         ::testing::Values(HostRow{"Hash", "bed#7", "bed_7"},
                                           HostRow{"Plus", "bed+7", "bed_7"},
                                           HostRow{"InvalidUtf8",
                                                   "bed\xFF"
                                                   "7",
                                                   "bed_7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two boxes of one image share the machine's name; --mqtt-bed keeps their topics apart, so
// one's last will leaves the other online.
TEST(VemoraMqtt, BoxesOfTheSameNameAreToldApartByTheirBeds) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/+/COM1/status");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    const auto statusOf = [](const std::vector<SReceived>& m, const std::string& topic) {
        std::string last;
        for (const SReceived& r : m) {
            last = r.topic == topic ? r.payload : last;
        }
        return last;
    };
    QProcess bed7;
    QProcess bed8;
    StartBox(bed7, broker.Port(), {QStringLiteral("--mqtt-bed"), QStringLiteral("bed-7")});
    StartBox(bed8, broker.Port(), {QStringLiteral("--mqtt-bed"), QStringLiteral("bed-8")});
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) {
            return IsOnline(statusOf(m, "ward3/bed-7/COM1/status")) &&
                   IsOnline(statusOf(m, "ward3/bed-8/COM1/status"));
        },
        kWait))
        << bed7.readAllStandardError().toStdString() << bed8.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(bed7.processId()), SIGKILL);
    ASSERT_TRUE(bed7.waitForFinished(10000));
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) { return statusOf(m, "ward3/bed-7/COM1/status") == "offline"; }, kWait));
    EXPECT_TRUE(IsOnline(statusOf(subscriber.Messages(), "ward3/bed-8/COM1/status")));
    bed8.terminate();
    EXPECT_TRUE(bed8.waitForFinished(10000));
}

struct StatusRow {
    const char* name;
    bool headless;
    const char* staleAfter;  // nullptr: not given
    const char* online;
};

class VemoraMqttStatus : public ::testing::TestWithParam<StatusRow> {};

// The ward page learns the bed's name and the stale time from the retained status, in the
// window's run as in the box's; going away is still the plain "offline".
TEST_P(VemoraMqttStatus, StatesTheBedAndTheStaleTime) {
    CMosquittoBroker broker;
    NEED_BROKER(broker);
    CTestSubscriber subscriber(broker.Port(), "ward3/3床/COM1/status");
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));
    QStringList args{QStringLiteral("--mqtt"),
                     QStringLiteral("mqtt://127.0.0.1:%1/ward3").arg(broker.Port()),
                     QStringLiteral("--mqtt-bed"), QString::fromUtf8("3床")};
    if (GetParam().headless) {
        args << QStringLiteral("--headless");
    }
    if (GetParam().staleAfter != nullptr) {
        args << QStringLiteral("--stale-after") << QString::fromLatin1(GetParam().staleAfter);
    }
    QProcess vemora;
    StartVemora(vemora, args);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return !m.empty(); }, kWait))
        << vemora.readAllStandardError().toStdString();
    EXPECT_EQ(subscriber.Messages().front().payload, GetParam().online);
    vemora.terminate();
    ASSERT_TRUE(vemora.waitForFinished(10000));
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return HasStatus(m, "offline"); }, kWait))
        << vemora.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VemoraMqttStatus,
    ::testing::Values(StatusRow{"Window", false, nullptr, R"({"state":"online","bed":"3床"})"},
                      StatusRow{"WindowStaleAfter", false, "2.5",
                                R"({"state":"online","bed":"3床","stale_after_s":2.5})"},
                      StatusRow{"HeadlessStaleAfter", true, "90",
                                R"({"state":"online","bed":"3床","stale_after_s":90})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProblemRow {
    const char* name;
    const char* url;  // %1: the port
    bool brokerListens;
    const char* said;
};

class VemoraMqttProblem : public ::testing::TestWithParam<ProblemRow> {};

// What keeps the box from publishing is said on stderr once, not at every retry, and
// not only with --trace.
TEST_P(VemoraMqttProblem, IsSaidOnceOnStderr) {
    CMosquittoBroker broker("allow_anonymous false\n");
    if (GetParam().brokerListens) {
        NEED_BROKER(broker);
    }
    const int port = GetParam().brokerListens ? broker.Port() : FreeLocalPort();
    QProcess vemora;
    StartVemora(vemora, {QStringLiteral("--headless"), QStringLiteral("--mqtt"),
                         QString::fromLatin1(GetParam().url).arg(port)});
    // Three tries at least: at once, after 1 s and after 2 s more.
    std::this_thread::sleep_for(4500ms);
    vemora.terminate();
    ASSERT_TRUE(vemora.waitForFinished(10000));
    const std::string said = vemora.readAllStandardError().toStdString();
    const auto first = said.find(GetParam().said);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(GetParam().said, first + 1), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Broker, VemoraMqttProblem,
    ::testing::Values(ProblemRow{"ClosedPort", "mqtt://127.0.0.1:%1/ward3", false,
                                 "Connection refused"},
                      ProblemRow{"NotAuthorised", "mqtt://nurse:wrong@127.0.0.1:%1/ward3", true,
                                 "not authorised"},
                      ProblemRow{"TlsToAPlainListener", "mqtts://127.0.0.1:%1/ward3", true, "TLS"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PasswordRow {
    const char* name;
    bool fromEnvironment;
};

class VemoraMqttPassword : public ::testing::TestWithParam<PasswordRow> {};

// The broker takes only the right password, so "online" proves it was used.
TEST_P(VemoraMqttPassword, NeverShowsInTheProcessListOrTheTrace) {
    const std::string secret = "s3cret-Pa55-7781";
    CMosquittoBroker broker("allow_anonymous false\n");
    if (!broker.Found()) {
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)";
    }
    // A later allow_anonymous wins; the password file names the one user.
    {
        std::ofstream config(broker.Folder() + "/mosquitto.conf", std::ios::app);
        config << "password_file " << broker.Folder() << "/passwd\n";
    }
    QProcess passwd;
    passwd.start(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), QStringLiteral("-c"),
                  QString::fromStdString(broker.Folder() + "/passwd"), QStringLiteral("nurse"),
                  QString::fromStdString(secret)});
    ASSERT_TRUE(passwd.waitForFinished(10000) && passwd.exitCode() == 0);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CTestSubscriber subscriber(broker.Port(), "ward3/+/+/status", "", "nurse", secret);
    ASSERT_TRUE(subscriber.WaitSubscribed(kWait));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString url;
    if (GetParam().fromEnvironment) {
        // The variable wins over a password in the URL, which is blanked all the same.
        env.insert(QStringLiteral("VEMORA_MQTT_PASSWORD"), QString::fromStdString(secret));
        url = QStringLiteral("mqtt://nurse:urlpass-4471@127.0.0.1:%1/ward3").arg(broker.Port());
    } else {
        env.remove(QStringLiteral("VEMORA_MQTT_PASSWORD"));
        url = QStringLiteral("mqtt://nurse:%1@127.0.0.1:%2/ward3")
                  .arg(QString::fromStdString(secret))
                  .arg(broker.Port());
    }
    QProcess vemora;
    StartVemora(vemora, {QStringLiteral("--trace"), QStringLiteral("--mqtt"), url}, env);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return HasStatus(m, "online"); }, kWait))
        << vemora.readAllStandardError().toStdString() << broker.Log();
    const std::string cmdline =
        ReadFile("/proc/" + std::to_string(vemora.processId()) + "/cmdline");
    EXPECT_NE(cmdline.find("nurse"), std::string::npos);  // the right process
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(cmdline.find("urlpass-4471"), std::string::npos);
    vemora.kill();
    ASSERT_TRUE(vemora.waitForFinished(10000));
    const std::string trace = vemora.readAllStandardError().toStdString();
    EXPECT_NE(trace.find("MQTT: connected"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(secret), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(Given, VemoraMqttPassword,
                         ::testing::Values(PasswordRow{"ByEnvironment", true},
                                           PasswordRow{"InTheUrl", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora::test
