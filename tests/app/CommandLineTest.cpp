// SPDX-License-Identifier: MIT
// CCommandLine and the vemora executable's handling of its arguments.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <map>

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"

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
        ParseRow{"BadAfterHelp", {"--help", "--bogus"}, A::Error, "--bogus"},
        ParseRow{"Record", {"--record", "/tmp/a.csv"}, A::Run, ""},
        ParseRow{"RecordStdout", {"--record=-", "--demo"}, A::Run, ""},
        ParseRow{"Headless", {"--headless", "--demo"}, A::Run, ""},
        ParseRow{"HeadlessBaud", {"--headless", "--baud", "57600"}, A::Run, ""},
        ParseRow{"RecordWithoutValue", {"--record"}, A::Error, "--record FILE"},
        ParseRow{"RecordEmpty", {"--record="}, A::Error, "file name"},
        ParseRow{"BaudWithoutHeadless", {"--baud", "9600"}, A::Error, "--headless"},
        ParseRow{"BadBaud", {"--headless", "--baud", "1200"}, A::Error, "9600, 19200 or 57600"},
        ParseRow{"BaudWithoutValue", {"--headless", "--baud"}, A::Error, "--baud 9600"},
        ParseRow{"Reconnect", {"--reconnect"}, A::Run, ""},
        ParseRow{"StaleAfter", {"--stale-after", "2.5"}, A::Run, ""},
        ParseRow{"StaleZero", {"--stale-after", "0"}, A::Error, "--stale-after 0"},
        ParseRow{"StaleWord", {"--stale-after", "5s"}, A::Error, "--stale-after 5s"},
        ParseRow{"StaleNaN", {"--stale-after=nan"}, A::Error, "from 0.1 to 86400"},
        ParseRow{"StaleWithoutValue", {"--stale-after"}, A::Error, "needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, PortArgumentsReachThePortMap) {
    const CCommandLine result = CCommandLine::Parse({"--port", "COM3=/dev/vemora-x"});
    EXPECT_EQ(result.m_portMap.DevicePath(3), std::optional<std::string>("/dev/vemora-x"));
}

TEST(CommandLine, WatchOptionsAreOffUnlessAsked) {
    const CCommandLine plain = CCommandLine::Parse({});
    EXPECT_FALSE(plain.m_bReconnect);
    EXPECT_EQ(plain.m_nStaleAfterMs, 0u);
    const CCommandLine asked = CCommandLine::Parse({"--reconnect", "--stale-after=2.5"});
    EXPECT_TRUE(asked.m_bReconnect);
    EXPECT_EQ(asked.m_nStaleAfterMs, 2500u);
}

TEST(CommandLine, ToolkitOptionsAreKeptForTheToolkitAndOursAreNot) {
    const CCommandLine result = CCommandLine::Parse(
        {"--trace", "-platform", "offscreen", "--port=COM2=/x", "-reverse", "--style=Fusion"});
    ASSERT_EQ(result.m_action, CCommandLine::Action::Run) << result.m_error;
    EXPECT_TRUE(result.m_bTrace);
    EXPECT_EQ(result.m_toolkitArgs,
              (std::vector<std::string>{"-platform", "offscreen", "-style", "Fusion", "-reverse"}));
}

TEST(CommandLine, HeadlessRecordAndBaudReachTheirFields) {
    const CCommandLine result =
        CCommandLine::Parse({"--headless", "--baud", "19200", "--record", "/tmp/x,y.csv"});
    ASSERT_EQ(result.m_action, CCommandLine::Action::Run) << result.m_error;
    EXPECT_TRUE(result.m_bHeadless);
    EXPECT_EQ(result.m_nBaud, 19200u);
    EXPECT_EQ(result.m_recordPath, std::optional<std::string>("/tmp/x,y.csv"));
    const CCommandLine plain = CCommandLine::Parse({});
    EXPECT_FALSE(plain.m_bHeadless);
    EXPECT_FALSE(plain.m_recordPath.has_value());
}

struct DisplayRow {
    const char* name;
    std::vector<std::string> toolkitArgs;
    std::map<std::string, std::string> environment;
    bool windowMayStart;
};

