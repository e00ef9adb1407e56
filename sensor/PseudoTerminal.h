// SPDX-License-Identifier: MIT
#pragma once
#include <optional>
#include <string>

#include "platform/core/UniqueFd.h"

namespace vemora {

// A pseudo-terminal pair in raw mode: we keep the master, others open the slave by path.
//
// Every byte passes unchanged both ways. Linux quirk: once a slave has been opened and
// closed again, reading the master gives EIO (and poll reports POLLHUP) until the slave
// is opened anew; HoldSlave() keeps a slave open of our own so that never happens.
class CPseudoTerminal {
public:
    // Opens a new pair; on failure returns nothing and, when error is given, says why.
    static std::optional<CPseudoTerminal> Open(std::string* error);

    CPseudoTerminal(CPseudoTerminal&&) noexcept = default;
    CPseudoTerminal& operator=(CPseudoTerminal&&) noexcept = default;
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;
    ~CPseudoTerminal() = default;

    // -1 after Hangup().
    int MasterFd() const { return m_master.Get(); }
    const std::string& SlavePath() const { return m_slavePath; }

    // Keeps a slave descriptor open so that clients may close and reopen the line while
    // the master side goes on. Bytes sent while no client reads wait in the line.
    bool HoldSlave(std::string* error);

    // Closes the master (and a held slave): whoever has the slave open sees a hang-up.
    void Hangup();

private:
    CPseudoTerminal(CUniqueFd master, std::string slavePath);

    CUniqueFd m_master;
    CUniqueFd m_heldSlave;
    std::string m_slavePath;
};

}  // namespace vemora
