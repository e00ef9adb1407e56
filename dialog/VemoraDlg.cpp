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
#include "platform/core/HexText.h"
#include "platform/core/PortName.h"
#include "platform/core/PortRange.h"
#include "platform/core/TickCount.h"
#include "platform/qt/ControlFactory.h"
#include "platform/qt/DataExchange.h"
#include "platform/qt/WinApp.h"
#include "platform/qt/WindowThreadWaker.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "serial/DeviceInfo.h"
#include "serial/LineRates.h"
#include "trend/TrendWnd.h"

namespace vemora {

namespace {

constexpr UINT kIconTimer = 4;
constexpr COLORREF kStaleText = RGB(128, 128, 128);
// Translated where it is shown (CRxAreaView).
constexpr std::string_view kNoData = QT_TRANSLATE_NOOP("vemora::CRxAreaView", "***无数据***");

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
    QString text = QString::fromStdString(PortName(portNo)) + QStringLiteral(" = ");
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
      m_pWaker(new CWindowThreadWaker([this] { m_session.Serve(); }, this)),
      m_rxView(*this),
      m_session(m_rxView, *this, [waker = m_pWaker] { waker->Wake(); }),
      m_pipeline(m_session.Pipeline()) {
    m_pipeline.m_strRxText.clear();
    m_hIcon = res::LoadIcon(IDI_APPICON);
    m_pipeline.m_bRxPaused = FALSE;
    m_bPortClosed = FALSE;
    ConnectMonitorSinks();  // the trend store keeps every test, window or not
    if (m_session.Fd() >= 0) {
        m_pSessionNotifier = new QSocketNotifier(m_session.Fd(), QSocketNotifier::Read, this);
        connect(m_pSessionNotifier, &QSocketNotifier::activated, this,
                [this] { m_session.OnReady(); });
    }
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
    m_session.ClearSinks();
    if (m_pMonitorSink != nullptr) {
        m_session.AddSink(m_pMonitorSink);
    }
    m_session.AddSink(&m_trendStore);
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

    m_nBaudRate = kDefaultBaud;
    m_nPortNo = 1;
    m_chParity = 'N';
    m_nDataBits = 8;
    m_nStopBits = 1;
    m_dwLineEvents = 3;

    OpenAndMonitor(QT_TR_NOOP("没有发现此串口"));

    m_ctrlRxAutoClear->setChecked(true);
    m_iconAnimator.LoadFrames(IDB_ICON_FRAMES, 4, RGB(0, 0, 0));
    if (CAnimateDlgIcon::StepsShow()) {
        SetTimer(kIconTimer, kIconTimerPeriodMs, m_iconAnimator.ThreadStep());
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
            pDC->SetTextColor(m_session.IsStale() ? kStaleText : RGB(0, 255, 0));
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
    if (m_pTrendWnd) {
        m_pTrendWnd->close();  // a window of its own: it ends with the main window
    }
    // During a test the stop command goes out before the close request, and the sinks
    // hear the test end; the port closes with the window.
    m_session.Shutdown(false);
    m_pipeline.m_strRxText.clear();
    // Notifications sent from now on find no window and are lost.
    m_session.Detach();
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
    return m_session.OnPortRxChar(wParam, lParam);
}

void CVemoraDlg::OnMessagesHandled() {
    // Readings reach their labels with the next paint, at the screen's pace.
    m_rxView.HandedOver();
}

void CVemoraDlg::ShowErrorReport(const std::string& text) {
    // The box runs an event loop while the monitor thread waits for it to close. With
    // --reconnect it stays open without holding the engine: a device lost while nobody is
    // at the screen is waited for at once, not after somebody has clicked.
    if (CWinApp* app = AfxGetApp(); app != nullptr) {
        app->ShowMessageBox({QStringLiteral("Application Error"), QString::fromStdString(text),
                             BoxIcon::Error, this, m_session.Reconnects()});
    }
}

bool CVemoraDlg::DeferWhileDelivering(void (CVemoraDlg::*handler)()) {
    if (!m_session.InDelivery()) {
        return false;
    }
    m_deferredHandlers.push_back(handler);
    return true;
}

void CVemoraDlg::OnDeliveriesDone() {
    if (!m_deferredHandlers.empty()) {
        // Queued: it runs only after the request being handled counts as done.
        QMetaObject::invokeMethod(
            this, [this] { RunDeferredHandlers(); }, Qt::QueuedConnection);
    }
}

void CVemoraDlg::RunDeferredHandlers() {
    if (m_session.InDelivery()) {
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
    DrawPortLamp(false);
    for (const int id : {IDC_STATIC_RESULT1, IDC_STATIC_RESULT2, IDC_STATIC_ALARM}) {
        m_rxView.SetDisplayText(id, "");
    }
    if (m_session.IsStale()) {
        m_strAlarmBeforeStale.clear();
        m_rxView.SetDisplayText(IDC_STATIC_ALARM, kNoData);
    }
}

void CVemoraDlg::OnReconnected() {
    m_bPortClosed = FALSE;
    m_ctrlPortToggle->setText(tr("关闭串口"));
    ShowPortDevice(m_ctrlPort, m_nPortNo, m_session.Port().LastDevicePath());
    DrawPortLamp(true);
    // The engine's report of the loss is over: the device is back.
    CWinApp::CloseModelessBoxes(this);
}

void CVemoraDlg::OnWaitingChanged(bool waiting) {
    // The button and the lamp say that the window waits for the lost device; a click on
    // the button then looks for it at once and the wait goes on.
    if (waiting) {
        m_ctrlPortToggle->setText(tr("等待串口"));
        DrawWaitingLamp();
    } else {
        m_ctrlPortToggle->setText(m_bPortClosed == TRUE ? tr("打开串口") : tr("关闭串口"));
        DrawPortLamp(m_session.PortShownOpen());
    }
}

void CVemoraDlg::OnOtherDevice(const std::string& text) {
    // Modeless: the wait goes on behind it, and a later report replaces it.
    if (CWinApp* app = AfxGetApp(); app != nullptr) {
        app->ShowMessageBox({app->AppTitle(),
                             tr("串口上是另一台设备，没有打开，继续等待") + QStringLiteral("\n\n") +
                                 QString::fromStdString(text),
                             BoxIcon::Exclamation, this, true});
    }
}

void CVemoraDlg::OpenAndMonitor(const char* failureText) {
    if (OpenConfiguredPort()) {
        m_session.Monitor();
        ShowPortLamp(true);
    } else {
        ShowOpenFailure(failureText);
        ShowPortLamp(false);
    }
}

void CVemoraDlg::MonitorUnlessClosed() {
    // A port the operator has closed is only held, not monitored, and its lamp stays dark.
    if (m_bPortClosed == 0) {
        m_session.Monitor();
        ShowPortLamp(true);
    } else {
        ShowPortLamp(false);
    }
}

BOOL CVemoraDlg::OpenConfiguredPort() {
    SLineSettings line;
    line.port = m_nPortNo;
    line.baud = m_nBaudRate;
    line.parity = m_chParity;
    line.dataBits = m_nDataBits;
    line.stopBits = m_nStopBits;
    line.events = m_dwLineEvents;
    const bool opened = m_session.Open(line);
    ShowPortDevice(m_ctrlPort, m_nPortNo, m_session.Port().LastDevicePath());
    return opened ? TRUE : FALSE;
}

void CVemoraDlg::ShowPortLamp(bool open) {
    // The lamp is lit exactly while a port is open and watched: its changes are the
    // port's events, which the session tells.
    m_session.ShowPort(open);
    DrawPortLamp(open);
}

void CVemoraDlg::DrawPortLamp(bool open) {
    CControlFactory::SetStaticIcon(m_ctrlPortState, open ? m_hIconPortOpen : m_hIconPortClosed);
    m_ctrlPortState->setAccessibleName(open ? tr("串口已打开") : tr("串口未打开"));
}

void CVemoraDlg::DrawWaitingLamp() {
    // The lit lamp, greyed: the port is expected back, not closed.
    QIcon waiting;
    for (const int size : {16, 24, 32, 48}) {
        waiting.addPixmap(m_hIconPortOpen.pixmap(size, QIcon::Disabled));
    }
    CControlFactory::SetStaticIcon(m_ctrlPortState, waiting);
    m_ctrlPortState->setAccessibleName(tr("正在等待串口"));
}

void CVemoraDlg::ShowOpenFailure(const char* fixedText) {
    AfxMessageBox(tr(fixedText) + QStringLiteral("\n\n") +
                  COpenFailureText::Describe(m_session.Port(), m_nPortNo));
}

void CVemoraDlg::OnButtonPortToggle() {
    if (DeferWhileDelivering(&CVemoraDlg::OnButtonPortToggle)) {
        return;
    }
    if (m_session.WaitingForDevice()) {
        // Joins the wait: the lost device now if it is back, else the wait goes on.
        if (!m_session.ReconnectNow()) {
            ShowOpenFailure(QT_TR_NOOP("没有发现此串口或被占用"));
        }
        return;
    }
    m_bPortClosed = m_bPortClosed == 0 ? TRUE : FALSE;
    if (m_bPortClosed == TRUE) {
        m_ctrlPortToggle->setText(tr("打开串口"));
        m_session.RequestClose();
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
    m_session.CancelWait();  // the operator's choice replaces the wait
    const int index = m_ctrlPort->currentIndex();
    if (index < 0 || index > static_cast<int>(kLastPort - kFirstPort)) {
        return;  // no item chosen: nothing to open
    }
    if (m_session.Port().IsOpen()) {
        m_session.RequestClose();
    }
    m_nPortNo = static_cast<UINT>(index) + kFirstPort;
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
    m_session.CancelWait();  // the operator's choice replaces the wait
    const int index = m_ctrlBaud->currentIndex();
    if (index < 0 || index >= static_cast<int>(kLineRates.size())) {
        return;  // no item chosen: the rate stays
    }
    m_nBaudRate = kLineRates[static_cast<std::size_t>(index)].baud;
    if (OpenConfiguredPort()) {
        MonitorUnlessClosed();
    } else {
        ShowOpenFailure(QT_TR_NOOP("没有成功，请重试"));
        ShowPortLamp(false);
    }
}

void CVemoraDlg::OnButtonTestStart() {
    if (!m_session.StartTest()) {
        AfxMessageBox(tr("串口没有打开，请打开串口"));
        return;
    }
    UpdateData(TRUE);
}

void CVemoraDlg::OnButtonTestStop() {
    if (!m_session.StopTest()) {
        AfxMessageBox(tr("串口没有打开，请打开串口"));
        return;
    }
    UpdateData(TRUE);
}

void CVemoraDlg::OnTimer(UINT nIDEvent) {
    if (nIDEvent == kIconTimer) {
        m_iconAnimator.AdvanceFrame();
    }
    CDialog::OnTimer(nIDEvent);
}

// ---- --stale-after ----

void CVemoraDlg::OnStale() {
    m_rxView.FlushDisplayTexts();
    m_strAlarmBeforeStale =
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_ALARM))->text().toStdString();
    m_rxView.SetDisplayText(IDC_STATIC_ALARM, kNoData);
    m_rxView.FlushDisplayTexts();
    RefreshControlColors();
}

void CVemoraDlg::OnFresh(bool pulseFrame) {
    // A pulse frame has just set the alarm line by the decoder's rules; a temperature
    // frame leaves it as it was before the gap.
    if (!pulseFrame) {
        m_rxView.SetDisplayText(IDC_STATIC_ALARM, m_strAlarmBeforeStale);
    }
    RefreshControlColors();
}

void CVemoraDlg::OnStaleWatchEnded() {
    // Outside a test nothing is watched: the window looks as it would without the option.
    m_rxView.SetDisplayText(IDC_STATIC_ALARM, m_strAlarmBeforeStale);
    RefreshControlColors();
}

char CVemoraDlg::HexDigitValue(char c) {
    return vemora::HexDigitValue(c);
}

int CVemoraDlg::HexTextToBytes(std::string_view text, std::span<char> out) {
    return vemora::HexTextToBytes(text, out);
}

}  // namespace vemora
