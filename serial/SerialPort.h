#pragma once
// The serial port engine: one object drives one serial device, opens and
// configures it, runs the monitor thread that reads every byte and hands it to
// the owner, writes queued bytes, and reports failing system calls.
//
// PUBLIC CONTRACT (other subsystems code against this part; the private part
// is the engine's own).

#include <atomic>
#include <memory>
#include <string>

#include "platform/core/PortOwner.h"
#include "platform/core/Trace.h"
#include "platform/core/Types.h"
#include "serial/PortMap.h"

namespace vemora {

// Why the last OpenPort could not open the device.
enum class OpenFailure { None, NotFound, Busy, PermissionDenied, NotATerminal, Other };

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

    BOOL OpenPort(IPortOwner* pPortOwner, UINT portnr, UINT nBaud, char chParity, UINT nDataBits,
                  UINT nStopBits, DWORD dwEventMask, UINT nWriteCapacity);
    BOOL StartMonitor();
    void QueueWrite(const char* pData, int nLength);
    void RequestClose();

    // After OpenPort returned FALSE: why, the errno and the system's text, the device path tried.
    OpenFailure LastOpenFailure() const;
    int LastOpenErrno() const;
    std::string LastOpenErrorText() const;
    std::string LastDevicePath() const;

    // The open port's file descriptor, or -1; read without the lock by the owner
    // (non-negative means open: use IsOpen()).
    std::atomic<int> m_hComm{-1};
    bool IsOpen() const { return m_hComm.load() >= 0; }

private:
    // ... the engine's own members
};

}  // namespace vemora
