// SPDX-License-Identifier: MIT
#pragma once
// The program's command line: --port COMn=PATH (repeatable), --demo, --trace,
// --help, --version. Bad arguments give a message and no run.

#include <string>
#include <vector>

#include "serial/PortMap.h"

namespace vemora {

class CCommandLine {
public:
    enum class Action { Run, Help, Version, Error };

    // args without the program name.
    static CCommandLine Parse(const std::vector<std::string>& args);
    static std::string HelpText(const std::string& programName);
    static std::string VersionText();

    Action m_action = Action::Run;
    std::string m_error;  // Action::Error: what was wrong, one line
    CPortMap m_portMap;
    bool m_bDemo = false;
    bool m_bTrace = false;
    bool m_bCom1Assigned = false;
};

}  // namespace vemora
