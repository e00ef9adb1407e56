// SPDX-License-Identifier: MIT
// CCommandLine and the vemora executable's handling of its arguments.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>

#include "app/CommandLine.h"

namespace vemora {
namespace {

struct ParseRow {
    const char* name;
    std::vector<std::string> args;
    CCommandLine::Action action;
    const char* errorPart;  // for Action::Error: a part of the message
};

class CommandLineTable : public ::testing::TestWithParam<ParseRow> {};

TEST_P(CommandLineTable, ParsesAsTheTableSays) {
    const CCommandLine result = CCommandLine::Parse(GetParam().args);
    EXPECT_EQ(result.m_action, GetParam().action);
    if (GetParam().action == CCommandLine::Action::Error) {
        EXPECT_NE(result.m_error.find(GetParam().errorPart), std::string::npos) << result.m_error;
    } else {
        EXPECT_TRUE(result.m_error.empty());
    }
}

using A = CCommandLine::Action;
INSTANTIATE_TEST_SUITE_P(
    Args, CommandLineTable,
    ::testing::Values(
        ParseRow{"Nothing", {}, A::Run, ""}, ParseRow{"Demo", {"--demo"}, A::Run, ""},
        ParseRow{"Trace", {"--trace"}, A::Run, ""},
        ParseRow{"Port", {"--port", "COM2=/dev/ttyUSB0"}, A::Run, ""},
        ParseRow{"PortEquals", {"--port=COM16=/dev/ttyS0"}, A::Run, ""},
        ParseRow{"TwoPorts", {"--port", "COM1=/a", "--port", "COM2=/b"}, A::Run, ""},
        ParseRow{"Help", {"--help"}, A::Help, ""}, ParseRow{"ShortHelp", {"-h"}, A::Help, ""},
        ParseRow{"Version", {"--version"}, A::Version, ""},
        ParseRow{"List", {"--list", "--port", "COM2=/x"}, A::List, ""},
        ParseRow{"HelpWinsOverList", {"--list", "--help"}, A::Help, ""},
        ParseRow{"HelpWins", {"--version", "--help"}, A::Help, ""},
        ParseRow{"ShortVersion", {"-v"}, A::Version, ""},
        ParseRow{"Toolkit", {"-platform", "offscreen", "--demo"}, A::Run, ""},
        ParseRow{"ToolkitWithoutValue", {"--demo", "-style"}, A::Error, "-style needs a value"},
        ParseRow{"AfterDoubleDash", {"--", "--demo"}, A::Error, "--demo"},
        ParseRow{"Unknown", {"--bogus"}, A::Error, "--bogus"},
        ParseRow{"Positional", {"COM1"}, A::Error, "COM1"},
        ParseRow{"PortWithoutValue", {"--port"}, A::Error, "needs a value"},
        ParseRow{"PortZero", {"--port", "COM0=/x"}, A::Error, "COM0"},
        ParseRow{"Port17", {"--port", "COM17=/x"}, A::Error, "COM17"},
        ParseRow{"PortNoPath", {"--port", "COM1="}, A::Error, "COM1="},
        ParseRow{"PortNoEquals", {"--port", "COM1"}, A::Error, "COMn=PATH"},
        ParseRow{"DemoAndCom1", {"--demo", "--port", "COM1=/x"}, A::Error, "--demo"},
        ParseRow{"BadAfterHelp", {"--help", "--bogus"}, A::Error, "--bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, PortArgumentsReachThePortMap) {
    const CCommandLine result = CCommandLine::Parse({"--port", "COM3=/dev/vemora-x"});
    EXPECT_EQ(result.m_portMap.DevicePath(3), std::optional<std::string>("/dev/vemora-x"));
}

TEST(CommandLine, ToolkitOptionsAreKeptForTheToolkitAndOursAreNot) {
    const CCommandLine result = CCommandLine::Parse(
        {"--trace", "-platform", "offscreen", "--port=COM2=/x", "-reverse", "--style=Fusion"});
    ASSERT_EQ(result.m_action, CCommandLine::Action::Run) << result.m_error;
    EXPECT_TRUE(result.m_bTrace);
    EXPECT_EQ(result.m_toolkitArgs,
              (std::vector<std::string>{"-platform", "offscreen", "-style", "Fusion", "-reverse"}));
}

TEST(CommandLine, HelpSaysHowPortNumbersNameDevices) {
    const std::string help = CCommandLine::HelpText("vemora");
    for (const char* part :
         {"--port COMn=PATH", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "--demo", "--trace",
          "--list", "--version", "-v,", "-platform", "dialout", "/dev/serial/by-id/"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

// The real executable: bad arguments end with status 2 and a message, before any window.
struct ExeRow {
    const char* name;
    QStringList args;
    int status;
    const char* stdoutPart;
    const char* stderrPart;
};

class Executable : public ::testing::TestWithParam<ExeRow> {};

TEST_P(Executable, ExitsWithTheStatusAndSaysWhy) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // no window may be needed for these
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VEMORA_EXE), GetParam().args);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().status);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(GetParam().stdoutPart));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(GetParam().stderrPart));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Executable,
    ::testing::Values(
        ExeRow{"Help", {"--help"}, 0, "--port COMn=PATH", ""},
        ExeRow{"Version", {"--version"}, 0, "vemora 2.", ""},
        ExeRow{"List", {"--list", "--port", "COM2=/dev/vemora-x"}, 0, "COM2  /dev/vemora-x\n", ""},
        ExeRow{"ShortVersion", {"-v"}, 0, "vemora 2.", ""},
        ExeRow{"ToolkitOption", {"-platform", "offscreen", "--version"}, 0, "vemora 2.", ""},
        ExeRow{"Unknown", {"--bogus"}, 2, "", "unknown option \"--bogus\""},
        ExeRow{"BadPort", {"--port", "COM99=/x"}, 2, "", "COM99"},
        ExeRow{"MissingValue", {"--port"}, 2, "", "needs a value"},
        ExeRow{"Positional", {"extra"}, 2, "", "unexpected argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// -platform reaches QApplication: a platform that does not exist stops the start there.
TEST(ExecutableToolkit, PlatformOptionReachesTheToolkit) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VEMORA_EXE),
                  {QStringLiteral("-platform"), QStringLiteral("vemora-no-such-platform")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains(QStringLiteral("vemora-no-such-platform")));
}

// --mqtt and its companions.
INSTANTIATE_TEST_SUITE_P(
    Mqtt, CommandLineTable,
    ::testing::Values(
        ParseRow{"Url", {"--mqtt", "mqtt://broker/ward3"}, A::Run, ""},
        ParseRow{"UrlEquals", {"--mqtt=mqtts://u:p@broker:8884/w"}, A::Run, ""},
        ParseRow{"Fhir", {"--mqtt", "mqtt://b/w", "--mqtt-format", "fhir"}, A::Run, ""},
        ParseRow{"Json", {"--mqtt", "mqtt://b/w", "--mqtt-format=json"}, A::Run, ""},
        ParseRow{"Ca", {"--mqtt", "mqtts://b/w", "--mqtt-ca", "/etc/hostname"}, A::Run, ""},
        ParseRow{"BadUrl", {"--mqtt", "http://b/w"}, A::Error, "mqtt:// or mqtts://"},
        ParseRow{"NoPrefix", {"--mqtt", "mqtt://b"}, A::Error, "topic prefix"},
        ParseRow{"NoValue", {"--mqtt"}, A::Error, "--mqtt needs a value"},
        ParseRow{"Twice", {"--mqtt", "mqtt://b/w", "--mqtt", "mqtt://c/w"}, A::Error, "once"},
        ParseRow{"FormatAlone", {"--mqtt-format", "fhir"}, A::Error, "needs --mqtt"},
        ParseRow{"CaAlone", {"--mqtt-ca", "/etc/hostname"}, A::Error, "needs --mqtt"},
        ParseRow{"BadFormat",
                 {"--mqtt", "mqtt://b/w", "--mqtt-format", "xml"},
                 A::Error,
                 "json or fhir"},
        ParseRow{"CaWithoutTls",
                 {"--mqtt", "mqtt://b/w", "--mqtt-ca", "/etc/hostname"},
                 A::Error,
                 "mqtts://"},
        ParseRow{"CaUnreadable",
                 {"--mqtt", "mqtts://b/w", "--mqtt-ca", "/nonexistent/ca.pem"},
                 A::Error,
                 "/nonexistent/ca.pem"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, MqttPasswordComesFromTheEnvironmentWhenSet) {
    ::setenv(CCommandLine::kPasswordVariable, "from-env", 1);
    const CCommandLine withUser = CCommandLine::Parse({"--mqtt", "mqtt://nurse:url@b/w"});
    const CCommandLine withoutUser = CCommandLine::Parse({"--mqtt", "mqtt://b/w"});
    ::unsetenv(CCommandLine::kPasswordVariable);
    ASSERT_TRUE(withUser.m_mqttUrl) << withUser.m_error;
    EXPECT_EQ(withUser.m_mqttUrl->m_password, "from-env");
    EXPECT_EQ(withoutUser.m_action, CCommandLine::Action::Error);
    EXPECT_NE(withoutUser.m_error.find("user name"), std::string::npos) << withoutUser.m_error;
    const CCommandLine plain = CCommandLine::Parse({"--mqtt", "mqtt://nurse:url@b/w"});
    ASSERT_TRUE(plain.m_mqttUrl);
    EXPECT_EQ(plain.m_mqttUrl->m_password, "url");
}

TEST(ExecutableMqtt, ABadUrlIsShownWithoutItsPassword) {
    QProcess process;
    process.start(QStringLiteral(VEMORA_EXE),
                  {QStringLiteral("--mqtt"), QStringLiteral("mqtt://nurse:s3cret@b:x/w")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("mqtt://...@b:x/w"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << error.toStdString();
}

TEST(CommandLine, HidePasswordsOverwritesOnlyThePassword) {
    std::string url = "mqtt://nurse:s3cret@broker/w";
    std::string equals = "--mqtt=mqtts://n%40x:pw@broker:1/a";
    std::string plain = "mqtt://nurse@broker/w";
    std::string port = "COM1=/dev/ttyUSB0";
    char* argv[] = {port.data(), port.data(), url.data(), equals.data(), plain.data(), nullptr};
    CCommandLine::HidePasswords(5, argv);
    EXPECT_STREQ(argv[2], "mqtt://nurse:xxxxxx@broker/w");
    EXPECT_STREQ(argv[3], "--mqtt=mqtts://n%40x:xx@broker:1/a");
    EXPECT_STREQ(argv[4], "mqtt://nurse@broker/w");
    EXPECT_STREQ(argv[1], "COM1=/dev/ttyUSB0");
}

INSTANTIATE_TEST_SUITE_P(
    Mqtt, Executable,
    ::testing::Values(
        ExeRow{"BadScheme", {"--mqtt", "http://b/w"}, 2, "", "mqtt:// or mqtts://"},
        ExeRow{"BadPort", {"--mqtt", "mqtt://b:0/w"}, 2, "", "1 to 65535"},
        ExeRow{"Wildcard", {"--mqtt", "mqtt://b/w/#"}, 2, "", "wildcards"},
        ExeRow{
            "BadFormat", {"--mqtt", "mqtt://b/w", "--mqtt-format", "xml"}, 2, "", "json or fhir"},
        ExeRow{"Help", {"--help"}, 0, "--mqtt URL", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
