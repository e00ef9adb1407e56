// SPDX-License-Identifier: MIT
#include "headless/HeadlessMonitor.h"

#include <poll.h>

#include <array>

#include "platform/core/PortName.h"
#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "record/CsvRecorder.h"
#include "serial/CommEvents.h"

namespace vemora {

CHeadlessMonitor::CHeadlessMonitor(const SSettings& settings, IMonitorSink& sink,
                                   CCsvRecorder* recorder,
                                   std::function<void(const std::string&)> say)
    : m_settings(settings),
      m_recorder(recorder),
      m_say(std::move(say)),
      m_session(m_window, *this, [this] { m_wake.Signal(); }) {
    m_wake.Create();
    m_session.AddSink(&sink);
    m_session.SetPortMap(m_settings.portMap);
    m_session.SetTraceSink(m_settings.trace);
    m_session.SetReconnect(m_settings.reconnect);
    if (!m_settings.lockDirectory.empty()) {
        m_session.SetLockDirectory(m_settings.lockDirectory);
    }
}

CHeadlessMonitor::~CHeadlessMonitor() = default;

std::string CHeadlessMonitor::PortText() const {
    return PortName(m_settings.port) + (m_device.empty() ? "" : " (" + m_device + ")");
}

int CHeadlessMonitor::Run(int stopFd) {
    if (!m_wake.IsValid() || m_session.Fd() < 0) {
        m_say("cannot set up the monitor's wake-up event");
        return 1;
    }
    if (!m_session.SetStaleAfter(m_settings.staleAfterMs)) {
        m_say("cannot set up the timer for --stale-after");
        return 1;
    }
    SLineSettings line;
    line.port = m_settings.port;
    line.baud = m_settings.baud;
    if (!m_session.Open(line)) {
        CSerialPort& port = m_session.Port();
        m_device = port.LastDevicePath();
        std::string why = port.LastOpenFailure() == OpenFailure::Busy ? "in use by another program"
                                                                      : port.LastOpenErrorText();
        m_say("cannot open " + PortText() + ": " + (why.empty() ? "no such serial device" : why));
        return 1;
    }
    m_device = m_session.Port().LastDevicePath();
    m_session.Monitor();
    m_session.ShowPort(true);
    m_session.StartTest();

    for (;;) {
        std::array<pollfd, 4> fds{
            {{stopFd, POLLIN, 0},
             {m_wake.Fd(), POLLIN, 0},
             {m_session.Fd(), POLLIN, 0},
             {m_recorder != nullptr ? m_recorder->SyncTimerFd() : -1, POLLIN, 0}}};
        // No time-out: idle costs nothing; the timers wake us when something is due.
        if (const SysResult ready = SysPoll(fds.data(), fds.size(), -1); ready.error != 0) {
            m_say("waiting failed: " + SystemErrorText(ready.error));
            m_session.Shutdown(true);
            return 1;
        }
        if (fds[1].revents != 0) {
            m_wake.Reset();
            m_session.Serve();
        }
        if (fds[2].revents != 0) {
            m_session.OnReady();
        }
        if (fds[3].revents != 0) {
            m_recorder->OnSyncTimer();
        }
        if (m_bLost && !m_session.WaitingForDevice()) {
            m_session.CloseAndWait();
            return 1;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (m_settings.endWithRecord && m_recorder != nullptr && m_recorder->FailedForGood()) {
            m_session.Shutdown(true);
            return 1;
        }
    }
    m_session.Shutdown(true);
    return 0;
}

void CHeadlessMonitor::OnPortLost() {
    m_bLost = true;
    m_say(PortText() + " was lost" +
          (m_settings.reconnect ? "; waiting for it to come back" : std::string()));
}

void CHeadlessMonitor::OnReconnected() {
    m_bLost = false;
    m_device = m_session.Port().LastDevicePath();
    m_say(PortText() + " is back");
}

void CHeadlessMonitor::OnOtherDevice(const std::string& text) {
    m_say(text);
}

void CHeadlessMonitor::ShowErrorReport(const std::string& text) {
    m_say(text);
}

}  // namespace vemora
