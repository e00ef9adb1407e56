// SPDX-License-Identifier: MIT
#pragma once
// The serial port engine: one object drives one serial device, opens and
// configures it, runs the monitor thread that reads every byte and hands it to
// the owner, writes queued bytes, and reports failing system calls.
//
// PUBLIC CONTRACT (other subsystems code against this part; the private part
// is the engine's own).
//
// Threads: OpenPort, StartMonitor, QueueWrite, RequestClose and the destructor
// run on the owner's thread. OpenPort and the destructor wait for a running
// monitor thread through IPortOwner::WaitServing, so they must not be called
// from inside a handler of a notification this same engine sent (the monitor
// thread waits for that handler): defer such a re-open to the event loop.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PortOwner.h"
#include "platform/core/SysError.h"
#include "platform/core/Trace.h"
#include "platform/core/Types.h"
#include "platform/core/UniqueFd.h"
#include "serial/CommEvents.h"
#include "serial/EventFd.h"
#include "serial/PortMap.h"
#include "serial/SystemTermOps.h"
#include "serial/UucpLock.h"

struct termios;

namespace vemora {

class CSerialPort {
public:
    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Where port numbers lead (not owned; must outlive the engine). Without one,
    // COMn is the n-th serial device present when the port is opened.
    void SetPortMap(const CPortMap* portMap);
    // Diagnostic trace lines; null (the default) is silent. Not owned.
    void SetTraceSink(ITraceSink* sink);
    // The terminal calls to use (not owned); null means the system's. For tests
    // that make one configuration call fail.
    void SetTermOps(ITermOps* ops);
    // Runs on the monitor thread each time it has taken a write request up, before it
    // writes it (an owner that must see a last command written before it asks for the
    // close waits for WritesTaken). Set before StartMonitor.
    void SetWriteWakeHook(std::function<void()> hook);
    // Where the UUCP lock files live ("/run/lock"); tests give a folder of their own.
    void SetLockDirectory(std::string directory);
    // While bytes keep coming they are handed over at most once per frame (the screen's
    // pace); the first after a quiet frame go at once. Tests lengthen it. Set before
    // StartMonitor. A little longer than a window's 16 ms paint frame, so each hand-over
    // of a stream finds the last paint a whole frame old and is painted at once, and
    // still within a 60 Hz display frame (16.7 ms).
    static constexpr std::chrono::microseconds kHandOverFrame{16500};
    void SetHandOverFrame(std::chrono::microseconds frame) { m_handOverFrame = frame; }

    BOOL OpenPort(IPortOwner* pPortOwner, UINT portnr, UINT nBaud, char chParity, UINT nDataBits,
                  UINT nStopBits, DWORD dwEventMask, UINT nWriteCapacity);
    BOOL StartMonitor();
    // Returns the request's number: once WritesTaken() reaches it, the monitor thread has
    // taken it up (or a later request that replaced it) and writes it before it looks at a
    // close request.
    std::uint64_t QueueWrite(const char* pData, int nLength);
    std::uint64_t WritesTaken() const { return m_nWritesTaken.load(); }
    void RequestClose();

    // After OpenPort returned FALSE: why, the errno and the system's text, the device path tried.
    OpenFailure LastOpenFailure() const;
    int LastOpenErrno() const;
    std::string LastOpenErrorText()
        const;  // a file that is no terminal: "not a serial device: ..."
    std::string LastDevicePath() const;

    // How often the monitor thread has woken from its wait (for measurements).
    std::uint64_t MonitorWakeups() const { return m_nWakeups.load(); }

