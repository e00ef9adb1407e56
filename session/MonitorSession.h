// SPDX-License-Identifier: MIT
#pragma once
// One monitoring session, the same for the window and the headless monitor: the port
// engine and its hand-over, the receive pipeline, the test (running, its start), the
// port's and the test's events told to the sinks, and the opt-in policies (following a
// lost device back, the stale-reading watch). No toolkit: the owner's loop serves the
// hand-over when woken and calls OnReady when Fd() is readable; the owner draws what
// the session tells its view.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/MonitorFanOut.h"
#include "measure/Reading.h"
#include "measure/RxPipeline.h"
#include "platform/core/BootTimerFd.h"
#include "platform/core/SensorCommands.h"
#include "platform/core/SyncDelivery.h"
#include "platform/core/UniqueFd.h"
#include "serial/CommEvents.h"
#include "serial/DeviceWatcher.h"
#include "serial/LineRates.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"

namespace vemora {

class CPortMap;
class ITraceSink;

// What the face hears from the session, on the owner's thread.
class IMonitorSessionView {
public:
    // The engine's report, inside a hand-over (the monitor thread waits meanwhile).
    virtual void ShowErrorReport(const std::string& text) = 0;
    // A hand-over's messages are through.
    virtual void OnMessagesHandled() {}
    // No hand-over or report is being handled any more.
    virtual void OnDeliveriesDone() {}
    // The device went away; the sinks have been told. A wait for it may follow.
    virtual void OnPortLost() = 0;
    // The lost device is open and monitored again; the sinks have been told.
    virtual void OnReconnected() {}
    // The wait for a lost device began or ended.
    virtual void OnWaitingChanged(bool /*waiting*/) {}
    // While waiting: another device stands at the lost device's path; it is not opened.
    virtual void OnOtherDevice(const std::string& /*text*/) {}
    // --stale-after: no valid frame for the interval, the next one, the test ended stale.
    virtual void OnStale() {}
    virtual void OnFresh(bool /*pulseFrame*/) {}
    virtual void OnStaleWatchEnded() {}

protected:
    ~IMonitorSessionView() = default;
};

// Who a device is, as far as the system tells: its USB identity and its stable name.
struct SDeviceIdentity {
    std::string serial;  // USB serial number, vendor and product; empty without USB
    std::string vendor;
    std::string product;
    std::string stableName;  // a /dev/serial/by-id link leading to it, or empty
    bool IsUsb() const { return !vendor.empty(); }
    bool SameDevice(const SDeviceIdentity& other) const {
        return serial == other.serial && vendor == other.vendor && product == other.product;
    }
};

struct SLineSettings {
    UINT port = 1;
    UINT baud = kDefaultBaud;
    char parity = 'N';
    UINT dataBits = 8;
    UINT stopBits = 1;
    DWORD events = EV_RXCHAR | EV_RXFLAG;
};

class CMonitorSession final : private CSyncDelivery::ITarget, private IReadingSink {
public:
    static constexpr UINT kWriteCapacity = 512;

    // rxWindow: where the pipeline shows bytes and readings; wakeOwner: called on the
    // monitor thread, must make the owner's thread call Serve() soon.
    CMonitorSession(IRxWindow& rxWindow, IMonitorSessionView& view,
                    std::function<void()> wakeOwner);
    ~CMonitorSession() override;
    CMonitorSession(const CMonitorSession&) = delete;
    CMonitorSession& operator=(const CMonitorSession&) = delete;

    // Set-up (not owned).
    void SetPortMap(const CPortMap* portMap);
    void SetTraceSink(ITraceSink* sink) { m_port.SetTraceSink(sink); }
    void SetLockDirectory(std::string directory) { m_port.SetLockDirectory(std::move(directory)); }
    // After a lost device, wait for it to come back and re-open it (resuming a test).
    void SetReconnect(bool on) { m_bReconnect = on; }
    bool Reconnects() const { return m_bReconnect; }
    // Tell `stale` when a test has had no valid frame for this long; 0 = never. False when
    // the timer cannot be made.
    bool SetStaleAfter(unsigned milliseconds);
    // Who the device at a path is (default: /sys through CDeviceInfo); tests give their own,
    // since pseudo-terminals have no USB identity.
    void SetIdentityLookup(std::function<SDeviceIdentity(const std::string& path)> lookup) {
        m_identityOf = std::move(lookup);
    }
    // Sinks hear readings and events in the order added.
    void AddSink(IMonitorSink* sink) { m_sinks.Add(sink); }
    void ClearSinks() { m_sinks = CMonitorFanOut(); }

