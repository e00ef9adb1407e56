// SPDX-License-Identifier: MIT
#include "dialog/VemoraDlg.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextDocument>
#include <array>
#include <utility>

#include "dialog/AboutDlg.h"
#include "dialog/OpenFailureText.h"
#include "dialog/VemoraDlgTemplate.h"
#include "platform/core/Assert.h"
#include "platform/core/TickCount.h"
#include "platform/qt/ControlFactory.h"
#include "platform/qt/DataExchange.h"
#include "platform/qt/WinApp.h"
#include "platform/qt/WindowThreadWaker.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "serial/DeviceInfo.h"
#include "trend/TrendWnd.h"

namespace vemora {

namespace {

constexpr UINT kIconTimer = 4;
constexpr UINT kStaleTimer = 5;
constexpr COLORREF kStaleText = RGB(128, 128, 128);
// Translated where it is shown (CRxAreaView).
constexpr std::string_view kNoData = QT_TRANSLATE_NOOP("vemora::CRxAreaView", "***无数据***");
constexpr UINT kWriteCapacity = 512;
constexpr UINT kBaudRates[] = {9600, 19200, 57600};  // the third item reads "56000"

QString U(const char* text) {
    return QString::fromUtf8(text);
}

bool IsEmptyLabel(const QWidget* pWnd) {
    const auto* label = qobject_cast<const QLabel*>(pWnd);
    return label != nullptr && label->text().isEmpty();
}

// Which device the list's COMn stands for, as the last open found it: for the
// mouse (tooltip) and for screen readers (accessible description).
void ShowPortDevice(QComboBox* list, UINT portNo, const std::string& path) {
    QString text = QStringLiteral("COM%1 = ").arg(portNo);
    if (path.empty()) {
        text += QStringLiteral("no serial device present");
    } else {
        text += QString::fromStdString(path);
        const CDeviceInfo info = CDeviceInfo::Of(path);
        if (!info.StableName().empty() && info.StableName() != path) {
            text += QStringLiteral("\n") + QString::fromStdString(info.StableName());
        }
        if (info.IsUsb()) {
            text += QStringLiteral("\nUSB: ") + QString::fromStdString(info.UsbText());
        }
    }
    // Plain text: a device's own description may look like markup.
    list->setToolTip(Qt::mightBeRichText(text) ? QStringLiteral("<p style='white-space:pre'>") +
                                                     text.toHtmlEscaped() + QStringLiteral("</p>")
                                               : text);
    list->setAccessibleDescription(text);
}

}  // namespace

CVemoraDlg::CVemoraDlg(QWidget* pParent)
    : CDialog(VemoraDlgTemplate(), pParent),
      m_readingTap([this](const SReading& reading) { OnReadingShown(reading); }),
      m_pWaker(new CWindowThreadWaker([this] { m_delivery.Serve(); }, this)),
      m_delivery(*this, [waker = m_pWaker] { waker->Wake(); }),
      m_rxView(*this),
      m_pipeline(m_rxView) {
    m_pipeline.m_strRxText.clear();
    m_hIcon = res::LoadIcon(IDI_APPICON);
    m_pipeline.m_bRxPaused = FALSE;
    m_bPortClosed = FALSE;
    m_pipeline.SetReadingSink(&m_readingTap);
    ConnectMonitorSinks();  // the trend store keeps every test, window or not
    if (m_staleTimer.Fd() >= 0) {
        m_pStaleNotifier = new QSocketNotifier(m_staleTimer.Fd(), QSocketNotifier::Read, this);
        connect(m_pStaleNotifier, &QSocketNotifier::activated, this, [this] {
            if (m_staleTimer.Take()) {
                OnTimer(kStaleTimer);
            }
        });
    }
    m_serialPort.SetWriteWakeHook([this] {
        m_nWriteWakes.fetch_add(1);
        m_delivery.WakeWaiter();
    });
}

CVemoraDlg::~CVemoraDlg() {
    // Ends the window if the modal run did not; the engine member then ends its thread.
    DestroyWindow();
}

void CVemoraDlg::SetMonitorSink(IMonitorSink* sink) {
    m_pMonitorSink = sink;
    ConnectMonitorSinks();
}

void CVemoraDlg::ConnectMonitorSinks() {
    m_monitorSinks = CMonitorFanOut();
    if (m_pMonitorSink != nullptr) {
        m_monitorSinks.Add(m_pMonitorSink);
    }
    m_monitorSinks.Add(&m_trendStore);
    // The window's own watch sees each reading first, then the sinks.
    m_readingTap.SetNext(m_monitorSinks.Empty() ? nullptr : &m_monitorSinks);
}

void CVemoraDlg::OnMenuTrend() {
    // One trend window; choosing the item again brings it to the front. The store has
    // followed the test from its start, so opening (or reopening) shows the whole test.
    if (!m_pTrendWnd) {
        m_pTrendWnd = std::make_unique<CTrendWnd>(m_trendStore, this);
    }
    m_pTrendWnd->show();
    m_pTrendWnd->raise();
    m_pTrendWnd->activateWindow();
}

void CVemoraDlg::TellSink(EMonitorEvent event, UINT port, std::string_view device) {
    if (m_monitorSinks.Empty()) {
        return;
    }
    SMonitorEvent e;
    e.event = event;
    e.port = port;
    e.device = device;
    e.inTest = m_pipeline.m_dwStartTick != 0;
    e.elapsedMs = e.inTest ? GetTickCount() - m_pipeline.m_dwStartTick : 0;
    m_monitorSinks.OnEvent(e);
}

unsigned long CVemoraDlg::WindowThreadWakes() const {
    return m_pWaker->WakeCount();
}

void CVemoraDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_RXAREA, m_ctrlRxArea);
    DDX_Control(pDX, IDC_CHECK_RXAUTOCLEAR, m_ctrlRxAutoClear);
    DDX_Control(pDX, IDC_STATIC_PORTSTATE, m_ctrlPortState);
    DDX_Control(pDX, IDC_BUTTON_RXPAUSE, m_ctrlRxPause);
    DDX_Control(pDX, IDC_BUTTON_PORTTOGGLE, m_ctrlPortToggle);
    DDX_Control(pDX, IDC_COMBO_BAUD, m_ctrlBaud);
    DDX_Control(pDX, IDC_COMBO_PORT, m_ctrlPort);
    m_rxView.Bind(m_ctrlRxArea, m_ctrlRxAutoClear, m_ctrlRxPause);
    // The receive text and the receive area: the area's text lives in the view.
    if (pDX->m_bSaveAndValidate) {
        m_pipeline.m_strRxText = m_rxView.Text();
    } else {
        m_rxView.UpdateRxArea(m_pipeline.m_strRxText);
    }
}

