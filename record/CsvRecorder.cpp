// SPDX-License-Identifier: MIT
#include "record/CsvRecorder.h"

#include "record/CsvFields.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

// Writes readings and events as CSV lines and takes the recording up again after trouble.
// OnReading and OnEvent hand their fields to WriteLine, which has Compose fill the shared buffer
// m_line and WriteOut send it. Lines pass only in the Writing state; Retrying drops them while the
// timer tries again, and Stopped drops them with the timer off. One timerfd serves both the
// delayed sync and the retries, so OnSyncTimer looks at the state first. Open has to succeed
// before a line is kept.
CCsvRecorder::CCsvRecorder() {
    m_line.reserve(256);
}

// A sync that fails here still calls the error handler, so whatever the handler uses must outlive
// the recorder.
CCsvRecorder::~CCsvRecorder() {
    Sync();
}

void CCsvRecorder::SetErrorHandler(std::function<void(const std::string&)> handler) {
    m_onError = std::move(handler);
}

bool CCsvRecorder::Open(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "--record needs a file name (or - for standard output)";
        return false;
    }
    m_shown = path == "-" ? std::string("standard output") : path;
    m_path = path == "-" ? std::string() : path;
    if (!OpenFile(error)) {
        return false;
    }
    m_timer.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!m_timer.IsValid()) {
        *error = "cannot start the record's sync timer: " + SystemErrorText(errno);
        // Closing the file also gives up its lock, and m_fd at -1 makes WriteLine ignore later
        // lines.
        m_file.Reset();
        m_fd = -1;
        return false;
    }
    return true;
}

bool CCsvRecorder::OpenFile(std::string* error) {
    // Cleared first and set again at the very end, so after a failure below m_fd stays -1 and
    // TryResume knows it must open the file again.
    m_file.Reset();
    m_fd = -1;
    if (m_path.empty()) {
        m_fd = STDOUT_FILENO;
    } else {
        // Never truncated: what an earlier run recorded stays.
        m_file.Reset(
            ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!m_file.IsValid()) {
            *error = "cannot open the record " + m_shown + ": " + SystemErrorText(errno);
            return false;
        }
    }
    // For standard output m_file stays invalid, so the recorder does not close a descriptor it did
    // not open.
    const int fd = m_file.IsValid() ? m_file.Get() : STDOUT_FILENO;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = "cannot open the record " + m_shown + ": " + SystemErrorText(errno);
        m_file.Reset();
        return false;
    }
    m_bRegular = S_ISREG(info.st_mode);
    // Only a regular file is shared by name; a device or pipe is not locked.
    if (m_bRegular) {
        if (const int e = SysFlock(fd, LOCK_EX | LOCK_NB); e != 0) {
            *error = e == EWOULDBLOCK
                         ? "the record " + m_shown +
                               " is being written by another Vemora; choose another file"
                         : "cannot lock the record " + m_shown + ": " + SystemErrorText(e);
            m_file.Reset();
            return false;
        }
    }
    m_dev = info.st_dev;
    m_ino = info.st_ino;
    // A new file (or a stream) begins with the header, written with its first line.
    m_bHeaderDue = !m_bRegular || info.st_size == 0;
    // A file cut short (a power loss, another program) gets a line end before our first
    // line, so that line is not glued onto the broken one.
    m_bLineEndDue = false;
    if (m_bRegular && info.st_size > 0 && !m_path.empty()) {
        // The record is open for writing only, so reading its last byte takes a second descriptor.
        // Device and inode are compared because the path may name another file by now. Closing the
        // reader does not drop the lock, which flock ties to the other open.
        const CUniqueFd reader(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat same {};
        // Stands if the byte cannot be read, and then no line end is added.
        char last = '\n';
        if (reader.IsValid() && ::fstat(reader.Get(), &same) == 0 && same.st_ino == m_ino &&
            same.st_dev == m_dev) {
            (void)SysPread(reader.Get(), &last, 1, info.st_size - 1);
        }
        m_bLineEndDue = last != '\n';
    }
    m_fd = fd;
    return true;
}

namespace {

// The time a reading or event was stamped with where it came from; unstamped, now.
std::chrono::system_clock::time_point StampOf(std::chrono::system_clock::time_point time) {
    return time == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now()
                                                           : time;
}

}  // namespace

void CCsvRecorder::OnReading(const SReading& reading) {
    WriteLine(StampOf(reading.time), CCsvFields::ReadingRow(reading, m_port, m_device));
}

void CCsvRecorder::OnEvent(const SMonitorEvent& event) {
    if (event.port != 0) {
        // Readings belong to the port of the last event.
        m_port = event.port;
        m_device.assign(event.device);
    }
    WriteLine(StampOf(event.time), CCsvFields::EventRow(event.inTest, event.elapsedMs, m_port,
                                                        m_device, EventName(event.event)));
}

void CCsvRecorder::Compose(std::chrono::system_clock::time_point when, const SCsvRow& row) {
    m_line.clear();
    if (m_bLineEndDue) {
        m_line.append("\r\n");
    }
    if (m_bHeaderDue) {
        m_line.append(CCsvFields::kHeader);
    }
    m_timestamps.Append(m_line, when);
    m_line.push_back(',');
    CCsvFields::AppendRow(m_line, row);
}

