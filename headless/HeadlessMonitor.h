// SPDX-License-Identifier: MIT
#pragma once
// The monitor without a window: drives a monitoring session (session/) as the window
// does: opens the port, starts the test, tells the sinks of each reading and event,
// follows a lost device back (--reconnect) and watches for stale readings
// (--stale-after); when the stop descriptor becomes readable it sends the stop command
// and closes the port. The thread calling Run is the engine's owner thread.

#include <functional>
#include <string>

#include "measure/BareRxWindow.h"
#include "measure/Reading.h"
#include "serial/EventFd.h"
#include "serial/PortMap.h"
#include "session/MonitorSession.h"

namespace vemora {

class CCsvRecorder;
class ITraceSink;

class CHeadlessMonitor final : private IMonitorSessionView {
public:
    struct SSettings {
        UINT port = 1;
        UINT baud = 9600;
        const CPortMap* portMap = nullptr;  // null: COMn is the n-th device present
        std::string lockDirectory;          // UUCP lock files; empty: the engine's default
        // The record is the only sink: once it is given up (a pipe whose reader left),
        // the run ends as on a stop signal, with status 1.
        bool endWithRecord = false;
        // After a lost device, wait for it and resume the test instead of ending.
        bool reconnect = false;
        // Tell `stale` after this long without a valid frame; 0 = never.
        unsigned staleAfterMs = 0;
        ITraceSink* trace = nullptr;  // not owned; null: no trace
    };

    // sink: every reading and event; recorder (may be null): synced on its timer.
    // say: one line for standard error (no newline).
    CHeadlessMonitor(const SSettings& settings, IMonitorSink& sink, CCsvRecorder* recorder,
                     std::function<void(const std::string&)> say);
    ~CHeadlessMonitor();

    // Runs until stopFd is readable (0: stopped as asked) or the port could not be opened
    // or was lost (without --reconnect), or the record it ends with was given up (1).
    int Run(int stopFd);

    CMonitorSession& Session() { return m_session; }

private:
    // IMonitorSessionView
    void ShowErrorReport(const std::string& text) override;
    void OnPortLost() override;
    void OnReconnected() override;
    void OnOtherDevice(const std::string& text) override;
    std::string PortText() const;

    SSettings m_settings;
    CCsvRecorder* m_recorder;
    std::function<void(const std::string&)> m_say;
    CBareRxWindow m_window;
    CEventFd m_wake;
    bool m_bLost = false;
    std::string m_device;
    CMonitorSession m_session;  // last: its engine's monitor thread ends first
};

}  // namespace vemora
