// SPDX-License-Identifier: MIT
// CCommandLine and the vemora executable's handling of its arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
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
        ParseRow{"BaudRatesListed", {"--headless", "--baud"}, A::Error, "--baud 9600|19200|57600"},
        ParseRow{"BaudAsTheListReads", {"--headless", "--baud", "56000"}, A::Error, "\"56000\""},
        ParseRow{"BaudWithALeadingZero", {"--headless", "--baud", "09600"}, A::Error, "09600"},
        ParseRow{"Reconnect", {"--reconnect"}, A::Run, ""},
        ParseRow{"StaleAfter", {"--stale-after", "2.5"}, A::Run, ""},
        ParseRow{"StaleZero", {"--stale-after", "0"}, A::Error, "--stale-after 0"},
        ParseRow{"StaleWord", {"--stale-after", "5s"}, A::Error, "--stale-after 5s"},
        ParseRow{"StaleNaN", {"--stale-after=nan"}, A::Error, "from 0.1 to 86400"},
        ParseRow{"StaleWithoutValue", {"--stale-after"}, A::Error, "needs a value"},
        ParseRow{"TrendCap", {"--trend-cap-mb", "500"}, A::Run, ""},
        ParseRow{"TrendCapZero", {"--trend-cap-mb=0"}, A::Error, "--trend-cap-mb 0"},
        ParseRow{"TrendCapHuge", {"--trend-cap-mb", "1025"}, A::Error, "from 1 to 1024"},
        ParseRow{"TrendCapWord", {"--trend-cap-mb", "1G"}, A::Error, "--trend-cap-mb 1G"}),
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
    EXPECT_EQ(plain.m_nTrendCapMb, 0u);
    EXPECT_EQ(CCommandLine::Parse({"--trend-cap-mb", "500"}).m_nTrendCapMb, 500u);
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
    // The platform chosen for the toolkit (empty: its own choice), or a part of the message.
    std::string platformOrMessage = "no display";
    std::vector<std::string> installed = {"minimal", "offscreen", "wayland", "xcb"};
};

class DisplayCheck : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayCheck, TheWindowStartsOnlyWithAPlatformAndItsDisplay) {
    const auto& env = GetParam().environment;
    const SPlatformChoice choice = ChoosePlatform(
        GetParam().toolkitArgs,
        [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        },
        GetParam().installed);
    EXPECT_EQ(choice.message.empty(), GetParam().windowMayStart) << choice.message;
    if (GetParam().windowMayStart) {
        EXPECT_EQ(choice.platform, GetParam().platformOrMessage);
    } else {
        EXPECT_EQ(choice.platform, "");
        EXPECT_NE(choice.message.find(GetParam().platformOrMessage), std::string::npos)
            << choice.message;
        EXPECT_NE(choice.message.find("--headless"), std::string::npos);
    }
}

