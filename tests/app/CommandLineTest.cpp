// SPDX-License-Identifier: MIT
// CCommandLine and the vemora executable's handling of its arguments.
#include <gtest/gtest.h>

#include <QProcess>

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
        ParseRow{"BadAfterHelp", {"--help", "--bogus"}, A::Error, "--bogus"},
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

TEST(CommandLine, HelpSaysHowPortNumbersNameDevices) {
    const std::string help = CCommandLine::HelpText("vemora");
    for (const char* part :
         {"--port COMn=PATH", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "--demo", "--trace",
          "--list", "--version", "-v,", "-platform", "dialout", "/dev/serial/by-id/", "--reconnect",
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

}  // namespace
}  // namespace vemora