    // The open port's file descriptor, or -1; read without the lock by the owner
    // (non-negative means open: use IsOpen()).
    std::atomic<int> m_hComm{-1};
    bool IsOpen() const { return m_hComm.load() >= 0; }
    // A monitor thread runs (started and not yet ended).
    bool IsMonitoring() const { return m_bMonitorAlive.load(); }

private:
    // How long a close waits for the last bytes to leave before the saved settings
    // (perhaps another speed) come back: a stalled line must not hold the close.
    static constexpr int kDrainWaitMs = 200;
    static constexpr int kDrainStepMs = 5;
    struct CommTimeouts {
        DWORD ReadIntervalTimeout = 0;
        DWORD ReadTotalTimeoutMultiplier = 0;
        DWORD ReadTotalTimeoutConstant = 0;
        DWORD WriteTotalTimeoutMultiplier = 0;
        DWORD WriteTotalTimeoutConstant = 0;
    };
    static void MonitorThreadProc(CSerialPort* pParam);
    // One read into `held` (as WM_PORT_RXCHAR notifications); 0, or the errno after
    // which the device is given up.
    static int ReadPendingBytes(CSerialPort* pPort, std::vector<PortMessage>& held);
    // false when the device is gone and the thread must end.
    static bool SendWriteBuffer(CSerialPort* pPort);

    void ReportCommError(const char* pszCall, int error);
    // Signals the stop request, serves the owner until the thread has ended, joins it.
    void StopHandshake();
    int OpenDevice(const std::string& path);
    void ConfigurePort(UINT nBaud, char chParity, UINT nDataBits, UINT nStopBits,
                       DWORD dwEventMask);
    // Gives the device its old settings back and closes it; m_hComm becomes -1.
    void ClosePort();
    // Waits (kDrainWaitMs at most) until the driver's output queue is empty.
    void WaitForOutputDrained(int fd);
    // The notifications of the enabled line events, sent with every hand-over of a wake's bytes.
    void AppendLineEvents(std::vector<PortMessage>& out) const;
    void SetOpenFailure(int error, std::string path);

    // The destructor ends the monitor thread and closes the port before any member
    // goes, so the order below carries no meaning; the names keep the engine's
    // vocabulary even where a prefix no longer tells the type.
    int m_nWriteLength = 1;        // guarded by m_writeLock
    std::thread m_pMonitorThread;  // a thread object, not a pointer; joinable while one runs
    std::mutex m_csPortLock;
    std::atomic<bool> m_bMonitorAlive{false};
    std::atomic<bool> m_bClosedByMonitor{false};  // the port was last closed by the monitor thread
    CEventFd m_hWriteRequest;
    CEventFd m_hStopRequest;
    CommTimeouts m_Timeouts;
    std::unique_ptr<termios> m_dcbPort;  // the line settings the configuration steps build
    IPortOwner* m_pOwnerWnd = nullptr;
    UINT m_nPortNumber = 0;
    UINT m_nBaud = 0;                  // as configured; bounds how fast the line can bring bytes
    std::vector<char> m_pWriteBuffer;  // a vector: the pending request; guarded by m_writeLock
    DWORD m_dwEventMask = 0;
    UINT m_nWriteCapacity = 0;

    char m_chEventChar = 'q';
    CUniqueFd m_port;                         // owns the descriptor m_hComm shows
    std::unique_ptr<termios> m_origSettings;  // restored on close
    std::unique_ptr<termios> m_rawSettings;   // what opening gave the line
    std::mutex m_writeLock;                   // only ever held for a copy of the buffer
    bool m_bWritePending = false;             // a request not yet taken up; guarded by m_writeLock
    std::uint64_t m_nWritesQueued = 0;        // requests numbered; guarded by m_writeLock
    std::atomic<std::uint64_t> m_nWritesTaken{0};  // the last number taken up
    std::function<void()> m_writeWakeHook;
    std::vector<char> m_sendBuffer;  // the write in progress; monitor thread only
    const CPortMap* m_pPortMap = nullptr;
    ITraceSink* m_pTrace = nullptr;
    CSystemTermOps m_systemOps;
    ITermOps* m_pOps = &m_systemOps;
    std::atomic<std::uint64_t> m_nWakeups{0};
    std::chrono::microseconds m_handOverFrame = kHandOverFrame;
    CSysError m_lastOpenError;
    std::string m_lockDirectory = "/run/lock";
    CUucpLock m_lockFile;              // ours while a port is open; guarded as m_port
    bool m_bNoLockFileTraced = false;  // owner's thread
    std::string m_lastDevicePath;
};

}  // namespace vemora