using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayCheck,
    ::testing::Values(
        DisplayRow{"Nothing", {}, {}, false},
        DisplayRow{"EmptyDisplay", {}, {{"DISPLAY", ""}}, false},
        DisplayRow{"X", {}, {{"DISPLAY", ":0"}}, true, ""},
        DisplayRow{"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true, ""},
        DisplayRow{"XcbWithoutDisplay", {}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        DisplayRow{"WaylandWithoutDisplay", {}, {{"QT_QPA_PLATFORM", "wayland"}}, false},
        DisplayRow{"Offscreen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true, ""},
        DisplayRow{
            "MinimalWithOptions", {}, {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true, ""},
        DisplayRow{"PlatformOption", {"-platform", "offscreen"}, {}, true, ""},
        DisplayRow{
            "PlatformOptionWins", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        DisplayRow{"DisplayOption", {"-display", ":1"}, {}, true, ""},
        // Without qt6-wayland: a Wayland-only session is told what to install; with X
        // beside it, X is chosen before the toolkit could warn about the missing plugin.
        DisplayRow{"WaylandWithoutItsPlugin",
                   {},
                   {{"WAYLAND_DISPLAY", "wayland-0"}},
                   false,
                   "apt-get install qt6-wayland\n",
                   Names{"offscreen", "xcb"}},
        DisplayRow{"WaylandAndXWithoutTheWaylandPlugin",
                   {},
                   {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
                   true,
                   "xcb",
                   Names{"offscreen", "xcb"}},
        DisplayRow{"WaylandSessionWithoutItsSocketName",
                   {},
                   {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
                   true,
                   "xcb"},
        DisplayRow{"WaylandAndX", {}, {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}}, true, ""},
        DisplayRow{"XWithoutAnyPlugin", {}, {{"DISPLAY", ":0"}}, false, "libqt6gui6", Names{}},
        DisplayRow{"NamedListTheToolkitWalks",
                   {},
                   {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}},
                   true,
                   "",
                   Names{"xcb"}},
        DisplayRow{"NamedUnknown",
                   {},
                   {{"QT_QPA_PLATFORM", "Vemora-None"}, {"DISPLAY", ":0"}},
                   false,
                   "no platform plugin named \"vemora-none\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, HelpSaysHowPortNumbersNameDevices) {
    const std::string help = CCommandLine::HelpText("vemora");
    for (const char* part : {"--port COMn=PATH",
                             "/dev/ttyUSB*",
                             "/dev/ttyACM*",
                             "/dev/ttyS*",
                             "--demo",
                             "--trace",
                             "--list",
                             "--version",
                             "-v,",
                             "-platform",
                             "dialout",
                             "/dev/serial/by-id/",
                             "--record FILE",
                             "--headless",
                             "--baud RATE",
                             "SIGINT",
                             "elapsed_ms",
                             "--reconnect",
                             "--stale-after SECONDS",
                             "--trend-cap-mb MB"}) {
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
        ExeRow{"PortTwice",
               {"--headless", "--port", "COM1=/a", "--port", "COM01=/b"},
               2,
               "",
               "--port COM1 is given twice"},
        ExeRow{"NoTerminal",
               {"--headless", "--port", "COM1=/dev/null"},
               1,
               "",
               "(/dev/null): not a serial device: Inappropriate ioctl for device"},
        ExeRow{"MissingValue", {"--port"}, 2, "", "needs a value"},
        ExeRow{"Positional", {"extra"}, 2, "", "unexpected argument"},
        ExeRow{"NoDisplay", {}, 1, "", "no display found"},
        ExeRow{"NoDisplayRecording", {"--record", "-"}, 1, "", "--headless"},
        ExeRow{"BadBaud", {"--headless", "--baud", "300"}, 2, "", "--baud \"300\""},
        ExeRow{"BaudForTheWindow", {"--baud", "9600"}, 2, "", "--baud is for --headless"},
        ExeRow{"TrendCapHeadless",
               {"--headless", "--trend-cap-mb", "5"},
               2,
               "",
               "--trend-cap-mb is for the window"},
        ExeRow{"LangHeadless", {"--headless", "--lang", "en"}, 2, "", "--lang is for the window"},
        // An option that does nothing in its mode is refused, not ignored.
        ExeRow{"ToolkitOptionHeadless",
               {"--headless", "-platform", "offscreen"},
               2,
               "",
               "-platform is an option of the window's toolkit; --headless starts none"},
        ExeRow{"ToolkitFlagHeadless", {"--headless", "-reverse"}, 2, "", "-reverse is an option"},
        ExeRow{"HeadlessList", {"--list", "--headless"}, 2, "", "--headless is for a run"},
        ExeRow{"RecordList", {"--list", "--record", "-"}, 2, "", "--record is for a run"},
        ExeRow{"ReconnectList", {"--reconnect", "--list"}, 2, "", "--reconnect is for a run"},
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

// The toolkit as a machine without some of its platform plugins has it: the program runs
// in a mount namespace where a folder of ours lies over the toolkit's platform plugins.
struct PluginRow {
    const char* name;
    QStringList plugins;  // files copied from the toolkit's folder; none: an empty folder
    const char* stderrPart;
    const char* notInStderr;
};

// Starts the program with only the named plugin files in the toolkit's platform folder.
// Exit status 99: no mount namespace could be made here.
void StartOverPlugins(QProcess& process, const QTemporaryDir& folder, const QStringList& plugins,
                      const QProcessEnvironment& env, const QStringList& args) {
    const QString platforms =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString& plugin : plugins) {
        ASSERT_TRUE(QFile::copy(platforms + QLatin1Char('/') + plugin, folder.filePath(plugin)));
    }
    // Root has its own mount namespace; others borrow root's in a user namespace.
    QStringList unshare{QStringLiteral("--mount")};
    if (::geteuid() != 0) {
        unshare.prepend(QStringLiteral("--map-root-user"));
    }
    const QString script =
        QStringLiteral("mount --bind \"$1\" \"$2\" || exit 99; shift 2; exec \"$@\"");
    process.setProcessEnvironment(env);
    process.start(
        QStringLiteral("unshare"),
        unshare +
            QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                        folder.path(), platforms, QStringLiteral(VEMORA_EXE)} +
            args);
}

bool NoNamespace(const QProcess& process, const QString& error) {
    return process.state() == QProcess::NotRunning &&
           (process.exitCode() == 99 || error.contains(QStringLiteral("unshare:")));
}

class WithoutPlugins : public ::testing::TestWithParam<PluginRow> {};

TEST_P(WithoutPlugins, AWaylandSessionIsToldWhatToInstallAndTheProgramExits1) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-vemora-test-none"));
    ASSERT_NO_FATAL_FAILURE(StartOverPlugins(process, folder, GetParam().plugins, env, {}));
    if (!process.waitForStarted(5000)) {
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    }
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString error = QString::fromUtf8(process.readAllStandardError());
    if (NoNamespace(process, error)) {
        GTEST_SKIP() << "no mount namespace here: " << error.toStdString();
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << error.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().stderrPart))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("vemora --headless"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QString::fromUtf8(GetParam().notInStderr))) << error.toStdString();
}

// With X beside the Wayland session, the window opens on X and the toolkit says nothing
// about the Wayland plugin it would have looked for first.
TEST(WithoutPluginsOnX, WaylandAndXWithoutTheWaylandPluginOpenOnXWithoutAWarning) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs an X display (the desktop tier)";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-vemora-test-none"));
    ASSERT_NO_FATAL_FAILURE(StartOverPlugins(
        process, folder, {QStringLiteral("libqxcb.so")}, env,
        {QStringLiteral("--demo"), QStringLiteral("--record"), QStringLiteral("-")}));
    ASSERT_TRUE(process.waitForStarted(5000)) << "unshare (util-linux) is not installed";
    QByteArray out;
    // The window's port opened: the record's first event line.
    while (!out.contains("port-opened") && process.waitForReadyRead(20000)) {
        out += process.readAllStandardOutput();
    }
    process.terminate();  // --record: SIGTERM ends the window in order
    ASSERT_TRUE(process.waitForFinished(20000));
    out += process.readAllStandardOutput();
    const QString error = QString::fromUtf8(process.readAllStandardError());
    if (NoNamespace(process, error) && !out.contains("port-opened")) {
        GTEST_SKIP() << "no mount namespace here: " << error.toStdString();
    }
    EXPECT_TRUE(out.contains("port-opened")) << error.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("wayland"), Qt::CaseInsensitive))
        << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Plugins, WithoutPlugins,
                         ::testing::Values(PluginRow{"EmptyFolder",
                                                     {},
                                                     "apt-get install qt6-wayland libqt6gui6\n",
                                                     "no Qt platform plugin could be initialized"},
                                           PluginRow{"OnlyX",
                                                     {QStringLiteral("libqxcb.so")},
                                                     "apt-get install qt6-wayland\n",
                                                     "libqt6gui6"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
        ParseRow{"Bed", {"--mqtt", "mqtt://b/w", "--mqtt-bed", "bed 7"}, A::Run, ""},
        ParseRow{"BedAlone", {"--mqtt-bed", "bed-7"}, A::Error, "--mqtt-bed needs --mqtt"},
        ParseRow{"BedEmpty", {"--mqtt", "mqtt://b/w", "--mqtt-bed", ""}, A::Error, "needs a name"},
        ParseRow{"BedTwice",
                 {"--mqtt", "mqtt://b/w", "--mqtt-bed", "a", "--mqtt-bed", "b"},
                 A::Error,
                 "once"},
        // Topics the broker library refuses are refused here, before anything starts.
        ParseRow{"PrefixOver64KiB",
                 {"--mqtt", "mqtt://b/" + std::string(70000, 'w')},
                 A::Error,
                 "at most 65535 bytes"},
        ParseRow{"BedOver64KiB",
                 {"--mqtt", "mqtt://b/w", "--mqtt-bed", std::string(70000, 'b')},
                 A::Error,
                 "at most 65535 bytes"},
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

TEST(CommandLine, MqttBedIsMadeSafeForTopics) {
    const CCommandLine given = CCommandLine::Parse({"--mqtt", "mqtt://b/w", "--mqtt-bed", "bed#7"});
    EXPECT_EQ(given.m_mqttBed, "bed_7");
    const CCommandLine host = CCommandLine::Parse({"--mqtt", "mqtt://b/w"});
    EXPECT_FALSE(host.m_mqttBed.empty());  // this machine's name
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
                  {QStringLiteral("--mqtt"), QStringLiteral("mqtt://nurse:Pa/ss-s3cret@b:x/w")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("mqtt://...@b:x/w"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Pa/ss"))) << error.toStdString();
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
