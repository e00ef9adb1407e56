// SPDX-License-Identifier: MIT
#pragma once
// The main window: the measurement screen with its result lines, the port and
// test controls, the port lamp and the animated icon. The face of a monitoring
// session (session/), which owns the port engine, the pipeline, the test and the
// events; the window drives it from its controls and draws what it tells.

#include <QFont>
#include <QIcon>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dialog/RxAreaView.h"
#include "measure/Reading.h"
#include "measure/RxPipeline.h"
#include "platform/qt/Dialog.h"
#include "session/MonitorSession.h"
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

class CVemoraDlg : public CDialog, private IMonitorSessionView {
    Q_OBJECT
public:
    // The icon animation's step (timer 4), the one thing that runs while the line is idle.
    static constexpr UINT kIconTimerPeriodMs = 200;

    explicit CVemoraDlg(QWidget* pParent = nullptr);
    ~CVemoraDlg() override;

    // Before DoModal: where port numbers lead and where trace lines go (not owned).
    void SetPortMap(const CPortMap* portMap) { m_session.SetPortMap(portMap); }
    void SetTraceSink(ITraceSink* sink) { m_session.SetTraceSink(sink); }
    // Told of each reading shown and of the port's and the test's events (not owned).
    void SetMonitorSink(IMonitorSink* sink);
    // Before DoModal, opt-in: after a lost device, wait for it to come back at the same
    // path and re-open it (resuming a running test).
    void SetReconnect(bool on) { m_session.SetReconnect(on); }
    // Before DoModal, opt-in: grey the results when a test has had no valid frame for
    // this long; 0 = never. False when its timer cannot be made.
    bool SetStaleAfter(unsigned milliseconds) { return m_session.SetStaleAfter(milliseconds); }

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

    // The session it is the face of, and what it shows, for tests and the bench.
    CMonitorSession& Session() { return m_session; }
    const CMonitorSession& Session() const { return m_session; }
    BOOL PortClosedFlag() const { return m_bPortClosed; }
    UINT PortNo() const { return m_nPortNo; }
    UINT BaudRate() const { return m_nBaudRate; }
    bool LampShowsOpen() const { return m_session.PortShownOpen(); }
    const std::string& RxText() const { return m_pipeline.m_strRxText; }
    CRxAreaView& RxView() { return m_rxView; }
    // Pushes pending receive-area and display texts to the widgets now.
    void FlushDisplay() { m_rxView.Flush(); }
    unsigned long WindowThreadWakes() const;
    bool ShowsStale() const { return m_session.IsStale(); }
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
    // IMonitorSessionView (window thread).
    void ShowErrorReport(const std::string& text) override;
    void OnMessagesHandled() override;
    void OnDeliveriesDone() override;
    void OnPortLost() override;
    void OnReconnected() override;
    void OnWaitingChanged(bool waiting) override;
    void OnOtherDevice(const std::string& text) override;
    void OnStale() override;
    void OnFresh(bool pulseFrame) override;
    void OnStaleWatchEnded() override;

    BOOL OpenConfiguredPort();
    void ShowPortLamp(bool open);
    void DrawPortLamp(bool open);
    void DrawWaitingLamp();
    // The sinks told of readings and events: the one set from outside, and the
    // trend store (always: it keeps each test from its start).
    void ConnectMonitorSinks();
    void OnMenuTrend();
    void ShowOpenFailure(const char* fixedText);
    void MonitorUnlessClosed();
    // Opens with the window's settings; on success monitors and lights the lamp.
    void OpenAndMonitor(const char* failureText);
    void ConnectHandlers();
    // Inside a delivery or an engine report the monitor thread waits for this
    // thread, so nothing run there may wait for it: a handler that would re-open
    // the port is kept and runs from the event loop once the report has returned.
    bool DeferWhileDelivering(void (CVemoraDlg::*handler)());
    void RunDeferredHandlers();

    // Order matters at the end: the waker and the receive view come before the session,
    // so the session's engine (and its monitor thread, which hands bytes to them) ends
    // first, while they still exist.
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
    std::vector<void (CVemoraDlg::*)()> m_deferredHandlers;
    IMonitorSink* m_pMonitorSink = nullptr;  // set from outside
    CTrendStore m_trendStore;                // the test's trend, from its start
    std::unique_ptr<CTrendWnd> m_pTrendWnd;  // looks at m_trendStore
    std::string m_strAlarmBeforeStale;       // --stale-after: the alarm line the gap covers

    CWindowThreadWaker* m_pWaker;  // parent-owned; outlives the engine
    CRxAreaView m_rxView;
    // The session's timers and device watch (its Fd); parent-owned.
    QSocketNotifier* m_pSessionNotifier = nullptr;
    CMonitorSession m_session;
    CRxPipeline& m_pipeline;  // the session's: m_strRxText, m_bRxPaused, m_dwStartTick
};

}  // namespace vemora
