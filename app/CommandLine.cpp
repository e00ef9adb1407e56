// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include "app/InterfaceLanguage.h"

#include <unistd.h>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>

#include "platform/core/PortName.h"
#include "platform/core/PortRange.h"
#include "publish/MqttPublisher.h"
#include "serial/LineRates.h"

#ifndef VEMORA_VERSION
// Used when the build supplies no VEMORA_VERSION; VersionText then prints "vemora unknown". A
// value from the build must expand to a quoted string, because it is appended to a std::string.
#define VEMORA_VERSION "unknown"
#endif

namespace vemora {

namespace {

// QApplication's own options, passed on to it unchanged.
constexpr std::array kToolkitValueOptions = {
    "platform", "platformpluginpath", "platformtheme", "plugin",      "qmljsdebugger",
    "style",    "stylesheet",         "session",       "display",     "geometry",
    "name",     "qwindowgeometry",    "qwindowicon",   "qwindowtitle"};
// These options stand alone. A name moved from here to the value table would make the parser take
// the next argument as its value, and Parse hands the two tables on in different shapes.
constexpr std::array kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Gives UTF-8, the encoding in which Parse reads the arguments with fromStdString, so a path or
// name goes through Qt and back in one encoding.
std::string Std(const QString& text) {
    return text.toStdString();
}

// The argument as the user wrote it that names the option called name.
std::string Spelling(const std::vector<std::string>& args, const QString& name) {
    // Qt reports an unknown option without its dashes, while the message should show what was
    // typed. For the name "bogus", the argument "--bogus=3" is cut at '=' to "--bogus", loses its
    // two dashes, matches, and is returned whole.
    for (const std::string& arg : args) {
        const QString option = QString::fromStdString(arg).section(QLatin1Char('='), 0, 0);
        if (option.startsWith(QLatin1Char('-')) &&
            option.mid(option.startsWith(QStringLiteral("--")) ? 2 : 1) == name) {
            return arg;
        }
    }
    // No argument matched, so the bare name from Qt is better than an empty message.
    return Std(name);
}

// The rates --baud takes, between each two and before the last: "9600, 19200 or 57600".
std::string OfferedBauds(std::string_view between, std::string_view beforeLast) {
    std::string text;
    for (std::size_t i = 0; i < kLineRates.size(); ++i) {
        if (i != 0) {
            text += i + 1 == kLineRates.size() ? beforeLast : between;
        }
        text += std::to_string(kLineRates[i].baud);
    }
    return text;
}

}  // namespace

CCommandLine CCommandLine::Parse(const std::vector<std::string>& args) {
    CCommandLine result;
    const auto fail = [&result](std::string message) {
        result.m_action = Action::Error;
        result.m_error = std::move(message);
        return result;
    };

    QCommandLineParser parser;
    // "-platform" is one option, as QApplication reads it, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption trace(QStringLiteral("trace"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("COMn=PATH"));
    const QCommandLineOption record(QStringLiteral("record"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    parser.addOptions({help, version, demo, trace, list, port, record, headless, baud});
    // Following a lost device back, and the stale-reading watchdog.
    const QCommandLineOption reconnect(QStringLiteral("reconnect"));
    const QCommandLineOption staleAfter(QStringLiteral("stale-after"), QString(),
                                        QStringLiteral("SECONDS"));
    parser.addOptions({reconnect, staleAfter});
    const QCommandLineOption trendCap(QStringLiteral("trend-cap-mb"), QString(),
                                      QStringLiteral("MB"));
    parser.addOption(trendCap);
    const QCommandLineOption lang(QStringLiteral("lang"), QString(), QStringLiteral("LANG"));
    parser.addOption(lang);
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption mqttFormat(QStringLiteral("mqtt-format"), QString(),
                                        QStringLiteral("json|fhir"));
    const QCommandLineOption mqttBed(QStringLiteral("mqtt-bed"), QString(), QStringLiteral("NAME"));
    parser.addOptions({mqtt, mqttCa, mqttFormat, mqttBed});
    for (const char* name : kToolkitValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kToolkitFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList arguments{QStringLiteral("vemora")};
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            return fail("unknown option \"" +
                        Spelling(args, parser.unknownOptionNames().constFirst()) + "\"");
        }
        // The only other failure: the last option wants a value and none follows.
        const std::string last = args.empty() ? std::string() : args.back();
        if (last == "--port" || last == "-port") {
            return fail("--port needs a value: --port COMn=PATH");
        }
        if (last == "--record" || last == "-record") {
            return fail("--record needs a value: --record FILE (- for standard output)");
        }
        if (last == "--baud" || last == "-baud") {
            return fail("--baud needs a value: --baud " + OfferedBauds("|", "|"));
        }
        if (last == "--lang" || last == "-lang") {
            return fail("--lang needs a value: --lang " +
                        Std(CInterfaceLanguage::Available().join(QLatin1Char('|'))));
        }
        if (last == "--mqtt" || last == "-mqtt") {
            return fail("--mqtt needs a value: --mqtt mqtt://host/prefix");
        }
        return fail(last + " needs a value");
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail("unexpected argument \"" + Std(parser.positionalArguments().constFirst()) +
                    "\"");
    }

    std::set<unsigned> given;
    for (const QString& value : parser.values(port)) {
        std::string error;
        if (!result.m_portMap.AssignFromArgument(Std(value), &error)) {
            return fail("--port " + error);
        }
        // A second path for the same port would silently win over the first.
        const auto prefix = static_cast<qsizetype>(kPortPrefix.size());
        const unsigned number = value.mid(prefix, value.indexOf(u'=') - prefix).toUInt();
        if (!given.insert(number).second) {
            return fail("--port " + PortName(number) +
                        " is given twice; give each port one device");
        }
        if (value.startsWith(QString::fromStdString(PortName(1) + "="))) {
            result.m_bCom1Assigned = true;
        }
    }
    result.m_bReconnect = parser.isSet(reconnect);
    if (parser.isSet(staleAfter)) {
        bool ok = false;
        const QString text = parser.value(staleAfter);
        const double seconds = text.toDouble(&ok);
        // At least a tenth of a second, at most a day: a wrong unit shows as an error.
        if (!ok || !(seconds >= 0.1 && seconds <= 86400.0)) {
            return fail("--stale-after " + Std(text) + ": not a time in seconds from 0.1 to 86400");
        }
        result.m_nStaleAfterMs = static_cast<unsigned>(seconds * 1000.0 + 0.5);
    }
    if (parser.isSet(trendCap)) {
        bool ok = false;
        const QString text = parser.value(trendCap);
        const uint mb = text.toUInt(&ok);
        if (!ok || mb < 1 || mb > 1024) {
            return fail("--trend-cap-mb " + Std(text) + ": not a size in MB from 1 to 1024");
        }
        result.m_nTrendCapMb = mb;
    }
    {
        const char* fromEnvironment = std::getenv(kLanguageVariable);
        const bool given = parser.isSet(lang);
        if (given || (fromEnvironment != nullptr && *fromEnvironment != '\0')) {
            const QString language =
                given ? parser.values(lang).constLast() : QString::fromLocal8Bit(fromEnvironment);
            const QStringList available = CInterfaceLanguage::Available();
            if (!available.contains(language)) {
                return fail(
                    (given ? std::string("--lang ") : std::string(kLanguageVariable) + "=") + "\"" +
                    Std(language) + "\": the interface's languages are " +
                    Std(available.join(QStringLiteral(", "))));
            }
            if (language != QLatin1String(CInterfaceLanguage::kSourceLanguage)) {
                result.m_language = Std(language);
            }
        }
    }
    result.m_bDemo = parser.isSet(demo);
    result.m_bTrace = parser.isSet(trace);
    if (parser.isSet(record)) {
        result.m_recordPath = Std(parser.values(record).constLast());
        if (result.m_recordPath->empty()) {
            return fail("--record needs a file name (- for standard output)");
        }
    }
    result.m_bHeadless = parser.isSet(headless);
    // Window-only options: accepted without the window they would do nothing.
    if (result.m_bHeadless && parser.isSet(trendCap)) {
        return fail("--trend-cap-mb is for the window's trend; --headless keeps no trend");
    }
    if (result.m_bHeadless && parser.isSet(lang)) {
        return fail("--lang is for the window's texts; --headless shows none");
    }
    if (result.m_bHeadless) {
        for (const auto& names : {std::span<const char* const>(kToolkitValueOptions),
                                  std::span<const char* const>(kToolkitFlags)}) {
            for (const char* name : names) {
                if (parser.isSet(QString::fromLatin1(name))) {
                    return fail(std::string("-") + name +
                                " is an option of the window's toolkit; --headless starts none");
                }
            }
        }
    }
    // --list prints the map and ends: what a run would use is refused, not ignored.
    if (parser.isSet(list) && !parser.isSet(help) && !parser.isSet(version)) {
        for (const QCommandLineOption* option : {&headless, &record, &demo, &trace, &reconnect,
                                                 &staleAfter, &baud, &trendCap, &mqtt}) {
            if (parser.isSet(*option)) {
                return fail("--" + Std(option->names().constLast()) +
                            " is for a run; --list prints the ports and ends");
            }
        }
    }
    if (parser.isSet(baud)) {
        const QString value = parser.values(baud).constLast();
        if (!result.m_bHeadless) {
            return fail("--baud is for --headless; the window chooses its rate in its list");
        }
        if (std::none_of(kLineRates.begin(), kLineRates.end(), [&](const SLineRate& rate) {
                return value == QString::number(rate.baud);
            })) {
            return fail("--baud \"" + Std(value) + "\": the rate is " + OfferedBauds(", ", " or "));
        }
        result.m_nBaud = value.toUInt();
    }
    if (result.m_bDemo && result.m_bCom1Assigned) {
        return fail(
            "--demo puts the sensor model on COM1; it cannot be combined with --port COM1=...");
    }
    if (const std::string error =
            result.ParseMqtt(parser.values(mqtt), parser.values(mqttCa), parser.values(mqttFormat),
                             parser.values(mqttBed));
        !error.empty()) {
        return fail(error);
    }
    for (const char* name : kToolkitValueOptions) {
        for (const QString& value : parser.values(QString::fromLatin1(name))) {
            result.m_toolkitArgs.push_back(std::string("-") + name);
            result.m_toolkitArgs.push_back(Std(value));
        }
    }
    for (const char* name : kToolkitFlags) {
        if (parser.isSet(QString::fromLatin1(name))) {
            result.m_toolkitArgs.push_back(std::string("-") + name);
        }
    }
    if (parser.isSet(help)) {
        result.m_action = Action::Help;
    } else if (parser.isSet(version)) {
        result.m_action = Action::Version;
    } else if (parser.isSet(list)) {
        result.m_action = Action::List;
    }
    return result;
}

// The URL is parsed first because the password, certificate and topic checks below all use its
// parts. An empty return means success, with or without a URL.
std::string CCommandLine::ParseMqtt(const QStringList& urls, const QStringList& caFiles,
                                    const QStringList& formats, const QStringList& beds) {
    // For other options the last one wins; here a repeat is an error, so two brokers or two bed
    // names cannot silently become one.
    if (urls.size() > 1 || caFiles.size() > 1 || formats.size() > 1 || beds.size() > 1) {
        return "--mqtt, --mqtt-ca, --mqtt-format and --mqtt-bed may each be given once";
    }
    if (urls.isEmpty()) {
        // The other MQTT options mean nothing without a broker. If several are given, the first in
        // the order certificate, format, bed is named.
        if (!caFiles.isEmpty() || !formats.isEmpty() || !beds.isEmpty()) {
            return (!caFiles.isEmpty()   ? "--mqtt-ca"
                    : !formats.isEmpty() ? "--mqtt-format"
                                         : "--mqtt-bed") +
                   std::string(" needs --mqtt URL");
        }
        // No publishing was asked for. m_mqttUrl stays without a value, and m_mqttBed stays empty.
        return {};
    }
    std::string error;
    m_mqttUrl = CMqttUrl::Parse(Std(urls.constFirst()), &error);
    if (!m_mqttUrl) {
        return "--mqtt: " + error;
    }
    // Runs after the URL is parsed, so the variable replaces a password written there. Unlike
    // VEMORA_LANG, a variable set to an empty string counts as given, and m_bHasPassword becomes
    // true.
    if (const char* password = std::getenv(kPasswordVariable); password != nullptr) {
        if (m_mqttUrl->m_user.empty()) {
            return std::string(kPasswordVariable) +
                   " is set, so the --mqtt URL needs a user name: mqtt://USER@host/prefix";
        }
        m_mqttUrl->m_password = password;
        m_mqttUrl->m_bHasPassword = true;
    }
    if (!caFiles.isEmpty()) {
        m_mqttCaFile = Std(caFiles.constFirst());
        // A certificate file has no use on an unencrypted connection, so the combination is
        // refused instead of leaving the user to believe that TLS is on.
        if (!m_mqttUrl->m_bTls) {
            return "--mqtt-ca is for a TLS broker: --mqtt mqtts://...";
        }
        // Reports a missing or unreadable file at startup. It tests read permission and not the
        // content, so a readable file without a certificate passes here.
        if (::access(m_mqttCaFile.c_str(), R_OK) != 0) {
            return "--mqtt-ca: cannot read \"" + m_mqttCaFile + "\": " + std::strerror(errno);
        }
    }
    if (!formats.isEmpty()) {
        const QString format = formats.constFirst();
        if (format != QStringLiteral("json") && format != QStringLiteral("fhir")) {
            return "--mqtt-format must be json or fhir, not \"" + Std(format) + "\"";
        }
        // A single flag is enough for two formats; without the option it keeps its default, false,
        // which is json.
        m_bMqttFhir = format == QStringLiteral("fhir");
    }
    // A missing option is passed to BedName below as an empty string. An empty name, as in
    // "--mqtt-bed=", would look the same and quietly give the default, so it is refused first.
    if (!beds.isEmpty() && beds.constFirst().isEmpty()) {
        return "--mqtt-bed needs a name, as in --mqtt-bed bed-7";
    }
    // Checked once here, so a topic the library would refuse never reaches it.
    m_mqttBed = CMqttPublisher::BedName(beds.isEmpty() ? std::string() : Std(beds.constFirst()));
    if (std::string error = CMqttPublisher::TopicError(m_mqttUrl->m_prefix, m_mqttBed);
        !error.empty()) {
        return "--mqtt: " + error;
    }
    return {};
}

// Works on the argument strings in place and keeps their length. It has to run after the arguments
// have been copied for Parse; earlier, the copy would hold the x's instead of the password.
void CCommandLine::HidePasswords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* scheme = std::strstr(argv[i], "://");
        if (scheme == nullptr) {
            continue;
        }
        char* authority = scheme + 3;
        // The user and host part ends at the first '/' or at the end of the string, so an '@' in
        // the topic prefix is not taken for the separator.
        char* end = authority + std::strcspn(authority, "/");
        char* at = nullptr;
        // Keeps the last '@' before the end, so a password that itself contains '@' is covered up
        // to the one in front of the host.
        for (char* c = authority; c < end; ++c) {
            if (*c == '@') {
                at = c;
            }
        }
        if (at == nullptr) {
            continue;
        }
        // Searches just the part before the '@', so the colon of a port number, as in "host:1883",
        // is left alone. No colon means a user name without a password.
        char* colon = static_cast<char*>(
            std::memchr(authority, ':', static_cast<std::size_t>(at - authority)));
        if (colon != nullptr) {
            std::memset(colon + 1, 'x', static_cast<std::size_t>(at - colon - 1));
        }
    }
}