BOOL CVemoraDlg::OnInitDialog() {
    m_pipeline.m_dwStartTick = 0;

    m_crScreenBk = RGB(0, 0, 0);
    m_crScreenText = RGB(0, 255, 0);
    m_brScreen.CreateSolidBrush(m_crScreenBk);

    m_fontResult1 = CControlFactory::PointFont(U("宋体"), 20);
    GetDlgItem(IDC_STATIC_RESULT1)->setFont(m_fontResult1);
    m_fontResult2 = CControlFactory::PointFont(U("宋体"), 20);
    GetDlgItem(IDC_STATIC_RESULT2)->setFont(m_fontResult2);

    const BOOL bResult = CDialog::OnInitDialog();
    ConnectHandlers();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE); pSysMenu != nullptr) {
        const QString strAboutMenu = res::LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
        pSysMenu->AppendMenu(MF_STRING, IDM_TREND, res::LoadString(IDS_TREND));
    }

    setWindowIcon(m_hIcon);

    m_ctrlPort->setCurrentIndex(0);
    m_ctrlBaud->setCurrentIndex(0);

    m_hIconPortOpen = res::LoadIcon(IDI_PORT_OPEN);
    m_hIconPortClosed = res::LoadIcon(IDI_PORT_CLOSED);

    m_nBaudRate = 9600;
    m_nPortNo = 1;
    m_chParity = 'N';
    m_nDataBits = 8;
    m_nStopBits = 1;
    m_dwLineEvents = 3;

    OpenAndMonitor(QT_TR_NOOP("没有发现此串口"));

    m_ctrlRxAutoClear->setChecked(true);
    m_iconAnimator.LoadFrames(IDB_ICON_FRAMES, 4, RGB(0, 0, 0));
    if (CAnimateDlgIcon::StepsShow()) {
        SetTimer(kIconTimer, kIconTimerPeriodMs);
    }
    UpdateData(FALSE);
    show();
    return bResult;
}