class DisplayCheck : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayCheck, TheWindowStartsOnlyWithADisplayOrAPlatformNeedingNone) {
    const auto& env = GetParam().environment;
    const std::string message =
        NoDisplayMessage(GetParam().toolkitArgs, [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        });
    EXPECT_EQ(message.empty(), GetParam().windowMayStart) << message;
    if (!message.empty()) {
        EXPECT_NE(message.find("no display"), std::string::npos);
        EXPECT_NE(message.find("--headless"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayCheck,
    ::testing::Values(
        DisplayRow{"Nothing", {}, {}, false},
        DisplayRow{"EmptyDisplay", {}, {{"DISPLAY", ""}}, false},
        DisplayRow{"X", {}, {{"DISPLAY", ":0"}}, true},
        DisplayRow{"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        DisplayRow{"XcbWithoutDisplay", {}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        DisplayRow{"WaylandWithoutDisplay", {}, {{"QT_QPA_PLATFORM", "wayland"}}, false},
        DisplayRow{"Offscreen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        DisplayRow{"MinimalWithOptions", {}, {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true},
        DisplayRow{"PlatformOption", {"-platform", "offscreen"}, {}, true},
        DisplayRow{
            "PlatformOptionWins", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        DisplayRow{"DisplayOption", {"-display", ":1"}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, HelpSaysHowPortNumbersNameDevices) {
    const std::string help = CCommandLine::HelpText("vemora");
    for (const char* part :
         {"--port COMn=PATH", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "--demo", "--trace",
          "--list", "--version", "-v,", "-platform", "dialout", "/dev/serial/by-id/",
          "--record FILE", "--headless", "--baud RATE", "SIGINT", "elapsed_ms", "--reconnect",
          "--stale-after SECONDS"}) {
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
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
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
        ExeRow{
            "HelpNamesTheChineseButton", {"--help"}, 0, "click 开始测试 (start test) to see", ""},
        ExeRow{"HelpInEnglish", {"--lang", "en", "--help"}, 0, "click Start to see readings", ""},
        ExeRow{"UnknownLanguage",
               {"--lang", "xx"},
               2,
               "",
               "--lang \"xx\": the interface's languages are zh, en"},
        ExeRow{"LanguageWithoutValue", {"--lang"}, 2, "", "--lang needs a value: --lang zh|en"},
        ExeRow{"Version", {"--version"}, 0, "vemora 2.", ""},
        ExeRow{"List", {"--list", "--port", "COM2=/dev/vemora-x"}, 0, "COM2  /dev/vemora-x\n", ""},
        ExeRow{"ShortVersion", {"-v"}, 0, "vemora 2.", ""},
        ExeRow{"ToolkitOption", {"-platform", "offscreen", "--version"}, 0, "vemora 2.", ""},
        ExeRow{"Unknown", {"--bogus"}, 2, "", "unknown option \"--bogus\""},
        ExeRow{"BadPort", {"--port", "COM99=/x"}, 2, "", "COM99"},
        ExeRow{"MissingValue", {"--port"}, 2, "", "needs a value"},
        ExeRow{"Positional", {"extra"}, 2, "", "unexpected argument"},
        ExeRow{"NoDisplay", {}, 1, "", "no display found"},
        ExeRow{"NoDisplayRecording", {"--record", "-"}, 1, "", "--headless"},
        ExeRow{"BadBaud", {"--headless", "--baud", "300"}, 2, "", "--baud \"300\""},
        ExeRow{"BaudForTheWindow", {"--baud", "9600"}, 2, "", "--baud is for --headless"},
        ExeRow{"RecordWithoutValue", {"--headless", "--record"}, 2, "", "--record needs a value"},
        ExeRow{"RecordInAMissingFolder",
               {"--headless", "--record", "/dev/vemora-no-such-folder/r.csv"},
               2,
               "",
               "cannot open the record"},
        ExeRow{"HeadlessWithoutItsPort",
               {"--headless", "--port", "COM1=/dev/vemora-test-no-such-device"},
               1,
               "",
               "cannot open COM1 (/dev/vemora-test-no-such-device)"}),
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

// VEMORA_LANG chooses when --lang does not; the source language is no translation.
TEST(CommandLine, TheLanguageComesFromTheOptionElseTheEnvironment) {
    ::setenv(CCommandLine::kLanguageVariable, "en", 1);
    const CCommandLine fromEnvironment = CCommandLine::Parse({});
    const CCommandLine optionFirst = CCommandLine::Parse({"--lang", "zh"});
    ::setenv(CCommandLine::kLanguageVariable, "klingon", 1);
    const CCommandLine unknown = CCommandLine::Parse({});
    ::unsetenv(CCommandLine::kLanguageVariable);
    EXPECT_EQ(fromEnvironment.m_language, "en");
    EXPECT_EQ(optionFirst.m_action, CCommandLine::Action::Run);
    EXPECT_EQ(optionFirst.m_language, "");
    EXPECT_EQ(unknown.m_action, CCommandLine::Action::Error);
    EXPECT_NE(unknown.m_error.find("VEMORA_LANG=\"klingon\""), std::string::npos)
        << unknown.m_error;
    EXPECT_EQ(CCommandLine::Parse({}).m_language, "");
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
