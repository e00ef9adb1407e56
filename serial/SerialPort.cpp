// SPDX-License-Identifier: MIT
#include "serial/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/core/Assert.h"
#include "platform/core/PortRange.h"
#include "platform/core/SysCall.h"
#include "serial/CommReport.h"
#include "serial/LineSettings.h"

namespace vemora {

CSerialPort::CSerialPort()
    : m_dcbPort(std::make_unique<termios>()),
      m_origSettings(std::make_unique<termios>()),
      m_rawSettings(std::make_unique<termios>()) {}

CSerialPort::~CSerialPort() {
    // The stop request goes out even when no thread ever ran.
    StopHandshake();
    if (m_port.IsValid()) {
        ClosePort();
    }
    Trace(m_pTrace, "Thread ended\n");
}

void CSerialPort::SetPortMap(const CPortMap* portMap) {
    m_pPortMap = portMap;
}

void CSerialPort::SetTraceSink(ITraceSink* sink) {
    m_pTrace = sink;
}

void CSerialPort::SetTermOps(ITermOps* ops) {
    m_pOps = ops != nullptr ? ops : &m_systemOps;
}

void CSerialPort::SetLockDirectory(std::string directory) {
    m_lockDirectory = std::move(directory);
}

void CSerialPort::SetWriteWakeHook(std::function<void()> hook) {
    m_writeWakeHook = std::move(hook);
}

OpenFailure CSerialPort::LastOpenFailure() const {
    return m_lastOpenError.Kind();
}

int CSerialPort::LastOpenErrno() const {
    return m_lastOpenError.Code();
}

std::string CSerialPort::LastOpenErrorText() const {
    // The system's "Inappropriate ioctl for device" alone does not say what is wrong.
    if (m_lastOpenError.Kind() == OpenFailure::NotATerminal) {
        return "not a serial device: " + m_lastOpenError.Text();
    }
    return m_lastOpenError.Text();
}

std::string CSerialPort::LastDevicePath() const {
    return m_lastDevicePath;
}

void CSerialPort::SetOpenFailure(int error, std::string path) {
    m_lastOpenError = CSysError::FromErrno(error);
    m_lastDevicePath = std::move(path);
}

void CSerialPort::StopHandshake() {
    if (m_hStopRequest.IsValid()) {
        m_hStopRequest.Signal();
    }
    if (m_bMonitorAlive.load() && m_pOwnerWnd != nullptr) {
        // Serve the owner meanwhile: the monitor thread may be inside a delivery
        // or a report that only this thread can complete.
        m_pOwnerWnd->WaitServing([this] { return !m_bMonitorAlive.load(); });
    }
    if (m_pMonitorThread.joinable()) {
        m_pMonitorThread.join();
    }
}

BOOL CSerialPort::OpenPort(IPortOwner* pPortOwner, UINT portnr, UINT nBaud, char chParity,
                           UINT nDataBits, UINT nStopBits, DWORD dwEventMask, UINT nWriteCapacity) {
    // The assertion's text is what a failing caller reads, so it spells the range out.
    static_assert(kFirstPort == 1 && kLastPort == 16);
    VEMORA_ASSERT(portnr > 0 && portnr < 17);
    VEMORA_ASSERT(pPortOwner != NULL);

    if (m_bMonitorAlive.load()) {
        StopHandshake();
        Trace(m_pTrace, "Thread ended\n");
    } else if (m_pMonitorThread.joinable()) {
        // A thread that ended on its own (device lost) is still to be joined.
        m_pMonitorThread.join();
    }

    // Reset or create the two requests: a request left over from before is dropped.
    for (CEventFd* event : {&m_hWriteRequest, &m_hStopRequest}) {
        if (event->IsValid()) {
            event->Reset();
        } else if (const int error = event->Create(); error != 0) {
            SetOpenFailure(error, std::string());
            return FALSE;
        }
    }

    m_pOwnerWnd = pPortOwner;
    m_bClosedByMonitor.store(false);
    {
        std::lock_guard guard(m_writeLock);
        m_pWriteBuffer.assign(nWriteCapacity, '\0');
        m_nWriteLength = 0;
        m_bWritePending = false;
    }
    m_nPortNumber = portnr;
    m_nBaud = nBaud;
    m_nWriteCapacity = nWriteCapacity;
    // No events until the mask step has checked the new mask.
    m_dwEventMask = 0;
    m_lastOpenError = CSysError();
    m_lastDevicePath.clear();

    std::unique_lock portLock(m_csPortLock);
    if (m_port.IsValid()) {
        ClosePort();
    }

    const CPortMap defaultMap;
    const std::optional<std::string> path =
        (m_pPortMap != nullptr ? m_pPortMap : &defaultMap)->DevicePath(portnr);
    if (!path) {
        SetOpenFailure(ENOENT, std::string());
        return FALSE;
    }
    if (const int error = OpenDevice(*path); error != 0) {
        m_lockFile.Release();
        SetOpenFailure(error, *path);
        return FALSE;
    }
    m_lastDevicePath = *path;

    ConfigurePort(nBaud, chParity, nDataBits, nStopBits, dwEventMask);
    // Purge in any case, also after a failed step: nothing stale is read or sent.
    m_pOps->Flush(m_port.Get(), TCIOFLUSH);
    portLock.unlock();

    Trace(m_pTrace, "Communicationport %d is %s\n", static_cast<int>(portnr), path->c_str());
    Trace(m_pTrace,
          "Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n",
          static_cast<int>(portnr));
    return TRUE;
}

int CSerialPort::OpenDevice(const std::string& path) {
    // The convention of other serial programs first: a lock file they keep stops
    // us, and ours, taken before the device is touched, stops them.
    pid_t holder = 0;
    int why = 0;
    switch (m_lockFile.Acquire(m_lockDirectory, path, &holder, &why)) {
        case CUucpLock::Outcome::HeldByOther:
            Trace(m_pTrace, "%s: a lock file in %s names process %d\n", path.c_str(),
                  m_lockDirectory.c_str(), static_cast<int>(holder));
            return EBUSY;
        case CUucpLock::Outcome::NoLockFile:
            if (why != 0 && !m_bNoLockFileTraced) {
                m_bNoLockFileTraced = true;
                Trace(m_pTrace, "No lock file in %s (%s); other programs cannot see our ports\n",
                      m_lockDirectory.c_str(), SystemErrorText(why).c_str());
            }
            break;
        case CUucpLock::Outcome::Taken:
            break;
    }
    // Non-blocking: neither open() nor any later read or write may hang on the line.
    // No controlling terminal: a hang-up must not send us SIGHUP.
    CUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid()) {
        return errno;
    }
    // Advisory lock for exclusive use: TIOCEXCL alone does not stop root.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    // Also tells a terminal from any other file.
    if (const int error = m_pOps->GetAttr(fd.Get(), m_origSettings.get()); error != 0) {
        return error == EINVAL ? ENOTTY : error;
    }
    int unused = 0;
    // Exclusive mode: further open() calls by other users fail with EBUSY.
    if (const int error = m_pOps->Ioctl(fd.Get(), TIOCEXCL, &unused); error != 0) {
        return error;
    }
    // Raw before any configuration step: should a step fail, the line neither
    // echoes, nor translates, nor waits for lines, and read() never returns 0
    // for "nothing yet" (VMIN 1).
    *m_rawSettings = *m_origSettings;
    cfmakeraw(m_rawSettings.get());
    m_rawSettings->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    m_rawSettings->c_cflag |= CLOCAL | CREAD;
    m_rawSettings->c_cc[VMIN] = 1;
    m_rawSettings->c_cc[VTIME] = 0;
    if (const int error = m_pOps->SetAttr(fd.Get(), m_rawSettings.get()); error != 0) {
        // Leave the device as it was; the descriptor closes with fd.
        m_pOps->Ioctl(fd.Get(), TIOCNXCL, &unused);
        return error;
    }
    m_port = std::move(fd);
    m_hComm.store(m_port.Get());
    return 0;
}