void CVemoraDlg::ConnectHandlers() {
    auto button = [this](int id, void (CVemoraDlg::*handler)()) {
        auto* b = qobject_cast<QPushButton*>(GetDlgItem(id));
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    button(IDC_BUTTON_PORTTOGGLE, &CVemoraDlg::OnButtonPortToggle);
    button(IDC_BUTTON_TESTSTART, &CVemoraDlg::OnButtonTestStart);
    button(IDC_BUTTON_CLOSE, &CVemoraDlg::OnButtonCloseProgram);
    button(IDC_BUTTON_TESTSTOP, &CVemoraDlg::OnButtonTestStop);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_RXCLEAR)), &QPushButton::clicked, this,
            [this] { m_pipeline.OnButtonRxClear(); });
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_RXPAUSE)), &QPushButton::clicked, this,
            [this] { m_pipeline.OnButtonRxPause(); });
    // Only an item chosen from the list counts; typed text sends nothing.
    connect(m_ctrlPort, &QComboBox::activated, this, [this] { OnSelEndOkComboPort(); });
    connect(m_ctrlBaud, &QComboBox::activated, this, [this] { OnSelEndOkComboBaud(); });

    // What a screen reader announces for controls without a caption of their own.
    m_ctrlPort->setAccessibleName(tr("串口"));
    m_ctrlBaud->setAccessibleName(tr("波特率"));
    GetDlgItem(IDC_STATIC_RESULT1)->setAccessibleDescription(tr("体温"));
    GetDlgItem(IDC_STATIC_RESULT2)->setAccessibleDescription(tr("脉率"));
    GetDlgItem(IDC_STATIC_ALARM)->setAccessibleDescription(tr("脉率报警"));
    GetDlgItem(IDC_STATIC_TESTTIME)->setAccessibleDescription(tr("测试时间（分）"));
    GetDlgItem(IDC_EDIT_SCREEN)->setAccessibleName(tr("测量结果"));
}

HBRUSH CVemoraDlg::OnCtlColor(CDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (GetDlgCtrlID(pWnd)) {
        case IDC_STATIC_ALARM:
            pDC->SetTextColor(RGB(255, 0, 0));
            break;
        case IDC_GROUP_RESULT:
            pDC->SetTextColor(RGB(0, 0, 255));
            break;
        case IDC_STATIC_RESULT1:
        case IDC_STATIC_RESULT2:
            // Greyed, not emptied: the last reading stays readable and plainly old.
            pDC->SetTextColor(m_bStale ? kStaleText : RGB(0, 255, 0));
            pDC->SetBkColor(RGB(0, 0, 0));
            // A reading covers its band whole; an empty line lets the screen beneath
            // show, with what the operator typed into it.
            hbr = IsEmptyLabel(pWnd) ? nullptr : &m_brScreen;
            break;
        case IDC_EDIT_SCREEN:
            pDC->SetTextColor(m_crScreenText);
            pDC->SetBkColor(m_crScreenBk);
            hbr = &m_brScreen;
            break;
        default:
            break;
    }
    return hbr;
}

void CVemoraDlg::paintEvent(QPaintEvent* event) {
    if (IsIconic()) {
        OnPaint();
        return;
    }
    CDialog::paintEvent(event);
}

void CVemoraDlg::OnPaint() {
    // The minimised window shows the application icon centred (where a desktop draws one).
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int cxIcon = style()->pixelMetric(QStyle::PM_LargeIconSize);
    const int cyIcon = cxIcon;
    const QRect client = rect();
    const int x = (client.width() - cxIcon + 1) / 2;
    const int y = (client.height() - cyIcon + 1) / 2;
    m_hIcon.paint(&painter, QRect(x, y, cxIcon, cyIcon));
}

void CVemoraDlg::OnButtonCloseProgram() {
    CDialog::OnOK();
}

