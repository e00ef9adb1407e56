// SPDX-License-Identifier: MIT
#pragma once
// The main window: the measurement screen with its result lines, the port and
// test controls, the port lamp and the animated icon. Owns the port engine and
// the receive pipeline; the engine's notifications reach it on the window
// thread through the synchronous delivery.

#include <QFont>
#include <QIcon>
#include <atomic>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dialog/RxAreaView.h"
#include "measure/MonitorFanOut.h"
#include "measure/Reading.h"
#include "measure/ReadingTap.h"
#include "measure/RxPipeline.h"
#include "platform/core/BootTimerFd.h"
#include "platform/core/SyncDelivery.h"
#include "platform/qt/Dialog.h"
#include "serial/DeviceWatcher.h"
#include "serial/SerialPort.h"
#include "trend/TrendStore.h"
#include "widgets/AnimateDlgIcon.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;

namespace vemora {

class CPortMap;
class CTrendWnd;
class CWindowThreadWaker;
class ITraceSink;

class CVemoraDlg : public CDialog, private CSyncDelivery::ITarget {
    Q_OBJECT
public:
    // The icon animation's step (timer 4), the one thing that runs while the line is idle.
    static constexpr UINT kIconTimerPeriodMs = 200;

    explicit CVemoraDlg(QWidget* pParent = nullptr);
    ~CVemoraDlg() override;

    // Before DoModal: where port numbers lead and where trace lines go (not owned).
    void SetPortMap(const CPortMap* portMap) { m_serialPort.SetPortMap(portMap); }
    void SetTraceSink(ITraceSink* sink) { m_serialPort.SetTraceSink(sink); }
    // Told of each reading shown and of the port's and the test's events (not owned).
    void SetMonitorSink(IMonitorSink* sink);
    // Before DoModal, opt-in: after a lost device, wait for it to come back at the same
    // path and re-open it (resuming a running test).
    void SetReconnect(bool on) { m_bReconnect = on; }
    // Before DoModal, opt-in: grey the results when a test has had no valid frame for
    // this long; 0 = never.
    void SetStaleAfter(unsigned milliseconds) { m_nStaleAfterMs = milliseconds; }

    // Converts hexadecimal text (pairs of digits, spaces before any pair) into
    // bytes; stops at the first pair that is not two digits, or when out is full.
    static int HexTextToBytes(std::string_view text, std::span<char> out);
    // 0..15 for a hexadecimal digit, else 16.
    static char HexDigitValue(char c);

