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

#include <sys/types.h>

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
    // opened or another program holds its lock. A new file is made readable by its owner
    // only (0600): it holds a patient's vital signs.
    bool Open(const std::string& path, std::string* error);
    // Called once per trouble: a write or sync that fails (a file is retried every second
    // from then on, a pipe or device is given up), or a file removed or replaced while
    // recording (found at a sync; the path is made again and recording goes on there).
    void SetErrorHandler(std::function<void(const std::string&)> handler);

    void OnReading(const SReading& reading) override;
    void OnEvent(const SMonitorEvent& event) override;

    // Readable when lines wait to be synced (a second after the first of them) and, after
    // a failed write to a file, once a second for a retry; -1 when nothing is open. The
    // owner's loop then calls OnSyncTimer.
    int SyncTimerFd() const { return m_timer.Get(); }
    void OnSyncTimer();
    // Syncs what was written and not yet synced.
    void Sync();

    // Lines are not being written (a write failed; a file may still resume).
    bool Failed() const { return m_state != EState::Writing; }
    // Given up: a pipe whose reader left, or a device that refused a line.
    bool FailedForGood() const { return m_state == EState::Stopped; }

private:
    enum class EState { Writing, Retrying, Stopped };

    bool OpenFile(std::string* error);
    // when: the line's time column.
    void WriteLine(std::chrono::system_clock::time_point when, const SCsvRow& row);
    void Compose(std::chrono::system_clock::time_point when, const SCsvRow& row);
    int WriteOut();  // 0, or the errno of a line that did not go out whole
    void MarkUnsynced();
    void ArmTimer(bool everySecond);
    void DisarmTimer();
    void Fail(const char* what, int error);
    bool StillThere() const;  // the path still names the file we write
    bool Reopen();
    void TryResume();
    void Report(const std::string& text);

    std::string m_path;       // as given; empty for standard output
    std::string m_shown;      // as told in messages
    CUniqueFd m_file;         // the file opened; not standard output
    int m_fd = -1;            // where lines go
    CUniqueFd m_timer;        // timerfd: armed while lines wait to be synced or a retry is due
    bool m_bRegular = false;  // a regular file: synced, locked, watched, retried
    dev_t m_dev = 0;          // the file opened, to tell it from one put in its place
    ino_t m_ino = 0;
    bool m_bHeaderDue = false;
    bool m_bLineEndDue = false;  // the file did not end in a line end
    bool m_bUnsynced = false;
    EState m_state = EState::Writing;
    UINT m_port = 0;
    std::string m_device;
    std::string m_line;
    CTimestampCache m_timestamps;
    std::function<void(const std::string&)> m_onError;
};

}  // namespace vemora