void CVemoraDlg::OnDestroy() {
    CDialog::OnDestroy();
    KillTimer(kIconTimer);
    KillStaleTimer();
    StopWaitingForDevice();
    if (m_pTrendWnd) {
        m_pTrendWnd->close();  // a window of its own: it ends with the main window
    }
    if (m_bTestRunning) {
        StopTestForClose();
    }
    m_serialPort.RequestClose();
    if (m_bLampOpen) {
        TellSink(EMonitorEvent::PortClosed, m_nLampPort, m_strLampDevice);
        m_bLampOpen = false;  // the port closes with the window
    }
    m_pipeline.m_strRxText.clear();
    // Notifications sent from now on find no window and are lost.
    m_delivery.Detach();
}

void CVemoraDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_TREND) {
        OnMenuTrend();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

LRESULT CVemoraDlg::OnPortRxChar(WPARAM wParam, LPARAM lParam) {
    ++m_nRxCharsHandled;
    return m_pipeline.OnPortRxChar(wParam, lParam);
}

LRESULT CVemoraDlg::OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    EnterDelivery();
    LRESULT result = 0;  // default processing: nothing changes
    switch (message) {
        case WM_PORT_RXCHAR:
            result = OnPortRxChar(wParam, lParam);
            break;
        case WM_PORT_LOST:
            OnPortLost();
            break;
        default:
            break;
    }
    LeaveDelivery();
    return result;
}

void CVemoraDlg::OnMessagesHandled() {
    EnterDelivery();
    // Readings reach their labels with the next paint, at the screen's pace.
    m_rxView.HandedOver();
    LeaveDelivery();
}

void CVemoraDlg::ShowErrorReport(const std::string& text) {
    // The box runs an event loop while the monitor thread waits for it to close. With
    // --reconnect it stays open without holding the engine: a device lost while nobody is
    // at the screen is waited for at once, not after somebody has clicked.
    EnterDelivery();
    if (CWinApp* app = AfxGetApp(); app != nullptr) {
        app->ShowMessageBox({QStringLiteral("Application Error"), QString::fromStdString(text),
                             BoxIcon::Error, this, m_bReconnect});
    }
    LeaveDelivery();
}

bool CVemoraDlg::DeferWhileDelivering(void (CVemoraDlg::*handler)()) {
    if (m_nDeliveryDepth == 0) {
        return false;
    }
    m_deferredHandlers.push_back(handler);
    return true;
}

void CVemoraDlg::LeaveDelivery() {
    if (--m_nDeliveryDepth == 0 && !m_deferredHandlers.empty()) {
        // Queued: it runs only after the request being handled counts as done.
        QMetaObject::invokeMethod(
            this, [this] { RunDeferredHandlers(); }, Qt::QueuedConnection);
    }
}

void CVemoraDlg::RunDeferredHandlers() {
    if (m_nDeliveryDepth > 0) {
        return;  // queued again when that delivery ends
    }
    const std::vector<void (CVemoraDlg::*)()> handlers = std::exchange(m_deferredHandlers, {});
    if (IsDestroyed()) {
        return;
    }
    for (const auto handler : handlers) {
        (this->*handler)();
    }
}

void CVemoraDlg::OnPortLost() {
    // The engine has already reported why in its own box. The window is now closed
    // as if by the button (one click re-opens), and no reading stands as current.
    m_bPortClosed = TRUE;
    m_ctrlPortToggle->setText(tr("打开串口"));
    if (m_bLampOpen) {
        TellSink(EMonitorEvent::PortLost, m_nLampPort, m_strLampDevice);
        m_bLampOpen = false;  // told as lost, not as closed
    }
    ShowPortLamp(false);
    for (const int id : {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2, IDC_STATIC_ALARM}) {
        m_rxView.SetDisplayText(id, "");
    }
    if (m_bStale) {
        m_strAlarmBeforeStale.clear();
        m_rxView.SetDisplayText(IDC_STATIC_ALARM, kNoData);
    }
    if (m_bReconnect) {
        StartWaitingForDevice();
    }
}

