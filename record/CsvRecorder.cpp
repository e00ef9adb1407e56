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
#include <cstdio>
#include <ctime>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

CCsvRecorder::CCsvRecorder() {
    m_line.reserve(256);
}

CCsvRecorder::~CCsvRecorder() {
    Sync();
}

void CCsvRecorder::SetErrorHandler(std::function<void(const std::string&)> handler) {
    m_onError = std::move(handler);
}

bool CCsvRecorder::Open(const std::string& path, std::string* error) {
    const std::string shown = path == "-" ? std::string("standard output") : path;
    if (path.empty()) {
        *error = "--record needs a file name (or - for standard output)";
        return false;
    }
    if (path == "-") {
        m_fd = STDOUT_FILENO;
    } else {
        // Never truncated: what an earlier run recorded stays.
        m_file.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (!m_file.IsValid()) {
            *error = "cannot open the record " + shown + ": " + SystemErrorText(errno);
            return false;
        }
        m_fd = m_file.Get();
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        *error = "cannot open the record " + shown + ": " + SystemErrorText(errno);
        return false;
    }
    m_bSyncable = S_ISREG(info.st_mode);
    // Only a regular file is shared by name; a device or pipe is not locked.
    if (m_bSyncable) {
        if (const int e = SysFlock(m_fd, LOCK_EX | LOCK_NB); e != 0) {
            *error = e == EWOULDBLOCK
                         ? "the record " + shown +
                               " is being written by another Vemora; choose another file"
                         : "cannot lock the record " + shown + ": " + SystemErrorText(e);
            m_file.Reset();
            m_fd = -1;
            return false;
        }
    }
    m_timer.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!m_timer.IsValid()) {
        *error = "cannot start the record's sync timer: " + SystemErrorText(errno);
        m_file.Reset();
        m_fd = -1;
        return false;
    }
    m_path = shown;
    // A new file (or a stream) begins with the header, written with its first line.
    m_bHeaderDue = !m_bSyncable || info.st_size == 0;
    return true;
}

void CCsvRecorder::OnReading(const SReading& reading) {
    const bool temperature = reading.kind == SReading::EKind::Temperature;
    char elapsed[16] = "";
    if (reading.inTest) {
        std::snprintf(elapsed, sizeof elapsed, "%u", static_cast<unsigned>(reading.elapsedMs));
    }
    WriteLine(elapsed, temperature ? "temperature" : "pulse", reading.valueText,
              UnitOf(reading.kind), AlarmName(reading.alarm), "");
}

void CCsvRecorder::OnEvent(const SMonitorEvent& event) {
    if (event.port != 0) {
        // Readings belong to the port of the last event.
        m_port = event.port;
        m_device.assign(event.device);
    }
    char elapsed[16] = "";
    if (event.inTest) {
        std::snprintf(elapsed, sizeof elapsed, "%u", static_cast<unsigned>(event.elapsedMs));
    }
    WriteLine(elapsed, "event", "", "", "", EventName(event.event));
}

void CCsvRecorder::WriteLine(std::string_view elapsed, std::string_view kind,
                             std::string_view value, std::string_view unit, std::string_view alarm,
                             std::string_view text) {
    if (m_fd < 0 || m_bFailed) {
        return;
    }
    m_line.clear();
    if (m_bHeaderDue) {
        m_line.append(CCsvFields::kHeader);
    }
    m_timestamps.Append(m_line, std::chrono::system_clock::now());
    m_line.push_back(',');
    m_line.append(elapsed);
    m_line.push_back(',');
    if (m_port != 0) {
        m_line.append("COM").append(std::to_string(m_port));
    }
    m_line.push_back(',');
    CCsvFields::AppendQuoted(m_line, m_device);
    for (const std::string_view field : {kind, value, unit, alarm, text}) {
        m_line.push_back(',');
        CCsvFields::AppendQuoted(m_line, field);
    }
    m_line.append("\r\n");
    // One write: the whole line reaches the kernel, or the recording stops.
    const SysResult written = SysWrite(m_fd, m_line.data(), m_line.size());
    if (written.error != 0 || static_cast<std::size_t>(written.count) != m_line.size()) {
        Fail("write", written.error != 0 ? written.error : ENOSPC);
        return;
    }
    m_bHeaderDue = false;
    if (m_bSyncable && !m_bUnsynced) {
        m_bUnsynced = true;
        itimerspec in{};
        in.it_value.tv_sec = 1;
        ::timerfd_settime(m_timer.Get(), 0, &in, nullptr);
    }
}

void CCsvRecorder::OnSyncTimer() {
    std::uint64_t expirations = 0;
    (void)SysRead(m_timer.Get(), &expirations, sizeof expirations);
    Sync();
}

void CCsvRecorder::Sync() {
    if (!m_bUnsynced) {
        return;
    }
    m_bUnsynced = false;
    if (m_timer.IsValid()) {
        const itimerspec off{};
        ::timerfd_settime(m_timer.Get(), 0, &off, nullptr);
    }
    if (m_bFailed) {
        return;
    }
    if (const int e = SysFdatasync(m_fd); e != 0) {
        Fail("sync", e);
    }
}

void CCsvRecorder::Fail(const char* what, int error) {
    m_bFailed = true;
    if (m_onError) {
        m_onError("cannot " + std::string(what) + " the record " + m_path + ": " +
                  SystemErrorText(error) + "; recording stopped, monitoring goes on");
    }
}

}  // namespace vemora