std::string CCommandLine::HelpText(const std::string& programName,
                                   const CInterfaceLanguage* language) {
    // Only what names the window's texts is translated; the rest is English already.
    const auto shown = [language](const char* source) {
        return language != nullptr
                   ? language->Translate("vemora::CCommandLine", source).toStdString()
                   : std::string(source);
    };
    return "Usage: " + programName +
           " [--port COMn=PATH]... [--demo] [--trace] [--record FILE]\n"
           "       [--reconnect] [--stale-after SECONDS] [--trend-cap-mb MB] [--lang LANG]\n"
           "       [toolkit options]\n"
           "       " +
           programName +
           " --headless [--port COMn=PATH]... [--baud RATE] [--demo] [--trace]\n"
           "       [--record FILE] [--reconnect] [--stale-after SECONDS]\n"
           "       " +
           programName + " ... --mqtt URL [--mqtt-ca FILE] [--mqtt-format json|fhir]\n" +
           "       " + programName + " [--port COMn=PATH]... --list\n" + "       " + programName +
           " -h | --help | -v | --version\n"
           "\n"
           "Watches a body-temperature and pulse-rate sensor on a serial port.\n"
           "\n"
           "  --port COMn=PATH  let port number n (" +
           std::to_string(kFirstPort) + " to " + std::to_string(kLastPort) +
           ") name the device PATH;\n"
           "                    may be given for several ports\n"
           "  --demo            run the built-in sensor model on a pseudo-terminal as COM1;\n"
           "                    " +
           shown(QT_TRANSLATE_NOOP("vemora::CCommandLine",
                                   "click 开始测试 (start test) to see readings")) +
           "\n"
           "  --trace           write diagnostic trace lines to standard error\n"
           "  --list            print each port number with its device, the device's\n"
           "                    stable name under /dev/serial/by-id and its USB\n"
           "                    description, then end (no window)\n"
           "  --record FILE     append a CSV line for each reading and event to FILE\n"
           "                    (- for standard output); the header comes first in a\n"
           "                    new file; a file another Vemora records into is refused\n"
           "  --headless        no window and no display: open the lowest COMn of --port\n"
           "                    (else COM1), send the start command, write readings\n"
           "                    as --record does (standard\n"
           "                    output unless --record FILE), send the stop command\n"
           "                    on SIGINT or SIGTERM and end\n"
           "  --baud RATE       --headless's line rate: 9600 (default), 19200 or 57600\n"
           "  --reconnect       when the device is lost, wait for it to come back at the\n"
           "                    same path and re-open it; a running test goes on (safest\n"
           "                    with --port COMn=/dev/serial/by-id/...)\n"
           "  --stale-after SECONDS\n"
           "                    during a test, grey the results and show \"" +
           shown(QT_TRANSLATE_NOOP("vemora::CCommandLine", "***无数据***")) + "\"\n" +
           shown(QT_TRANSLATE_NOOP("vemora::CCommandLine",
                                   "                    (no data) when no valid frame came for "
                                   "SECONDS")) +
           "\n"
           "  --trend-cap-mb MB the trend's readings of a test may take MB of the cache\n"
           "                    folder (default about 19, a week at 2 readings a second);\n"
           "                    past it the oldest keep each stretch's lowest and highest\n"
           "  --lang LANG       the interface's language: zh (the default) or en;\n"
           "                    also the environment variable VEMORA_LANG\n"
           "  --mqtt URL        also publish each reading and event to an MQTT broker;\n"
           "                    URL is mqtt://[user[:password]@]host[:port]/prefix\n"
           "                    or mqtts://... (TLS, the system's CA certificates)\n"
           "  --mqtt-ca FILE    with mqtts://: trust the CA certificate in FILE\n"
           "  --mqtt-format F   json (the default) or fhir: each reading as an HL7 FHIR\n"
           "                    R4 Observation\n"
           "  --mqtt-bed NAME   the bed's name in the topics (default: this machine's\n"
           "                    name); '/', '+', '#' and control characters become '_'\n"
           "  -h, --help        show this text\n"
           "  -v, --version     show the version\n"
           "\n"
           "The Qt toolkit's own options, such as -platform NAME or -style NAME, are\n"
           "passed on to it.\n"
           "\n"
           "Port numbers: COMn is the PATH given with --port COMn=PATH; otherwise it is the\n"
           "n-th serial device present: /dev/ttyUSB* and /dev/ttyACM* in number order first,\n"
           "then the /dev/ttyS* ports that have hardware behind them; a kernel console\n"
           "(/proc/consoles) is never counted. The program opens COM1 at 9600 baud as it\n"
           "starts.\n"
           "\n"
           "A stable name never shifts: --port COM1=/dev/serial/by-id/...\n"
           "Opening a device needs membership of its group (usually dialout).\n"
           "Record lines: time,elapsed_ms,port,device,kind,value,unit,alarm,text\n"
           "(RFC 4180; kind temperature, pulse or event; elapsed_ms empty outside a test).\n"
           "Topics: prefix/BED/COMn/reading, .../event and .../status (online or\n"
           "offline, retained). The broker's password may come from the environment\n"
           "variable VEMORA_MQTT_PASSWORD instead of the URL. While the broker is away\n"
           "the last 10000 messages are kept and sent once it is back.\n"
           "Exit status: 0 after the window closed, the list, or --headless stopped by a\n"
           "signal; 1 when there is no display for the window, or --headless cannot open\n"
           "or loses its port; 2 for bad arguments or a refused record file.\n";
}

std::string CCommandLine::VersionText() {
    return std::string("vemora ") + VEMORA_VERSION + "\n";
}

}  // namespace vemora
