// SPDX-License-Identifier: MIT
#include "session/MonitorSession.h"

#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/core/Assert.h"
#include "platform/core/PortName.h"
#include "platform/core/TickCount.h"
#include "serial/DeviceInfo.h"

namespace vemora {
namespace {

// A first look at the lost device's path from the loop, not from inside the loss.
constexpr unsigned kFirstLookMs = 1;
// Inside a hand-over nothing may open: look again shortly.
constexpr unsigned kLookAgainMs = 50;
// A device that is there but will not open yet (busy, udev still setting its group).
constexpr unsigned kFirstRetryMs = 1000;
constexpr unsigned kLastRetryMs = 5000;
// How long a close waits for the monitor thread to take the stop command up.

SDeviceIdentity IdentityFromSys(const std::string& path) {
    const CDeviceInfo info = CDeviceInfo::Of(path);
    SDeviceIdentity identity;
    identity.serial = info.m_serial;
    identity.vendor = info.m_vid;
    identity.product = info.m_pid;
    identity.stableName = info.StableName();
    return identity;
}

std::string IdentityText(const SDeviceIdentity& identity) {
    if (!identity.IsUsb()) {
        return "no USB identity";
    }
    return "USB " + identity.vendor + ":" + identity.product +
           (identity.serial.empty() ? std::string() : ", serial " + identity.serial);
}

void AddToLoop(int loop, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (loop >= 0 && fd >= 0) {
        ::epoll_ctl(loop, EPOLL_CTL_ADD, fd, &event);
    }
}

}  // namespace

CMonitorSession::CMonitorSession(IRxWindow& rxWindow, IMonitorSessionView& view,
                                 std::function<void()> wakeOwner)
    : m_view(view),
      m_pipeline(rxWindow),
      m_identityOf(IdentityFromSys),
      m_loop(::epoll_create1(EPOLL_CLOEXEC)),
      m_delivery(*this, std::move(wakeOwner)) {
    m_pipeline.SetReadingSink(this);
    AddToLoop(m_loop.Get(), m_staleTimer.Fd());
    AddToLoop(m_loop.Get(), m_retryTimer.Fd());
    // Runs on the monitor thread once it has taken a write up: a close waiting for its stop
    // command looks again (the command is written before the thread looks at the close).
    m_port.SetWriteWakeHook([this] { m_delivery.WakeWaiter(); });
}

CMonitorSession::~CMonitorSession() = default;

void CMonitorSession::SetPortMap(const CPortMap* portMap) {
    m_pPortMap = portMap;
    m_port.SetPortMap(portMap);
}

bool CMonitorSession::SetStaleAfter(unsigned milliseconds) {
    m_nStaleAfterMs = milliseconds;
    return milliseconds == 0 || (m_staleTimer.Fd() >= 0 && m_loop.IsValid());
}

void CMonitorSession::OnReady() {
    if (m_staleTimer.Take()) {
        EnterStale();
    }
    const bool due = m_retryTimer.Take();
    if (m_watcher.IsWatching() || due) {
        TryReconnect(due);
    }
}

// ---- the hand-over ----

LRESULT CMonitorSession::OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    EnterDelivery();
    LRESULT result = 0;  // default processing: nothing changes
    if (message == WM_PORT_RXCHAR) {
        result = OnPortRxChar(wParam, lParam);
    } else if (message == WM_PORT_LOST) {
        OnPortLost();
    }
    LeaveDelivery();
    return result;
}

void CMonitorSession::ShowErrorReport(const std::string& text) {
    EnterDelivery();
    m_view.ShowErrorReport(text);
    LeaveDelivery();
}

void CMonitorSession::OnMessagesHandled() {
    EnterDelivery();
    m_view.OnMessagesHandled();
    LeaveDelivery();
}

void CMonitorSession::LeaveDelivery() {
    if (--m_nDeliveryDepth == 0) {
        m_view.OnDeliveriesDone();
    }
}

LRESULT CMonitorSession::OnPortRxChar(WPARAM wParam, LPARAM lParam) {
    ++m_nRxCharsHandled;
    return m_pipeline.OnPortRxChar(wParam, lParam);
}

