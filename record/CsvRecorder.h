// SPDX-License-Identifier: MIT
#pragma once
// Keeps readings and events as CSV lines (RFC 4180, UTF-8) in a file that is only
// ever appended to. Each line reaches the kernel with one write; the file is synced
// within a second of a line (SyncTimerFd) and when the recorder ends. A second
// program recording into the same file is refused by a lock on it.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "platform/core/Types.h"
#include "platform/core/UniqueFd.h"
#include "record/CsvFields.h"

namespace vemora {

class CCsvRecorder final : public IMonitorSink {
public:
    CCsvRecorder();
    ~CCsvRecorder();
    CCsvRecorder(const CCsvRecorder&) = delete;
    CCsvRecorder& operator=(const CCsvRecorder&) = delete;

    // path "-" is standard output. False with a one-line *error when the file cannot be
    // opened or another program holds its lock.
    bool Open(const std::string& path, std::string* error);
    // Called once, at the first write or sync that fails; the recording stops there.
    void SetErrorHandler(std::function<void(const std::string&)> handler);

    void OnReading(const SReading& reading) override;
    void OnEvent(const SMonitorEvent& event) override;

    // Readable when lines wait to be synced (a second after the first of them); -1 when
    // nothing is open. The owner's loop then calls OnSyncTimer.
    int SyncTimerFd() const { return m_timer.Get(); }
    void OnSyncTimer();
    // Syncs what was written and not yet synced.
    void Sync();

    bool Failed() const { return m_bFailed; }

private:
    void WriteLine(std::string_view elapsed, std::string_view kind, std::string_view value,
                   std::string_view unit, std::string_view alarm, std::string_view text);
    void Fail(const char* what, int error);

    std::string m_path;
    CUniqueFd m_file;   // the file opened; not standard output
    int m_fd = -1;      // where lines go
    CUniqueFd m_timer;  // timerfd: armed while lines wait to be synced
    bool m_bSyncable = false;
    bool m_bHeaderDue = false;
    bool m_bUnsynced = false;
    bool m_bFailed = false;
    UINT m_port = 0;
    std::string m_device;
    std::string m_line;
    CTimestampCache m_timestamps;
    std::function<void(const std::string&)> m_onError;
};

}  // namespace vemora