void CVemoraDlg::OpenAndMonitor(const char* failureText) {
    if (OpenConfiguredPort()) {
        m_serialPort.StartMonitor();
        ShowPortLamp(true);
    } else {
        ShowOpenFailure(failureText);
        ShowPortLamp(false);
    }
}

void CVemoraDlg::MonitorUnlessClosed() {
    // A port the operator has closed is only held, not monitored, and its lamp stays dark.
    if (m_bPortClosed == 0) {
        m_serialPort.StartMonitor();
        ShowPortLamp(true);
    } else {
        ShowPortLamp(false);
    }
}

BOOL CVemoraDlg::OpenConfiguredPort() {
    // OpenPort waits for the monitor thread, which inside a delivery waits for us.
    VEMORA_ASSERT(m_nDeliveryDepth == 0);
    const BOOL opened =
        m_serialPort.OpenPort(&m_delivery, m_nPortNo, m_nBaudRate, m_chParity, m_nDataBits,
                              m_nStopBits, m_dwLineEvents, kWriteCapacity);
    ShowPortDevice(m_ctrlPort, m_nPortNo, m_serialPort.LastDevicePath());
    return opened;
}

void CVemoraDlg::ShowPortLamp(bool open, EMonitorEvent openedAs) {
    // The lamp is lit exactly while a port is open and watched: its changes are the
    // port's events. A change of port or device under a lit lamp is a close and an open.
    const std::string device = open ? m_serialPort.LastDevicePath() : std::string();
    const bool same = open == m_bLampOpen && m_nLampPort == m_nPortNo && m_strLampDevice == device;
    if (!same || !open) {
        if (m_bLampOpen) {
            TellSink(EMonitorEvent::PortClosed, m_nLampPort, m_strLampDevice);
        }
        if (open) {
            TellSink(openedAs, m_nPortNo, device);
        }
    }
    m_nLampPort = open ? m_nPortNo : 0;
    m_strLampDevice = device;
    m_bLampOpen = open;
    if (open) {
        StopWaitingForDevice();  // whatever opened it, the wait is over
    }
    CControlFactory::SetStaticIcon(m_ctrlPortState, open ? m_hIconPortOpen : m_hIconPortClosed);
    m_ctrlPortState->setAccessibleName(open ? tr("串口已打开") : tr("串口未打开"));
}

void CVemoraDlg::ShowOpenFailure(const char* fixedText) {
    AfxMessageBox(tr(fixedText) + QStringLiteral("\n\n") +
                  COpenFailureText::Describe(m_serialPort, m_nPortNo));
}

void CVemoraDlg::OnButtonPortToggle() {
    if (DeferWhileDelivering(&CVemoraDlg::OnButtonPortToggle)) {
        return;
    }
    StopWaitingForDevice();  // the operator's choice replaces the wait
    m_bPortClosed = m_bPortClosed == 0 ? TRUE : FALSE;
    if (m_bPortClosed == TRUE) {
        m_ctrlPortToggle->setText(tr("打开串口"));
        m_serialPort.RequestClose();
        ShowPortLamp(false);
    } else {
        m_ctrlPortToggle->setText(tr("关闭串口"));
        OpenAndMonitor(QT_TR_NOOP("没有发现此串口或被占用"));
    }
}

void CVemoraDlg::OnSelEndOkComboPort() {
    if (DeferWhileDelivering(&CVemoraDlg::OnSelEndOkComboPort)) {
        return;
    }
    StopWaitingForDevice();  // the operator's choice replaces the wait
    const int index = m_ctrlPort->currentIndex();
    if (index < 0 || index >= 16) {
        return;  // no item chosen: nothing to open
    }
    if (m_serialPort.IsOpen()) {
        m_serialPort.RequestClose();
    }
    m_nPortNo = static_cast<UINT>(index) + 1;
    if (OpenConfiguredPort()) {
        MonitorUnlessClosed();
    } else {
        ShowPortLamp(false);
        ShowOpenFailure(QT_TR_NOOP("没有发现此串口或被占用"));
    }
}