void CMonitorSession::OnReading(const SReading& reading) {
    if (m_nStaleAfterMs != 0 && m_bTestRunning) {
        if (m_bStale) {
            m_bStale = false;
            // A pulse frame has just set the alarm line by the decoder's rules.
            m_view.OnFresh(reading.kind == SReading::EKind::Pulse);
            Tell(EMonitorEvent::Fresh, m_line.port, m_port.LastDevicePath());
        }
        ArmStaleTimer();
    }
    if (m_sinks.Empty()) {
        return;
    }
    if (reading.inTest && !m_bTestRunning) {
        // The minutes label counts from the last start; the sinks hear a test only while
        // one runs (after a stop, or a start refused on a closed port, there is none).
        SReading outside = reading;
        outside.inTest = false;
        outside.elapsedMs = 0;
        m_sinks.OnReading(outside);
        return;
    }
    m_sinks.OnReading(reading);
}

void CMonitorSession::Tell(EMonitorEvent event, UINT port, std::string_view device) {
    if (m_sinks.Empty()) {
        return;
    }
    SMonitorEvent e;
    e.event = event;
    e.port = port;
    e.device = device;
    e.inTest = m_bTestRunning;
    e.elapsedMs = e.inTest ? GetTickCount() - m_pipeline.m_dwStartTick : 0;
    e.time = std::chrono::system_clock::now();  // once: every sink writes the same time
    m_sinks.OnEvent(e);
}

// ---- the port ----

bool CMonitorSession::Open(const SLineSettings& line) {
    // OpenPort waits for the monitor thread, which inside a hand-over waits for us.
    VEMORA_ASSERT(m_nDeliveryDepth == 0);
    m_line = line;
    m_port.SetPortMap(m_pPortMap);
    return m_port.OpenPort(&m_delivery, line.port, line.baud, line.parity, line.dataBits,
                           line.stopBits, line.events, kWriteCapacity) != FALSE;
}

void CMonitorSession::CloseAndWait() {
    m_port.RequestClose();
    if (m_nDeliveryDepth == 0) {
        m_delivery.WaitServing([this] { return !m_port.IsOpen(); });
    }
}

void CMonitorSession::ShowPort(bool open, EMonitorEvent openedAs) {
    // A change of port or device under a lit lamp is a close and an open.
    const std::string device = open ? m_port.LastDevicePath() : std::string();
    const bool same =
        open == m_bLampOpen && m_nLampPort == m_line.port && m_strLampDevice == device;
    if (!same || !open) {
        if (m_bLampOpen) {
            Tell(EMonitorEvent::PortClosed, m_nLampPort, m_strLampDevice);
        }
        if (open) {
            Tell(openedAs, m_line.port, device);
        }
    }
    if (open && (!m_bLampOpen || m_strLampDevice != device)) {
        // Kept while the device is here: once it is gone, so is what /sys tells of it.
        m_openedIdentity = m_identityOf(device);
    }
    m_nLampPort = open ? m_line.port : 0;
    m_strLampDevice = device;
    m_bLampOpen = open;
    if (open) {
        StopWaitingForDevice();  // whatever opened it, the wait is over
    }
}

void CMonitorSession::OnPortLost() {
    if (m_bLampOpen) {
        Tell(EMonitorEvent::PortLost, m_nLampPort, m_strLampDevice);
    }
    // The device that was lost: where it was opened, its stable name, who it is. The
    // stable name comes first, since it follows the device to whatever number it gets.
    m_strLostDevice = m_bLampOpen ? m_strLampDevice : m_port.LastDevicePath();
    m_lostIdentity = m_bLampOpen ? m_openedIdentity : SDeviceIdentity();
    m_bLampOpen = false;  // told as lost, not as closed
    m_nLampPort = 0;
    m_strLampDevice.clear();
    m_reconnectPaths.clear();
    for (const std::string& path : {m_lostIdentity.stableName, m_strLostDevice}) {
        if (!path.empty() && std::find(m_reconnectPaths.begin(), m_reconnectPaths.end(), path) ==
                                 m_reconnectPaths.end()) {
            m_reconnectPaths.push_back(path);
        }
    }
    m_view.OnPortLost();
    if (m_bReconnect) {
        StartWaitingForDevice();
    }
}

// ---- the test ----