    // Handlers (public so tests and the window menu can drive them like the controls do).
    LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);
    void OnButtonPortToggle();
    void OnSelEndOkComboPort();
    void OnSelEndOkComboBaud();
    void OnButtonTestStart();
    void OnButtonTestStop();
    void OnButtonCloseProgram();
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // State for tests and the bench.
    const CSerialPort& SerialPort() const { return m_serialPort; }
    CSerialPort& SerialPort() { return m_serialPort; }
    BOOL PortClosedFlag() const { return m_bPortClosed; }
    UINT PortNo() const { return m_nPortNo; }
    UINT BaudRate() const { return m_nBaudRate; }
    bool LampShowsOpen() const { return m_bLampOpen; }
    DWORD StartTick() const { return m_pipeline.m_dwStartTick; }
    const std::string& RxText() const { return m_pipeline.m_strRxText; }
    CRxAreaView& RxView() { return m_rxView; }
    // Pushes pending receive-area and display texts to the widgets now.
    void FlushDisplay() { m_rxView.Flush(); }
    unsigned long WindowThreadWakes() const;
    // Received-byte notifications handled so far.
    unsigned long long RxCharsHandled() const { return m_nRxCharsHandled; }
    bool WaitingForDevice() const { return m_deviceWatcher.IsWatching(); }
    bool ShowsStale() const { return m_bStale; }
    // The trend window once the menu has opened it, else null.
    CTrendWnd* TrendWindow() const { return m_pTrendWnd.get(); }
    CTrendStore& TrendStore() { return m_trendStore; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    HBRUSH OnCtlColor(CDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
    void OnTimer(UINT nIDEvent) override;
    void OnDestroy() override;
    void OnPaint();
    void paintEvent(QPaintEvent* event) override;

private:
    // CSyncDelivery::ITarget (window thread).
    LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ShowErrorReport(const std::string& text) override;
    void OnMessagesHandled() override;

    BOOL OpenConfiguredPort();
    void ShowPortLamp(bool open, EMonitorEvent openedAs = EMonitorEvent::PortOpened);
    void TellSink(EMonitorEvent event, UINT port, std::string_view device);
    // The sinks told of readings and events: the one set from outside, and the
    // trend store (always: it keeps each test from its start).
    void ConnectMonitorSinks();
    void OnMenuTrend();
    void ShowOpenFailure(const char* fixedText);
    void OnPortLost();
    void MonitorUnlessClosed();
    // Opens with the window's settings; on success monitors and lights the lamp.
    void OpenAndMonitor(const char* failureText);
    void SendCommand(std::string_view command);  // the bytes of SensorCommands.h
    // Closing during a test: the stop command goes out before the close request, and the
    // sinks hear the test end.
    void StopTestForClose();
    void ConnectHandlers();
    // Inside a delivery or an engine report the monitor thread waits for this
    // thread, so nothing run there may wait for it: a handler that would re-open
    // the port is kept and runs from the event loop once the report has returned.
    bool DeferWhileDelivering(void (CVemoraDlg::*handler)());
    void EnterDelivery() { ++m_nDeliveryDepth; }
    void LeaveDelivery();
    void RunDeferredHandlers();

    // --reconnect: waiting for a lost device without polling, and re-opening it.
    void StartWaitingForDevice();
    void StopWaitingForDevice();
    void TryReconnect();
    // --stale-after: a single-shot timer re-armed by each valid frame during a test.
    void OnReadingShown(const SReading& reading);
    void ArmStaleTimer();
    void KillStaleTimer();
    void EnterStale();
    void LeaveStale(bool pulseFrame);
    void EndStaleWatch();

    // Order matters at the end: the delivery, the receive view and the pipeline come
    // before the engine, so the engine (and its monitor thread, which hands bytes to
    // them) ends first, while they still exist.
    QIcon m_hIconPortOpen;
    QIcon m_hIconPortClosed;
    UINT m_nBaudRate = 0;
    UINT m_nPortNo = 0;
    char m_chParity = 0;
    UINT m_nDataBits = 0;
    UINT m_nStopBits = 0;
    CAnimateDlgIcon m_iconAnimator;
    CBrush m_brScreen;
    COLORREF m_crScreenBk = 0;
    COLORREF m_crScreenText = 0;
    QFont m_fontResult1;
    QFont m_fontResult2;
    QPlainTextEdit* m_ctrlRxArea = nullptr;
    QCheckBox* m_ctrlRxAutoClear = nullptr;
    QLabel* m_ctrlPortState = nullptr;
    QPushButton* m_ctrlRxPause = nullptr;
    QPushButton* m_ctrlPortToggle = nullptr;
    QComboBox* m_ctrlBaud = nullptr;
    QComboBox* m_ctrlPort = nullptr;
    DWORD m_dwLineEvents = 0;
    BOOL m_bPortClosed = FALSE;
    QIcon m_hIcon;
    bool m_bLampOpen = false;
    unsigned long long m_nRxCharsHandled = 0;
    int m_nDeliveryDepth = 0;  // deliveries and reports being handled, nested
    std::vector<void (CVemoraDlg::*)()> m_deferredHandlers;
    IMonitorSink* m_pMonitorSink = nullptr;  // set from outside
    CTrendStore m_trendStore;                // the test's trend, from its start
    CMonitorFanOut m_monitorSinks;           // it and the trend store
    std::unique_ptr<CTrendWnd> m_pTrendWnd;  // looks at m_trendStore
    UINT m_nLampPort = 0;                    // the port the lit lamp stands for
    std::string m_strLampDevice;             // and its device
    bool m_bTestRunning = false;             // started and not stopped
    std::atomic<unsigned> m_nWriteWakes{0};  // the monitor thread took a write request up

    bool m_bReconnect = false;
    std::vector<std::string> m_reconnectPaths;  // the lost device's path and stable name
    CDeviceWatcher m_deviceWatcher;
    QSocketNotifier* m_pDeviceNotifier = nullptr;  // parent-owned; null when not waiting

    unsigned m_nStaleAfterMs = 0;
    bool m_bStale = false;
    std::string m_strAlarmBeforeStale;
    // Timer 5 runs on the clock that counts suspend: after a resume an old reading must
    // not stand as current for the rest of the interval. (SetTimer where it cannot be made.)
    CBootTimerFd m_staleTimer;
    QSocketNotifier* m_pStaleNotifier = nullptr;  // parent-owned
    CReadingTap m_readingTap;  // the pipeline's sink: the window watches, then the sinks hear

    CWindowThreadWaker* m_pWaker;  // parent-owned; outlives the engine
    CSyncDelivery m_delivery;
    CRxAreaView m_rxView;
    CRxPipeline m_pipeline;  // m_strRxText, m_bRxPaused, m_dwStartTick, m_dwElapsed
    CSerialPort m_serialPort;
};

}  // namespace vemora