void CVemoraDlg::OnSelEndOkComboBaud() {
    if (DeferWhileDelivering(&CVemoraDlg::OnSelEndOkComboBaud)) {
        return;
    }
    StopWaitingForDevice();  // the operator's choice replaces the wait
    const int index = m_ctrlBaud->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(kBaudRates))) {
        return;  // no item chosen: the rate stays
    }
    m_nBaudRate = kBaudRates[index];
    if (OpenConfiguredPort()) {
        MonitorUnlessClosed();
    } else {
        ShowOpenFailure(QT_TR_NOOP("没有成功，请重试"));
        ShowPortLamp(false);
    }
}

void CVemoraDlg::OnButtonTestStart() {
    m_pipeline.OnButtonRxClear();
    m_pipeline.m_dwStartTick = GetTickCount();
    if (!m_serialPort.IsOpen()) {
        AfxMessageBox(tr("串口没有打开，请打开串口"));
        return;
    }
    UpdateData(TRUE);
    SendCommand("f0 c0 b0");
    m_bTestRunning = true;
    TellSink(EMonitorEvent::TestStarted, m_nPortNo, m_serialPort.LastDevicePath());
    ArmStaleTimer();
}

void CVemoraDlg::OnButtonTestStop() {
    if (!m_serialPort.IsOpen()) {
        AfxMessageBox(tr("串口没有打开，请打开串口"));
        return;
    }
    UpdateData(TRUE);
    SendCommand("f0 c1 b1");
    m_bTestRunning = false;
    EndStaleWatch();
    TellSink(EMonitorEvent::TestStopped, m_nPortNo, m_serialPort.LastDevicePath());
}

void CVemoraDlg::SendCommand(std::string_view commandText) {
    std::array<char, kWriteCapacity> area{};
    const int count = HexTextToBytes(commandText, area);
    m_serialPort.QueueWrite(area.data(), count);
}

void CVemoraDlg::StopTestForClose() {
    // The monitor thread looks at a close request before a write: wait until it has taken
    // the command up (it is written before the thread looks again). Never inside a
    // delivery, where the monitor thread waits for us.
    if (m_serialPort.IsOpen() && m_serialPort.IsMonitoring()) {
        const unsigned before = m_nWriteWakes.load();
        SendCommand("f0 c1 b1");
        if (m_nDeliveryDepth == 0) {
            m_delivery.WaitServing([this, before] {
                return m_nWriteWakes.load() != before || !m_serialPort.IsMonitoring();
            });
        }
    }
    m_bTestRunning = false;
    TellSink(EMonitorEvent::TestStopped, m_nPortNo, m_serialPort.LastDevicePath());
}

void CVemoraDlg::OnTimer(UINT nIDEvent) {
    if (nIDEvent == kIconTimer) {
        m_iconAnimator.AdvanceFrame();
    } else if (nIDEvent == kStaleTimer) {
        KillStaleTimer();  // single-shot: the next valid frame arms it again
        EnterStale();
    }
    CDialog::OnTimer(nIDEvent);
}

// ---- --reconnect ----

void CVemoraDlg::StartWaitingForDevice() {
    m_reconnectPaths.clear();
    if (!m_strLampDevice.empty()) {
        m_reconnectPaths.push_back(m_strLampDevice);
    }
    if (const std::string path = m_serialPort.LastDevicePath();
        !path.empty() && path != m_strLampDevice) {
        m_reconnectPaths.push_back(path);
    }
    if (m_reconnectPaths.empty()) {
        return;
    }
    std::string error;
    if (!m_deviceWatcher.Watch(m_reconnectPaths, &error)) {
        AfxMessageBox(QString::fromStdString(error));
        return;
    }
    m_pDeviceNotifier = new QSocketNotifier(m_deviceWatcher.Fd(), QSocketNotifier::Read, this);
    connect(m_pDeviceNotifier, &QSocketNotifier::activated, this, [this] { TryReconnect(); });
    // The device may be back already (the watch came after it): look once from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { TryReconnect(); }, Qt::QueuedConnection);
}

void CVemoraDlg::StopWaitingForDevice() {
    if (m_pDeviceNotifier != nullptr) {
        // Possibly called from its own signal: disabled now, deleted once that has returned.
        m_pDeviceNotifier->setEnabled(false);
        m_pDeviceNotifier->deleteLater();
        m_pDeviceNotifier = nullptr;
    }
    m_deviceWatcher.Stop();
}