std::uint64_t CMonitorSession::SendCommand(std::string_view commandText) {
    std::array<char, kWriteCapacity> area{};
    const int count = HexTextToBytes(commandText, area);
    return m_port.QueueWrite(area.data(), count);
}

bool CMonitorSession::StartTest() {
    m_pipeline.OnButtonRxClear();
    m_pipeline.m_dwStartTick = GetTickCount();
    if (!m_port.IsOpen()) {
        return false;
    }
    SendCommand(kStartCommandText);
    m_bTestRunning = true;
    Tell(EMonitorEvent::TestStarted, m_line.port, m_port.LastDevicePath());
    ArmStaleTimer();
    return true;
}

bool CMonitorSession::StopTest() {
    if (!m_port.IsOpen()) {
        // Refused, but the test is over: a device that comes back gets no start command.
        if (m_bTestRunning) {
            EndTest(std::string_view());
        }
        return false;
    }
    SendCommand(kStopCommandText);
    EndTest(m_port.LastDevicePath());
    return true;
}

void CMonitorSession::StopTestForClose() {
    // The monitor thread looks at a close request before a write: wait until it has taken
    // the command up (it is written before the thread looks again). Never inside a
    // hand-over, where the monitor thread waits for us.
    if (m_port.IsOpen() && m_port.IsMonitoring()) {
        const std::uint64_t stop = SendCommand(kStopCommandText);
        if (m_nDeliveryDepth == 0) {
            m_delivery.WaitServing(
                [&] { return m_port.WritesTaken() >= stop || !m_port.IsMonitoring(); });
        }
    }
    EndTest(m_port.IsOpen() ? m_port.LastDevicePath() : std::string());
}

void CMonitorSession::EndTest(std::string_view device) {
    EndStaleWatch();
    // Told as the test's last event (with its length); what follows is outside it.
    Tell(EMonitorEvent::TestStopped, m_line.port, device);
    m_bTestRunning = false;
}

void CMonitorSession::Shutdown(bool waitClosed) {
    m_staleTimer.Disarm();
    StopWaitingForDevice();
    if (m_bTestRunning) {
        StopTestForClose();
    }
    if (waitClosed) {
        CloseAndWait();
    } else {
        m_port.RequestClose();
    }
    if (m_bLampOpen) {
        Tell(EMonitorEvent::PortClosed, m_nLampPort, m_strLampDevice);
        m_bLampOpen = false;
    }
}

// ---- --reconnect ----

void CMonitorSession::StartWaitingForDevice() {
    if (m_reconnectPaths.empty()) {
        return;
    }
    std::string error;
    if (!m_watcher.Watch(m_reconnectPaths, &error)) {
        m_view.ShowErrorReport(error);
        return;
    }
    AddToLoop(m_loop.Get(), m_watcher.Fd());
    m_nBackoffMs = 0;
    m_bRetryPending = false;
    m_strOtherTold.clear();
    m_view.OnWaitingChanged(true);
    // The device may be back already (the watch came after it): look once from the loop.
    m_retryTimer.Arm(kFirstLookMs);
}

void CMonitorSession::StopWaitingForDevice() {
    if (!m_watcher.IsWatching()) {
        return;
    }
    if (m_loop.IsValid()) {
        ::epoll_ctl(m_loop.Get(), EPOLL_CTL_DEL, m_watcher.Fd(), nullptr);
    }
    m_watcher.Stop();
    m_retryTimer.Disarm();
    m_view.OnWaitingChanged(false);
}

