// SPDX-License-Identifier: MIT
// CSerialPort's monitor thread: it waits on the stop request, the port and the write
// request, hands received bytes to the owner at the screen's pace and writes what
// QueueWrite left.
// Opening, configuring and closing are in SerialPort.cpp.
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <span>
#include <system_error>
#include <vector>

#include "platform/core/Assert.h"
#include "platform/core/SysCall.h"
#include "serial/SerialPort.h"
#include "serial/WriteWithin.h"

namespace vemora {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the driver per read() call.
constexpr std::size_t kReadChunk = 4096;
// Bytes held past which they go over before the frame is out: 2.5 frames of a
// 4-Mbaud line, so only a flood faster than any line hands over more often.
constexpr std::size_t kHoldLimit = 16384;
// A line that brought fewer bytes than this in its last whole frame, at a rate that
// cannot bring more than a fifth of the line discipline's 4 KiB in one, is left in the
// driver while the frame is out, so the thread wakes twice a frame, not at every burst.
// Any other line (a faster one, one just come out of a quiet spell, a pseudo-terminal
// flooding past its rate) is read as it comes: the line discipline's buffer must never
// fill, since it then throttles the line and a USB adapter stops taking its bytes.
constexpr std::size_t kReadAsItComesFrom = 2048;
constexpr UINT kDriverHoldBaudLimit = 460800;  // 46 kB/s: 740 bytes a frame
constexpr std::size_t kLineEventKinds = 5;

constexpr std::size_t kStop = 0;
constexpr std::size_t kPort = 1;
constexpr std::size_t kWrite = 2;

}  // namespace

BOOL CSerialPort::StartMonitor() {
    if (!m_hStopRequest.IsValid() || m_pOwnerWnd == nullptr) {
        // Never opened: there would be nothing to wait on and nobody to tell.
        return FALSE;
    }
    if (m_bMonitorAlive.load()) {
        if (!m_hStopRequest.IsSignalled()) {
            Trace(m_pTrace, "StartMonitor: a monitor thread already runs\n");
            return FALSE;
        }
        // Closing after RequestClose: let it finish first.
        StopHandshake();
    } else if (m_pMonitorThread.joinable()) {
        m_pMonitorThread.join();
    }
    if (m_port.IsValid()) {
        // Stale input goes here, before StartMonitor returns: a purge on the new
        // thread could also drop bytes that arrived after it.
        std::lock_guard guard(m_csPortLock);
        m_pOps->Flush(m_port.Get(), TCIOFLUSH);
    }
    // Set before the thread exists, so a handshake right after StartMonitor
    // cannot miss a thread that has not reached its first step yet.
    m_bMonitorAlive.store(true);
    try {
        m_pMonitorThread = std::thread(&CSerialPort::MonitorThreadProc, this);
    } catch (const std::system_error&) {
        // std::thread reports a failed pthread_create only by throwing.
        m_bMonitorAlive.store(false);
        return FALSE;
    }
    Trace(m_pTrace, "Thread started\n");
    return TRUE;
}

std::uint64_t CSerialPort::QueueWrite(const char* pData, int nLength) {
    if (!IsOpen()) {
        // The monitor thread may close the port between the owner's open check and
        // this call (a close request taken up, the device gone): nothing to write to.
        if (m_bClosedByMonitor.load()) {
            Trace(m_pTrace, "WARNING: QueueWrite() on a port closed meanwhile; %d bytes dropped\n",
                  nLength);
            return 0;
        }
        // The handle is a descriptor here; the text names it as the trace and logs know it.
        AssertionFailed("m_hComm != 0", __FILE__, __LINE__);
    }
    VEMORA_ASSERT(nLength >= 0 && static_cast<UINT>(nLength) <= m_nWriteCapacity);
    VEMORA_ASSERT(pData != nullptr || nLength == 0);
    std::uint64_t number = 0;
    {
        std::lock_guard guard(m_writeLock);
        std::copy_n(pData, nLength, m_pWriteBuffer.begin());
        m_nWriteLength = nLength;
        m_bWritePending = true;
        number = ++m_nWritesQueued;
    }
    m_hWriteRequest.Signal();
    return number;
}

void CSerialPort::AppendLineEvents(std::vector<PortMessage>& out) const {
    const LPARAM port = static_cast<LPARAM>(m_nPortNumber);
    const std::array<std::pair<DWORD, UINT>, kLineEventKinds> order{{{EV_CTS, WM_PORT_CTS},
                                                                     {EV_BREAK, WM_PORT_BREAK},
                                                                     {EV_ERR, WM_PORT_ERR},
                                                                     {EV_RING, WM_PORT_RING},
                                                                     {EV_RXFLAG, WM_PORT_RXFLAG}}};
    for (const auto& [event, message] : order) {
        if ((m_dwEventMask & event) != 0) {
            out.push_back(PortMessage{message, 0, port});
        }
    }
}