    // The owner's loop.
    void Serve() { m_delivery.Serve(); }
    // Readable when a timer or the device watch wants OnReady; never closed meanwhile.
    int Fd() const { return m_loop.Get(); }
    void OnReady();
    // Inside a hand-over or an engine report: nothing that waits for the monitor thread
    // (opening, closing with a wait) may run.
    bool InDelivery() const { return m_nDeliveryDepth > 0; }
    // Wakes a WaitServing on the owner's thread (from the monitor thread).
    void WaitServing(const std::function<bool()>& done) { m_delivery.WaitServing(done); }
    // Notifications after this are dropped (the owner is going).
    void Detach() { m_delivery.Detach(); }

    // The port. Open only opens (the line is not read until Monitor); ShowPort tells the
    // sinks what the lamp shows: lit is opened (or openedAs), dark is closed.
    bool Open(const SLineSettings& line);
    void Monitor() { m_port.StartMonitor(); }
    void RequestClose() { m_port.RequestClose(); }
    void CloseAndWait();
    void ShowPort(bool open, EMonitorEvent openedAs = EMonitorEvent::PortOpened);
    bool PortShownOpen() const { return m_bLampOpen; }
    const SLineSettings& Line() const { return m_line; }

    // The test. The start tick is set even when the start is refused (the minutes count
    // from the last start); readings are a test's only while one runs.
    bool StartTest();
    // Refused (false) when the port is not open; the test is over all the same.
    bool StopTest();
    // Sends the stop command and waits until the monitor thread has taken it up (not
    // inside a hand-over), then tells test-stopped.
    void StopTestForClose();
    bool TestRunning() const { return m_bTestRunning; }
    // Ends everything: the stale watch, the wait, a running test, the port (told closed).
    void Shutdown(bool waitClosed);

    LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);

    CSerialPort& Port() { return m_port; }
    const CSerialPort& Port() const { return m_port; }
    CRxPipeline& Pipeline() { return m_pipeline; }
    const CRxPipeline& Pipeline() const { return m_pipeline; }
    bool WaitingForDevice() const { return m_watcher.IsWatching(); }
    // The operator's choice replaces the wait.
    void CancelWait() { StopWaitingForDevice(); }
    // The operator asks for the port during the wait: the wait's own look, at once (the
    // same device only); true when the port is open again. The wait goes on otherwise.
    bool ReconnectNow();
    bool IsStale() const { return m_bStale; }
    unsigned long long RxCharsHandled() const { return m_nRxCharsHandled; }

private:
    // CSyncDelivery::ITarget
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ShowErrorReport(const std::string& text) override;
    void OnMessagesHandled() override;
    // IReadingSink: the pipeline's readings, passed to the sinks.
    void OnReading(const SReading& reading) override;

    void EnterDelivery() { ++m_nDeliveryDepth; }
    void LeaveDelivery();
    void Tell(EMonitorEvent event, UINT port, std::string_view device);
    // Converts the command's text as it sends it; the write request's number.
    std::uint64_t SendCommand(std::string_view commandText);
    void OnPortLost();
    void EndTest(std::string_view device);

    void StartWaitingForDevice();
    void StopWaitingForDevice();
    void TryReconnect(bool due);
    bool ReopenAt(const std::string& path);
    void RetryLater();

    void ArmStaleTimer();
    void EnterStale();
    void EndStaleWatch();

    IMonitorSessionView& m_view;
    CMonitorFanOut m_sinks;
    CRxPipeline m_pipeline;
    SLineSettings m_line;
    bool m_bTestRunning = false;
    bool m_bLampOpen = false;
    UINT m_nLampPort = 0;
    std::string m_strLampDevice;
    unsigned long long m_nRxCharsHandled = 0;
    int m_nDeliveryDepth = 0;

    bool m_bReconnect = false;
    std::function<SDeviceIdentity(const std::string&)> m_identityOf;
    const CPortMap* m_pPortMap = nullptr;  // the configured map
    CPortMap m_reconnectMap;               // it, with COMn at the lost device's path
    SDeviceIdentity m_openedIdentity;      // the device the lit lamp stands for
    std::string m_strLostDevice;           // at a loss: the path it was opened at
    SDeviceIdentity m_lostIdentity;        // and who it was
    std::vector<std::string> m_reconnectPaths;
    std::string m_strOtherTold;    // the other device last told of, so it is told once
    unsigned m_nBackoffMs = 0;     // a present device that would not open: the next try
    bool m_bRetryPending = false;  // and it is due on the retry timer
    CDeviceWatcher m_watcher;

    unsigned m_nStaleAfterMs = 0;
    bool m_bStale = false;
    CBootTimerFd m_staleTimer;
    CBootTimerFd m_retryTimer;  // a look at the lost device's path from the loop
    CUniqueFd m_loop;           // epoll over the timers and the device watch

    CSyncDelivery m_delivery;
    CSerialPort m_port;  // last: its monitor thread ends first
};

}  // namespace vemora