void CMonitorSession::TryReconnect(bool due) {
    if (!m_watcher.IsWatching()) {
        return;
    }
    // Takes what woke the watch, so the loop does not wake again for it.
    const bool watchedPresent = m_watcher.Check();
    // Where the lost device may be: its stable name and its path, and, when its USB
    // identity tells it from every other (a serial number), any serial device present.
    std::vector<std::string> candidates = m_reconnectPaths;
    if (m_lostIdentity.IsUsb() && !m_lostIdentity.serial.empty()) {
        for (std::string& device : CPortMap::EnumerateDevices(
                 m_pPortMap != nullptr ? m_pPortMap->Tree() : SDeviceTree{})) {
            if (std::find(candidates.begin(), candidates.end(), device) == candidates.end()) {
                candidates.push_back(std::move(device));
            }
        }
    }
    const bool present = watchedPresent || std::any_of(candidates.begin(), candidates.end(),
                                                       CDeviceWatcher::IsPresent);
    if (!present) {
        m_nBackoffMs = 0;  // gone again: the next appearance is tried at once
        m_bRetryPending = false;
        m_retryTimer.Disarm();
        m_strOtherTold.clear();
        return;
    }
    // A failed open touches the device node, which wakes the watch again: between tries
    // of a busy device only the clock decides.
    if (m_bRetryPending && !due) {
        return;
    }
    m_bRetryPending = false;
    if (m_nDeliveryDepth > 0) {
        m_bRetryPending = true;
        m_retryTimer.Arm(kLookAgainMs);  // re-opening waits for the monitor thread
        return;
    }
    for (const std::string& path : candidates) {
        if (!CDeviceWatcher::IsPresent(path)) {
            continue;
        }
        // Only the device that was lost is opened: a sensor swapped in at its number
        // would have its readings recorded as this test's.
        const SDeviceIdentity identity = m_identityOf(path);
        if (identity.IsUsb() != m_lostIdentity.IsUsb() ||
            (identity.IsUsb() && !identity.SameDevice(m_lostIdentity))) {
            // Told where the lost device belongs; the other lines present are other beds'.
            const bool atItsPlace = std::find(m_reconnectPaths.begin(), m_reconnectPaths.end(),
                                              path) != m_reconnectPaths.end();
            const std::string key = path + '\n' + IdentityText(identity);
            if (atItsPlace && key != m_strOtherTold) {
                m_strOtherTold = key;
                Tell(EMonitorEvent::OtherDevice, m_line.port, path);
                m_view.OnOtherDevice(PortName(m_line.port) + ": " + path + " is another device (" +
                                     IdentityText(identity) + ") than the one lost (" +
                                     IdentityText(m_lostIdentity) +
                                     "); it is not opened, still waiting");
            }
            continue;
        }
        if (!ReopenAt(path)) {
            RetryLater();
            return;
        }
        m_nBackoffMs = 0;
        m_strOtherTold.clear();
        Monitor();
        ShowPort(true, EMonitorEvent::PortReconnected);
        m_view.OnReconnected();
        if (m_bTestRunning) {
            SendCommand(kStartCommandText);  // the sensor came back idle: resume the test
        }
        return;
    }
}

bool CMonitorSession::ReconnectNow() {
    if (m_watcher.IsWatching() && m_nDeliveryDepth == 0) {
        TryReconnect(true);
    }
    return m_bLampOpen;
}

bool CMonitorSession::ReopenAt(const std::string& path) {
    // That path, not whatever the n-th-device rule would make of COMn now.
    m_reconnectMap = m_pPortMap != nullptr ? *m_pPortMap : CPortMap();
    m_reconnectMap.Assign(m_line.port, path);
    m_port.SetPortMap(&m_reconnectMap);
    return m_port.OpenPort(&m_delivery, m_line.port, m_line.baud, m_line.parity, m_line.dataBits,
                           m_line.stopBits, m_line.events, kWriteCapacity) != FALSE;
}

void CMonitorSession::RetryLater() {
    // Nothing in /dev may change when a lock is let go: look again by the clock, sooner
    // first, never less often than every few seconds.
    m_nBackoffMs = m_nBackoffMs == 0 ? kFirstRetryMs : std::min(m_nBackoffMs * 2, kLastRetryMs);
    m_bRetryPending = true;
    m_retryTimer.Arm(m_nBackoffMs);
}

// ---- --stale-after ----

void CMonitorSession::ArmStaleTimer() {
    if (m_nStaleAfterMs != 0 && m_bTestRunning) {
        m_staleTimer.Arm(m_nStaleAfterMs);
    }
}

void CMonitorSession::EnterStale() {
    if (m_bStale || !m_bTestRunning) {
        return;
    }
    m_bStale = true;
    m_view.OnStale();
    Tell(EMonitorEvent::Stale, m_line.port, m_port.LastDevicePath());
}

void CMonitorSession::EndStaleWatch() {
    m_staleTimer.Disarm();
    if (m_bStale) {
        // Outside a test nothing is watched: the face looks as it would without the option.
        m_bStale = false;
        m_view.OnStaleWatchEnded();
    }
}

}  // namespace vemora