void CSerialPort::MonitorThreadProc(CSerialPort* pParam) {
    CSerialPort& self = *pParam;
    // A name to find the thread by in ps, top and /proc.
    pthread_setname_np(pthread_self(), "vemora-monitor");
    const int fd = self.m_hComm.load();
    // Without EV_RXCHAR nobody reads the bytes, so waiting for them would spin.
    const short portEvents = (self.m_dwEventMask & EV_RXCHAR) != 0 ? POLLIN : 0;
    const Clock::duration frame = self.m_handOverFrame;
    // Bytes read and not yet handed over. The window shows them at the screen's pace
    // anyway, and each hand-over is a round trip to the window thread: while bytes keep
    // coming they go over once a frame, in one batch; the reading goes on meanwhile.
    std::vector<PortMessage> held;
    held.reserve(kReadChunk + kLineEventKinds);
    bool due = false;        // a port wake since the last hand-over: its line events go with it
    bool paced = false;      // the bytes held came within a frame of the last hand-over
    bool slowFrame = false;  // the last hand-over closed a whole frame of few bytes
    const bool slowLine = self.m_nBaud > 0 && self.m_nBaud <= kDriverHoldBaudLimit;
    // A slow line streams: the frame after a hand-over is waited out without a look at
    // the port, and what came in it is read at its end. Its first bytes would only be
    // held till then, so waking for them would be a wake for nothing.
    bool waitOut = false;
    Clock::time_point lastHandOver = Clock::now() - frame;
    const auto handOver = [&] {
        slowFrame = paced && held.size() < kReadAsItComesFrom;
        waitOut = slowLine && slowFrame && !held.empty();
        paced = false;
        self.AppendLineEvents(held);
        lastHandOver = Clock::now();
        if (!held.empty()) {
            self.m_pOwnerWnd->SendMessages(std::span(held.data(), held.size()));
        }
        held.clear();
        due = false;
    };
    // Reads what waits into `held`; false when the device is gone (reported). A wake of
    // the port is due a hand-over even without bytes (its line events); a look before a
    // write only when it found some.
    const auto readPort = [&](bool portWoke) {
        const std::size_t before = held.size();
        // Without EV_RXCHAR a port wake is a hang-up or an error: the device is gone.
        const int error = portEvents != 0 ? ReadPendingBytes(pParam, held) : EIO;
        if (!due && (portWoke || held.size() > before || error != 0)) {
            paced = Clock::now() - lastHandOver < frame;
            due = true;
        }
        if (error != 0) {
            handOver();
            self.ReportCommError("ReadFile()", error);
            return false;
        }
        return true;
    };
    bool lost = false;
    for (;;) {
        // Waiting out a frame on a slow line, its bytes stay in the driver until the end.
        const bool leftInDriver = (due || waitOut) && slowLine && slowFrame;
        std::array<pollfd, 3> waitObjects{{{self.m_hStopRequest.Fd(), POLLIN, 0},
                                           {fd, leftInDriver ? short{0} : portEvents, 0},
                                           {self.m_hWriteRequest.Fd(), POLLIN, 0}}};
        // Nothing held, no time-out: an idle port costs no wake-ups. Bytes held wait
        // for the end of the frame, while a stop or a write is still taken at once.
        // A negative fd (no port) is ignored.
        const SysResult ready =
            due || waitOut
                ? SysPollUntil(waitObjects.data(), waitObjects.size(), lastHandOver + frame)
                : SysPoll(waitObjects.data(), waitObjects.size(), -1);
        if (ready.error != 0) {
            if (due) {
                handOver();
            }
            self.ReportCommError("WaitCommEvent()", ready.error);
            lost = true;
            break;
        }
        self.m_nWakeups.fetch_add(1);
        if (waitObjects[kStop].revents != 0) {
            // What was read is not lost to the close.
            if (due) {
                handOver();
            }
            break;
        }
        const bool frameOut = (due || waitOut) && Clock::now() - lastHandOver >= frame;
        if (waitOut && frameOut && !due) {
            // The frame waited out: its bytes go over now, as bytes held within a frame;
            // none means the line went quiet, and the next ones go at once.
            waitOut = false;
            const std::size_t before = held.size();
            if (!readPort(false)) {
                lost = true;
                break;
            }
            paced = held.size() > before;
        } else if ((waitObjects[kPort].revents != 0 || (leftInDriver && frameOut)) &&
                   !readPort(true)) {
            lost = true;
            break;
        }
        // The first bytes after a quiet frame go at once; a flood beyond any line's
        // rate (a pseudo-terminal) does not wait with a full buffer.
        if (due && (Clock::now() - lastHandOver >= frame || held.size() >= kHoldLimit)) {
            handOver();
            // A stop asked for during the hand-over wins over a write.
            if (self.m_hStopRequest.IsSignalled()) {
                break;
            }
        }
        if (waitObjects[kWrite].revents != 0 || self.m_hWriteRequest.IsSignalled()) {
            // The write purges the driver's input: what came before the request is read
            // first, as it would have been on a line read as it comes.
            if (leftInDriver && !readPort(false)) {
                lost = true;
                break;
            }
            if (!SendWriteBuffer(pParam)) {
                if (due) {
                    handOver();
                }
                lost = true;
                break;
            }
        }
    }
    {
        std::lock_guard guard(self.m_csPortLock);
        if (self.m_port.IsValid()) {
            // Set before m_hComm drops, so an owner that sees the port closed sees this too.
            self.m_bClosedByMonitor.store(true);
            self.ClosePort();
        }
    }
    if (lost) {
        const PortMessage message{WM_PORT_LOST, 0, static_cast<LPARAM>(self.m_nPortNumber)};
        self.m_pOwnerWnd->SendMessages(std::span(&message, 1));
    }
    // m_hComm is already -1 when the handshake sees the flag drop.
    self.m_bMonitorAlive.store(false);
    self.m_pOwnerWnd->WakeWaiter();
}

