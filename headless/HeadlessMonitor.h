// SPDX-License-Identifier: MIT
#pragma once
// The monitor without a window: opens the port, sends the start command, decodes the
// frames with the window's pipeline and tells a sink of each reading and event; when
// the stop descriptor becomes readable it sends the stop command and closes the port.
// The thread calling Run is the engine's owner thread.

#include <atomic>
#include <functional>
#include <string>

#include "headless/HeadlessWindow.h"
#include "measure/Reading.h"
#include "measure/RxPipeline.h"
#include "platform/core/SyncDelivery.h"
#include "serial/EventFd.h"
#include "serial/LineRates.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"

namespace vemora {

class CCsvRecorder;

class CHeadlessMonitor final : private CSyncDelivery::ITarget {
public:
    struct SSettings {
        UINT port = 1;
        UINT baud = kDefaultBaud;
        const CPortMap* portMap = nullptr;  // null: COMn is the n-th device present
        std::string lockDirectory;          // UUCP lock files; empty: the engine's default
        // The record is the only sink: once it is given up (a pipe whose reader left),
        // the run ends as on a stop signal, with status 1.
        bool endWithRecord = false;
    };

    // sink: every reading and event; recorder (may be null): synced on its timer.
    // say: one line for standard error (no newline).
    CHeadlessMonitor(const SSettings& settings, IMonitorSink& sink, CCsvRecorder* recorder,
                     std::function<void(const std::string&)> say);
    ~CHeadlessMonitor() override;

    // Runs until stopFd is readable (0: stopped as asked) or the port could not be opened
    // or was lost, or the record it ends with was given up (1).
    int Run(int stopFd);

private:
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ShowErrorReport(const std::string& text) override;
    void Tell(EMonitorEvent event);
    void SendStopAndClose();

    SSettings m_settings;
    IMonitorSink& m_sink;
    CCsvRecorder* m_recorder;
    std::function<void(const std::string&)> m_say;
    CHeadlessWindow m_window;
    CRxPipeline m_pipeline;
    CEventFd m_wake;
    bool m_bLost = false;
    std::atomic<unsigned> m_writeWakes{0};
    std::string m_device;
    CSyncDelivery m_delivery;
    CSerialPort m_port;  // last: its monitor thread ends first
};

}  // namespace vemora