void CSerialPort::ConfigurePort(UINT nBaud, char chParity, UINT nDataBits, UINT nStopBits,
                                DWORD dwEventMask) {
    const int fd = m_port.Get();
    std::array<char, 80> settingsText{};
    std::snprintf(settingsText.data(), settingsText.size(), "baud=%d parity=%c data=%d stop=%d",
                  static_cast<int>(nBaud), chParity, static_cast<int>(nDataBits),
                  static_cast<int>(nStopBits));

    // 1. Time-outs: kept for the write; the raw line gets the 1 s inter-byte
    //    time-out a blocking reader would see (VMIN stays 1).
    m_Timeouts.ReadIntervalTimeout = 1000;
    m_Timeouts.ReadTotalTimeoutMultiplier = 1000;
    m_Timeouts.ReadTotalTimeoutConstant = 1000;
    m_Timeouts.WriteTotalTimeoutMultiplier = 1000;
    m_Timeouts.WriteTotalTimeoutConstant = 1000;
    termios timeouts = *m_rawSettings;
    timeouts.c_cc[VTIME] = static_cast<cc_t>(m_Timeouts.ReadIntervalTimeout / 100);
    if (const int error = m_pOps->SetAttr(fd, &timeouts); error != 0) {
        ReportCommError("SetCommTimeouts()", error);
        return;
    }
    // 2. The event mask lives in the engine; only known line events are accepted.
    if ((dwEventMask & ~EV_ALL) != 0) {
        ReportCommError("SetCommMask()", EINVAL);
        return;
    }
    m_dwEventMask = dwEventMask;
    // 3. The device's current settings.
    if (const int error = m_pOps->GetAttr(fd, m_dcbPort.get()); error != 0) {
        ReportCommError("GetCommState()", error);
        return;
    }
    // 4. The settings text, read as it always was; the event character stays here.
    m_chEventChar = 'q';
    const std::optional<CLineSettings> settings = CLineSettings::Parse(settingsText.data());
    if (!settings) {
        ReportCommError("BuildCommDCB()", EINVAL);
        return;
    }
    settings->ApplyFraming(*m_dcbPort);
    // 5. Apply: the rate, the framing, then RTS on.
    int error = settings->ApplySpeed(*m_dcbPort);
    if (error == 0) {
        error = m_pOps->SetAttr(fd, m_dcbPort.get());
    }
    if (error == 0) {
        int rts = TIOCM_RTS;
        error = m_pOps->Ioctl(fd, TIOCMBIS, &rts);
        // A line without modem controls (a pseudo-terminal) has no RTS to raise.
        if (error == ENOTTY || error == EINVAL) {
            error = 0;
        }
    }
    if (error != 0) {
        ReportCommError("SetCommState()", error);
    }
}