void CVemoraDlg::TryReconnect() {
    // Re-opening waits for the monitor thread, which inside a delivery waits for us.
    if (!m_deviceWatcher.IsWatching() || IsDestroyed() ||
        DeferWhileDelivering(&CVemoraDlg::TryReconnect)) {
        return;
    }
    if (!m_deviceWatcher.Check()) {
        return;
    }
    // A device that is there but will not open yet (udev still setting its group) wakes
    // the watcher again when that changes; no box meanwhile.
    if (!OpenConfiguredPort()) {
        return;
    }
    m_bPortClosed = FALSE;
    m_ctrlPortToggle->setText(tr("关闭串口"));
    m_serialPort.StartMonitor();
    ShowPortLamp(true, EMonitorEvent::PortReconnected);
    if (m_bTestRunning) {
        SendCommand("f0 c0 b0");  // the sensor came back idle: resume the test
    }
}

// ---- --stale-after ----

void CVemoraDlg::OnReadingShown(const SReading& reading) {
    if (m_nStaleAfterMs == 0 || !m_bTestRunning) {
        return;
    }
    if (m_bStale) {
        LeaveStale(reading.kind == SReading::EKind::Pulse);
    }
    ArmStaleTimer();
}

void CVemoraDlg::ArmStaleTimer() {
    if (m_nStaleAfterMs != 0 && m_bTestRunning) {
        if (m_pStaleNotifier == nullptr || !m_staleTimer.Arm(m_nStaleAfterMs)) {
            SetTimer(kStaleTimer, m_nStaleAfterMs);
        }
    }
}

void CVemoraDlg::KillStaleTimer() {
    m_staleTimer.Disarm();
    KillTimer(kStaleTimer);
}

void CVemoraDlg::EnterStale() {
    if (m_bStale || !m_bTestRunning) {
        return;
    }
    m_bStale = true;
    m_rxView.FlushDisplayTexts();
    m_strAlarmBeforeStale =
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_ALARM))->text().toStdString();
    m_rxView.SetDisplayText(IDC_STATIC_ALARM, kNoData);
    m_rxView.FlushDisplayTexts();
    RefreshControlColors();
    TellSink(EMonitorEvent::Stale, m_nPortNo, m_serialPort.LastDevicePath());
}

void CVemoraDlg::LeaveStale(bool pulseFrame) {
    m_bStale = false;
    // A pulse frame has just set the alarm line by the decoder's rules; a temperature
    // frame leaves it as it was before the gap.
    if (!pulseFrame) {
        m_rxView.SetDisplayText(IDC_STATIC_ALARM, m_strAlarmBeforeStale);
    }
    RefreshControlColors();
    TellSink(EMonitorEvent::Fresh, m_nPortNo, m_serialPort.LastDevicePath());
}

void CVemoraDlg::EndStaleWatch() {
    KillStaleTimer();
    if (m_bStale) {
        // Outside a test nothing is watched: the window looks as it would without the option.
        m_bStale = false;
        m_rxView.SetDisplayText(IDC_STATIC_ALARM, m_strAlarmBeforeStale);
        RefreshControlColors();
    }
}

char CVemoraDlg::HexDigitValue(char c) {
    const auto s = static_cast<signed char>(c);
    if (s >= '0' && s <= '9') {
        return static_cast<char>(s - 0x30);
    }
    if (s >= 'A' && s <= 'F') {
        return static_cast<char>(s - 0x37);
    }
    if (s >= 'a' && s <= 'f') {
        return static_cast<char>(s - 0x57);
    }
    return 16;
}

int CVemoraDlg::HexTextToBytes(std::string_view text, std::span<char> out) {
    const std::size_t length = text.size();
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < length) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        ++i;
        if (i >= length || n >= out.size()) {
            break;  // a lone last digit is dropped; a full area takes no more
        }
        const char h = HexDigitValue(text[i - 1]);
        const char l = HexDigitValue(text[i]);
        if (h == 16 || l == 16) {
            break;
        }
        out[n++] = static_cast<char>(h * 16 + l);
        ++i;
    }
    return static_cast<int>(n);
}

}  // namespace vemora
