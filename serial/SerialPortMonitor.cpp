// SPDX-License-Identifier: MIT
// CSerialPort's monitor thread: it waits on the stop request, the port and the write
// request, hands received bytes to the owner and writes what QueueWrite left.
// Opening, configuring and closing are in SerialPort.cpp.
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <span>
#include <system_error>

#include "platform/core/Assert.h"
#include "platform/core/SysCall.h"
#include "serial/SerialPort.h"
#include "serial/WriteWithin.h"

namespace vemora {

namespace {

// Bytes taken from the driver per read() call.
constexpr std::size_t kReadChunk = 4096;
// Notifications handed over per SendMessages(): between batches a stop request is noticed.
constexpr std::size_t kDeliveryBatch = 256;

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

std::size_t CSerialPort::LineEventMessages(std::span<PortMessage, kLineEventKinds> out) const {
    const LPARAM port = static_cast<LPARAM>(m_nPortNumber);
    std::size_t count = 0;
    const std::array<std::pair<DWORD, UINT>, kLineEventKinds> order{{{EV_CTS, WM_PORT_CTS},
                                                                     {EV_BREAK, WM_PORT_BREAK},
                                                                     {EV_ERR, WM_PORT_ERR},
                                                                     {EV_RING, WM_PORT_RING},
                                                                     {EV_RXFLAG, WM_PORT_RXFLAG}}};
    for (const auto& [event, message] : order) {
        if ((m_dwEventMask & event) != 0) {
            out[count++] = PortMessage{message, 0, port};
        }
    }
    return count;
}

void CSerialPort::MonitorThreadProc(CSerialPort* pParam) {
    CSerialPort& self = *pParam;
    // A name to find the thread by in ps, top and /proc.
    pthread_setname_np(pthread_self(), "vemora-monitor");
    const int fd = self.m_hComm.load();
    // Without EV_RXCHAR nobody reads the bytes, so waiting for them would spin.
    const short portEvents = (self.m_dwEventMask & EV_RXCHAR) != 0 ? POLLIN : 0;
    bool lost = false;
    for (;;) {
        std::array<pollfd, 3> waitObjects{{{self.m_hStopRequest.Fd(), POLLIN, 0},
                                           {fd, portEvents, 0},
                                           {self.m_hWriteRequest.Fd(), POLLIN, 0}}};
        // No time-out: an idle port costs no wake-ups. A negative fd (no port) is ignored.
        const SysResult ready = SysPoll(waitObjects.data(), waitObjects.size(), -1);
        if (ready.error != 0) {
            self.ReportCommError("WaitCommEvent()", ready.error);
            lost = true;
            break;
        }
        self.m_nWakeups.fetch_add(1);
        if (waitObjects[kStop].revents != 0) {
            break;
        }
        if (waitObjects[kPort].revents != 0) {
            ReadOutcome outcome = ReadOutcome::Drained;
            if (portEvents != 0) {
                outcome = ReadPendingBytes(pParam);
            } else {
                // Hang-up or error reported without reading: the device is gone.
                self.ReportCommError("ReadFile()", EIO);
                outcome = ReadOutcome::Lost;
            }
            if (outcome == ReadOutcome::Lost) {
                lost = true;
                break;
            }
            if (outcome == ReadOutcome::Stopped || outcome == ReadOutcome::Drained) {
                continue;
            }
        }
        if ((waitObjects[kWrite].revents != 0 || self.m_hWriteRequest.IsSignalled()) &&
            !SendWriteBuffer(pParam)) {
            lost = true;
            break;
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

CSerialPort::ReadOutcome CSerialPort::ReadPendingBytes(CSerialPort* pPort) {
    CSerialPort& self = *pPort;
    const int fd = self.m_hComm.load();
    const LPARAM port = static_cast<LPARAM>(self.m_nPortNumber);
    std::array<unsigned char, kReadChunk> chunk{};
    // When the input queue is empty after a read, the last batch and the wake's line
    // events go over in one hand-over, not two: the window thread's round trip is the
    // dearest step at the sensor's pace.
    std::array<PortMessage, kDeliveryBatch + kLineEventKinds> batch{};
    std::size_t held = 0;
    bool writeWaiting = false;
    // Hands the held batch over; true when a close request is waiting. A stream that
    // never pauses must keep neither a close request nor a command waiting (a stop for
    // a sensor that streams faster than we read would never go out). One look at both.
    const auto handOverHeld = [&] {
        self.m_pOwnerWnd->SendMessages(std::span(batch.data(), held));
        held = 0;
        std::array<pollfd, 2> requests{
            {{self.m_hStopRequest.Fd(), POLLIN, 0}, {self.m_hWriteRequest.Fd(), POLLIN, 0}}};
        if (SysPoll(requests.data(), requests.size(), 0).count > 0) {
            writeWaiting = writeWaiting || (requests[1].revents & POLLIN) != 0;
            return (requests[0].revents & POLLIN) != 0;
        }
        return false;
    };
    // The held batch and the line events, as the wake's last hand-over.
    const auto handOverLast = [&] {
        held += self.LineEventMessages(
            std::span<PortMessage, kLineEventKinds>(batch.data() + held, kLineEventKinds));
        if (held > 0) {
            self.m_pOwnerWnd->SendMessages(std::span(batch.data(), held));
        }
    };
    for (;;) {
        SysResult read;
        int waiting = -1;  // bytes left in the input queue after the read; -1 unknown
        {
            std::lock_guard guard(self.m_csPortLock);
            read = SysRead(fd, chunk.data(), chunk.size());
            if (read.count > 0 && self.m_pOps->Ioctl(fd, TIOCINQ, &waiting) != 0) {
                waiting = -1;
            }
        }
        const ssize_t got = read.count;
        int error = read.error;
        if (got > 0) {
            // Never under the port lock: the owner may take its time.
            for (ssize_t done = 0; done < got;) {
                if (held > 0 && handOverHeld()) {
                    return ReadOutcome::Stopped;
                }
                const std::size_t n =
                    std::min(static_cast<std::size_t>(got - done), kDeliveryBatch);
                for (std::size_t i = 0; i < n; ++i) {
                    batch[i] = PortMessage{WM_PORT_RXCHAR, chunk[done + i], port};
                }
                held = n;
                done += static_cast<ssize_t>(n);
            }
            if (waiting == 0 || writeWaiting) {
                handOverLast();
                return writeWaiting ? ReadOutcome::WriteWaiting : ReadOutcome::Drained;
            }
            if (handOverHeld()) {
                return ReadOutcome::Stopped;
            }
            if (writeWaiting) {
                handOverLast();
                return ReadOutcome::WriteWaiting;
            }
            continue;
        }
        if (error == EAGAIN) {
            handOverLast();
            return ReadOutcome::Drained;
        }
        if (got == 0) {
            // 0 is a hang-up only when the line says so; else nothing is waiting.
            pollfd line{fd, 0, 0};
            if (SysPoll(&line, 1, 0).count <= 0 || (line.revents & (POLLHUP | POLLERR)) == 0) {
                handOverLast();
                return ReadOutcome::Drained;
            }
            error = ENODEV;
        }
        // A hang-up, or a failure that would repeat for ever: the device is given up,
        // reported once.
        self.ReportCommError("ReadFile()", error);
        return ReadOutcome::Lost;
    }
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
