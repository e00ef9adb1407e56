// SPDX-License-Identifier: MIT
// The vemora program with --mqtt: its last will, and a password it never shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <climits>
#include <fstream>
#include <sstream>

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
    return !messages.empty() && messages.back().payload == status;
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
        env.insert(QStringLiteral("VEMORA_MQTT_PASSWORD"), QString::fromStdString(secret));
        url = QStringLiteral("mqtt://nurse@127.0.0.1:%1/ward3").arg(broker.Port());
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
