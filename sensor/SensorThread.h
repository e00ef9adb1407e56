// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/UniqueFd.h"
#include "sensor/PseudoTerminal.h"
#include "sensor/SensorCounters.h"
#include "sensor/SensorModel.h"
#include "sensor/SensorOptions.h"

namespace vemora {

// A model sensor on a fresh pseudo-terminal, served by a thread of its own for as long as
// the object lives. Clients open SlavePath() like a serial device, and may close and reopen
// it; the destructor ends the thread at once, without waiting on any timer. With
// options.comeBackAfter the line hangs up, is gone for that time, and a new pseudo-terminal
// takes its place (options.link follows it).
class CSensorThread {
public:
    explicit CSensorThread(const SSensorOptions& options);
    ~CSensorThread();
    CSensorThread(const CSensorThread&) = delete;
    CSensorThread& operator=(const CSensorThread&) = delete;

    // False when the options were bad or the line could not be set up; Error() says why.
    bool IsOk() const { return m_model.has_value(); }
    std::string Error() const;
    // The line served now; empty when it could not be opened or is gone for a while.
    std::string SlavePath() const;
    // How many times the line came back after a hang-up.
    unsigned Comebacks() const;
    // Waits at most timeout until the line has come back count times; false if it did not.
    bool WaitForComebacks(unsigned count, std::chrono::milliseconds timeout);

    SSensorCounters Counters() const;
    bool IsStreaming() const;
    bool IsSilent() const { return m_model && m_model->IsSilent(); }

    // Waits at most timeout for the model to end by itself (count reached, hang-up ...).
    bool WaitFinished(std::chrono::milliseconds timeout);
    // Waits at most timeout until the counters satisfy done; false if they never did.
    bool WaitUntil(const std::function<bool(const SSensorCounters&)>& done,
                   std::chrono::milliseconds timeout);
    // How the model ended, once it has.
    std::optional<CSensorModel::EEnd> EndReason() const;

    // Ends the model now and joins its thread; later calls do nothing.
    void Stop();

private:
    void Serve();
    // After a hang-up: gone for the time asked, then a new line; false when stopped or failed.
    bool ComeBack();
    void SetSlavePath(std::string path);

    SSensorOptions m_options;
    std::optional<CPseudoTerminal> m_pty;
    std::string m_slavePath;
    CUniqueFd m_stopEvent;
    std::optional<CSensorModel> m_model;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<CSensorModel::EEnd> m_end;
    std::string m_error;
    unsigned m_comebacks = 0;
    std::thread m_thread;  // last: it starts once everything it uses exists
};

}  // namespace vemora
