// SPDX-License-Identifier: MIT
#pragma once
// The program's command line, read with Qt's QCommandLineParser: --port COMn=PATH
// (repeatable), --demo, --trace, --list, --record FILE, --headless, --baud N,
// --reconnect, --stale-after SECONDS, --lang LANG, --mqtt URL (with --mqtt-ca FILE and
// --mqtt-format json|fhir, --mqtt-bed NAME), -h/--help, -v/--version, and the toolkit's own
// options (-platform NAME, -style NAME, ...), which are kept for QApplication.
// Bad arguments give a message and no run.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "publish/MqttUrl.h"
#include "serial/LineRates.h"
#include "serial/PortMap.h"

#include <QStringList>

namespace vemora {

class CInterfaceLanguage;

class CCommandLine {
public:
    enum class Action { Run, List, Help, Version, Error };

    // args without the program name.
    static CCommandLine Parse(const std::vector<std::string>& args);
    // In language's translation where the help names the window's texts (none: Chinese).
    static std::string HelpText(const std::string& programName,
                                const CInterfaceLanguage* language = nullptr);
    static std::string VersionText();

    Action m_action = Action::Run;
    std::string m_error;  // Action::Error: what was wrong, one line
    CPortMap m_portMap;
    bool m_bDemo = false;
    bool m_bTrace = false;
    bool m_bCom1Assigned = false;
    std::optional<std::string> m_recordPath;  // --record FILE ("-": standard output)
    bool m_bHeadless = false;                 // --headless: no window, records to stdout
    UINT m_nBaud = kDefaultBaud;              // --baud, for --headless
    std::vector<std::string> m_toolkitArgs;   // for QApplication, after the program name

    // Opt-in: follow a lost device back (--reconnect); grey results with no valid
    // frame for a while during a test (--stale-after SECONDS; 0 = off).
    bool m_bReconnect = false;
    unsigned m_nStaleAfterMs = 0;
    // The trend's temporary file may take this many MB (--trend-cap-mb; 0: its default).
    unsigned m_nTrendCapMb = 0;

    // The interface's language (--lang, else $VEMORA_LANG): empty for the Chinese
    // the texts are written in, else a compiled-in translation such as "en".
    static constexpr const char* kLanguageVariable = "VEMORA_LANG";
    std::string m_language;

    // Publishing to a broker: the URL (its password replaced by $VEMORA_MQTT_PASSWORD
    // when that is set), a private CA for mqtts, and the reading format.
    static constexpr const char* kPasswordVariable = "VEMORA_MQTT_PASSWORD";
    std::optional<CMqttUrl> m_mqttUrl;
    std::string m_mqttCaFile;
    bool m_bMqttFhir = false;
    std::string m_mqttBed;  // the topics' bed level, made safe; this machine's name by default
    // Overwrites a password written in an mqtt:// argument, so the process list does
    // not show it (the program has taken its copy).
    static void HidePasswords(int argc, char** argv);

private:
    // The --mqtt options' values; an error text, or empty.
    std::string ParseMqtt(const QStringList& urls, const QStringList& caFiles,
                          const QStringList& formats, const QStringList& beds);
};

}  // namespace vemora