void CSerialPort::ClosePort() {
    const int fd = m_port.Get();
    // The stop command may still be queued: at once, the saved speed would garble it.
    WaitForOutputDrained(fd);
    // Leave the device as we found it; errors do not matter on the way out.
    m_pOps->SetAttr(fd, m_origSettings.get());
    int unused = 0;
    m_pOps->Ioctl(fd, TIOCNXCL, &unused);
    m_port.Reset();
    m_hComm.store(-1);
    m_lockFile.Release();
}

void CSerialPort::WaitForOutputDrained(int fd) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainWaitMs);
    for (;;) {
        int waiting = 0;
        // A line that cannot tell (a failing call, a device gone) is not waited for.
        if (m_pOps->Ioctl(fd, TIOCOUTQ, &waiting) != 0 || waiting <= 0 ||
            std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        // Nothing to poll for: the driver signals no "queue empty" event.
        SysPollUntil(nullptr, 0,
                     std::min(deadline, std::chrono::steady_clock::now() +
                                            std::chrono::milliseconds(kDrainStepMs)));
    }
}

void CSerialPort::RequestClose() {
    if (m_hStopRequest.IsValid()) {
        m_hStopRequest.Signal();
    }
}

void CSerialPort::ReportCommError(const char* pszCall, int error) {
    const std::string report = FormatCommReport(pszCall, SystemErrorText(error), m_nPortNumber);
    if (m_pOwnerWnd != nullptr) {
        m_pOwnerWnd->ReportError(report);
    }
}

}  // namespace vemora
