// SPDX-License-Identifier: MIT
#include "headless/HeadlessMonitor.h"

#include <poll.h>

#include <array>

#include "platform/core/PortName.h"
#include "platform/core/SensorCommands.h"
#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "record/CsvRecorder.h"
#include "serial/CommEvents.h"

namespace vemora {
namespace {

constexpr UINT kWriteCapacity = 512;

}  // namespace

CHeadlessMonitor::CHeadlessMonitor(const SSettings& settings, IMonitorSink& sink,
                                   CCsvRecorder* recorder,
                                   std::function<void(const std::string&)> say)
    : m_settings(settings),
      m_sink(sink),
      m_recorder(recorder),
      m_say(std::move(say)),
      m_pipeline(m_window),
      m_delivery(*this, [this] { m_wake.Signal(); }) {
    m_wake.Create();
    m_pipeline.SetReadingSink(&m_sink);
    m_port.SetPortMap(m_settings.portMap);
    if (!m_settings.lockDirectory.empty()) {
        m_port.SetLockDirectory(m_settings.lockDirectory);
    }
    // Runs on the monitor thread just before it takes a write up: once it has run for
    // the stop command, the command is written before the thread looks at a close request.
    m_port.SetWriteWakeHook([this] {
        m_writeWakes.fetch_add(1);
        m_delivery.WakeWaiter();
    });
}

CHeadlessMonitor::~CHeadlessMonitor() = default;

void CHeadlessMonitor::Tell(EMonitorEvent event) {
    SMonitorEvent e;
    e.event = event;
    e.port = m_settings.port;
    e.device = m_device;
    e.inTest = m_pipeline.m_dwStartTick != 0;
    e.elapsedMs = e.inTest ? m_window.GetTickCount() - m_pipeline.m_dwStartTick : 0;
    m_sink.OnEvent(e);
}

int CHeadlessMonitor::Run(int stopFd) {
    if (!m_wake.IsValid()) {
        m_say("cannot set up the monitor's wake-up event");
        return 1;
    }
    const std::string port = PortName(m_settings.port);
    if (!m_port.OpenPort(&m_delivery, m_settings.port, m_settings.baud, 'N', 8, 1,
                         EV_RXCHAR | EV_RXFLAG, kWriteCapacity)) {
        const std::string device = m_port.LastDevicePath();
        std::string why = m_port.LastOpenFailure() == OpenFailure::Busy
                              ? "in use by another program"
                              : m_port.LastOpenErrorText();
        m_say("cannot open " + port + (device.empty() ? "" : " (" + device + ")") + ": " +
              (why.empty() ? "no such serial device" : why));
        return 1;
    }
    m_device = m_port.LastDevicePath();
    m_port.StartMonitor();
    Tell(EMonitorEvent::PortOpened);
    m_port.QueueWrite(kStartCommand.data(), static_cast<int>(kStartCommand.size()));
    m_pipeline.OnButtonRxClear();
    m_pipeline.m_dwStartTick = m_window.GetTickCount();
    Tell(EMonitorEvent::TestStarted);

    for (;;) {
        std::array<pollfd, 3> fds{
            {{stopFd, POLLIN, 0},
             {m_wake.Fd(), POLLIN, 0},
             {m_recorder != nullptr ? m_recorder->SyncTimerFd() : -1, POLLIN, 0}}};
        // No time-out: idle costs nothing; the sync timer wakes us when lines wait.
        if (const SysResult ready = SysPoll(fds.data(), fds.size(), -1); ready.error != 0) {
            m_say("waiting failed: " + SystemErrorText(ready.error));
            SendStopAndClose();
            return 1;
        }
        if (fds[1].revents != 0) {
            m_wake.Reset();
            m_delivery.Serve();
        }
        if (fds[2].revents != 0) {
            m_recorder->OnSyncTimer();
        }
        if (m_bLost) {
            m_port.RequestClose();
            m_delivery.WaitServing([this] { return !m_port.IsOpen(); });
            return 1;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (m_settings.endWithRecord && m_recorder != nullptr && m_recorder->FailedForGood()) {
            SendStopAndClose();
            return 1;
        }
    }
    SendStopAndClose();
    return 0;
}

void CHeadlessMonitor::SendStopAndClose() {
    if (m_port.IsOpen()) {
        const unsigned before = m_writeWakes.load();
        m_port.QueueWrite(kStopCommand.data(), static_cast<int>(kStopCommand.size()));
        m_delivery.WaitServing(
            [this, before] { return m_writeWakes.load() != before || !m_port.IsOpen(); });
        Tell(EMonitorEvent::TestStopped);
        m_port.RequestClose();
        m_delivery.WaitServing([this] { return !m_port.IsOpen(); });
    }
    if (!m_bLost) {
        m_pipeline.m_dwStartTick = 0;
        Tell(EMonitorEvent::PortClosed);
    }
}

LRESULT CHeadlessMonitor::OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PORT_RXCHAR) {
        return m_pipeline.OnPortRxChar(wParam, lParam);
    }
    if (message == WM_PORT_LOST && !m_bLost) {
        m_bLost = true;
        m_say(PortName(m_settings.port) + " (" + m_device + ") was lost");
        Tell(EMonitorEvent::PortLost);
    }
    return 0;
}

void CHeadlessMonitor::ShowErrorReport(const std::string& text) {
    m_say(text);
}

}  // namespace vemora