int CSerialPort::ReadPendingBytes(CSerialPort* pPort, std::vector<PortMessage>& held) {
    CSerialPort& self = *pPort;
    const int fd = self.m_hComm.load();
    const LPARAM port = static_cast<LPARAM>(self.m_nPortNumber);
    std::array<unsigned char, kReadChunk> chunk{};
    SysResult read;
    // A full chunk may leave more behind; a flood is read no further than the hold's limit.
    do {
        {
            std::lock_guard guard(self.m_csPortLock);
            read = SysRead(fd, chunk.data(), chunk.size());
        }
        for (ssize_t i = 0; i < read.count; ++i) {
            held.push_back(PortMessage{WM_PORT_RXCHAR, chunk[static_cast<std::size_t>(i)], port});
        }
    } while (read.count == static_cast<ssize_t>(chunk.size()) && held.size() < kHoldLimit);
    if (read.count > 0 || read.error == EAGAIN) {
        return 0;
    }
    if (read.count == 0 && read.error == 0) {
        // 0 is a hang-up only when the line says so; else nothing is waiting.
        pollfd line{fd, 0, 0};
        if (SysPoll(&line, 1, 0).count <= 0 || (line.revents & (POLLHUP | POLLERR)) == 0) {
            return 0;
        }
        return ENODEV;
    }
    // A hang-up, or a failure that would repeat for ever: the device is given up,
    // reported once.
    return read.error;
}

bool CSerialPort::SendWriteBuffer(CSerialPort* pPort) {
    CSerialPort& self = *pPort;
    {
        // The reset and the take-up under one lock: a request queued meanwhile is
        // either taken now or leaves both its bytes and the signal for the next wake.
        // Copied out, so a new QueueWrite never changes the bytes being written.
        std::lock_guard guard(self.m_writeLock);
        self.m_hWriteRequest.Reset();
        if (!self.m_bWritePending) {
            return true;  // the signal of a request already written
        }
        self.m_bWritePending = false;
        const std::size_t length = std::min(
            static_cast<std::size_t>(std::max(self.m_nWriteLength, 0)), self.m_pWriteBuffer.size());
        self.m_sendBuffer.assign(self.m_pWriteBuffer.begin(),
                                 self.m_pWriteBuffer.begin() + static_cast<long>(length));
        self.m_nWritesTaken.store(self.m_nWritesQueued);
    }
    // After the take-up: an owner woken here finds its request's number taken.
    if (self.m_writeWakeHook) {
        self.m_writeWakeHook();
    }
    const int fd = self.m_hComm.load();
    const int length = static_cast<int>(self.m_sendBuffer.size());
    SWriteWithin written;
    {
        std::lock_guard guard(self.m_csPortLock);
        self.m_pOps->Flush(fd, TCIOFLUSH);
        // Room in the output queue, within the write time-outs; a close request
        // gives up a write the line does not take.
        written = WriteWithin(
            fd, self.m_sendBuffer,
            WriteBudget(self.m_Timeouts.WriteTotalTimeoutMultiplier,
                        self.m_Timeouts.WriteTotalTimeoutConstant, self.m_sendBuffer.size()),
            self.m_hStopRequest.Fd());
    }
    const int sent = static_cast<int>(written.sent);
    const int error = written.error;
    if (error != 0) {
        self.ReportCommError("WriteFile()", error);
        if (CSysError::FromErrno(error).IsDeviceGone()) {
            return false;
        }
    }
    if (sent != length) {
        Trace(self.m_pTrace, "WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d\n",
              sent, length);
    }
    return true;
}

}  // namespace vemora