void CCsvRecorder::WriteLine(std::chrono::system_clock::time_point when, const SCsvRow& row) {
    if (m_fd < 0 || m_state != EState::Writing) {
        return;  // while a retry is due, readings are not kept: the gap shows in the record
    }
    Compose(when, row);
    if (const int e = WriteOut(); e != 0) {
        Fail("write", e);
    }
}

int CCsvRecorder::WriteOut() {
    // One write: the whole line reaches the kernel, or none of it stays.
    const SysResult written = SysWrite(m_fd, m_line.data(), m_line.size());
    if (written.error == 0 && static_cast<std::size_t>(written.count) == m_line.size()) {
        m_bHeaderDue = false;
        m_bLineEndDue = false;
        MarkUnsynced();
        return 0;
    }
    if (written.error == 0 && written.count > 0 && m_bRegular) {
        // A full disk took part of the line: cut it off again, so the file still ends
        // in a whole line (appended, so the part is the file's last bytes).
        struct stat info {};
        // If 40 of 100 bytes were taken and the size is now 1040, the file goes back to 1000.
        if (::fstat(m_fd, &info) == 0 && info.st_size >= written.count) {
            (void)SysFtruncate(m_fd, info.st_size - written.count);
        }
    }
    // A short write carries no errno, so ENOSPC stands in for it; 0 would tell the caller that the
    // line went out.
    return written.error != 0 ? written.error : ENOSPC;
}

// The first unsynced line starts the timer and later ones do not push it back, so a steady flow of
// lines cannot put the sync off.
void CCsvRecorder::MarkUnsynced() {
    if (m_bRegular && !m_bUnsynced) {
        m_bUnsynced = true;
        ArmTimer(false);
    }
}

void CCsvRecorder::ArmTimer(bool everySecond) {
    itimerspec in{};
    in.it_value.tv_sec = 1;
    // An interval of 0 makes the timer fire once, as a sync needs; a retry repeats until it is
    // disarmed.
    in.it_interval.tv_sec = everySecond ? 1 : 0;
    ::timerfd_settime(m_timer.Get(), 0, &in, nullptr);
}

void CCsvRecorder::DisarmTimer() {
    if (m_timer.IsValid()) {
        const itimerspec off{};
        ::timerfd_settime(m_timer.Get(), 0, &off, nullptr);
    }
}

void CCsvRecorder::OnSyncTimer() {
    std::uint64_t expirations = 0;
    (void)SysRead(m_timer.Get(), &expirations, sizeof expirations);
    if (m_state == EState::Retrying) {
        TryResume();
        return;
    }
    Sync();
    if (m_state == EState::Writing && m_bRegular && !m_path.empty() && !StillThere()) {
        Report("the record " + m_shown +
               " was removed or replaced while recording; recording goes on in a new file "
               "there");
        if (!Reopen()) {
            return;
        }
        Compose(std::chrono::system_clock::now(),
                CCsvFields::EventRow(false, 0, m_port, m_device, "record-resumed"));
        if (const int e = WriteOut(); e != 0) {
            Fail("write", e);
        }
    }
}

// A deleted file shows as a link count of 0. A renamed one still has its link, so the path is
// looked up as well and must lead to the same device and inode.
bool CCsvRecorder::StillThere() const {
    struct stat own {};
    struct stat named {};
    if (::fstat(m_fd, &own) != 0 || own.st_nlink == 0) {
        return false;
    }
    return ::stat(m_path.c_str(), &named) == 0 && named.st_dev == m_dev && named.st_ino == m_ino;
}

bool CCsvRecorder::Reopen() {
    std::string error;
    if (OpenFile(&error)) {
        return true;
    }
    // The trouble is reported here once; from now on TryResume fails silently every second.
    m_state = EState::Retrying;
    ArmTimer(true);
    Report(error + "; retrying every second, monitoring goes on");
    return false;
}

void CCsvRecorder::TryResume() {
    if (!m_path.empty() && (m_fd < 0 || !StillThere())) {
        std::string error;
        if (!OpenFile(&error)) {
            return;  // told already; the next second tries again
        }
    }
    Compose(std::chrono::system_clock::now(),
            CCsvFields::EventRow(false, 0, m_port, m_device, "record-resumed"));
    if (WriteOut() != 0) {
        return;
    }
    m_state = EState::Writing;
    DisarmTimer();
    m_bUnsynced = false;
    MarkUnsynced();
}

void CCsvRecorder::Sync() {
    if (!m_bUnsynced) {
        return;
    }
    m_bUnsynced = false;
    DisarmTimer();
    if (m_state != EState::Writing) {
        return;
    }
    if (const int e = SysFdatasync(m_fd); e != 0) {
        Fail("sync", e);
    }
}

void CCsvRecorder::Fail(const char* what, int error) {
    // A file may get its space back; a pipe whose reader left, or a device, will not.
    const bool retry = m_bRegular && error != EPIPE;
    // State and timer are settled before Report, so a handler that asks Failed or FailedForGood
    // gets the new answer.
    m_state = retry ? EState::Retrying : EState::Stopped;
    m_bUnsynced = false;
    if (retry) {
        ArmTimer(true);
    } else {
        DisarmTimer();
    }
    Report("cannot " + std::string(what) + " the record " + m_shown + ": " +
           SystemErrorText(error) +
           (retry ? "; retrying every second, monitoring goes on"
                  : "; recording stopped, monitoring goes on"));
}

void CCsvRecorder::Report(const std::string& text) {
    if (m_onError) {
        m_onError(text);
    }
}

}  // namespace vemora
