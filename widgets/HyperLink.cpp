// SPDX-License-Identifier: MIT
#include "widgets/HyperLink.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "platform/core/Assert.h"
#include "platform/qt/Colour.h"
#include "platform/qt/DataExchange.h"
#include "platform/qt/DialogTemplate.h"
#include "platform/qt/WinApp.h"
#include "widgets/DesktopLauncher.h"
#include "widgets/ExecLine.h"

namespace vemora {

// Makes a plain label behave as a link by filtering its events. SubclassWindow attaches to the
// label once, and PreSubclassWindow then settles caption, target, font, size and cursor. From
// there eventFilter sends paints to Paint, moves to the hover logic and left presses to
// OnLinkClicked, which launches the target and records whether that worked. The hover and followed
// flags are the shared state: the mouse handlers set them and CtlColor turns them into the colour
// Paint uses. The label belongs to the dialog and may go first, so it is held through a QPointer.
CHyperLink::CHyperLink() : CHyperLink(std::make_unique<CDesktopLauncher>()) {}

CHyperLink::CHyperLink(std::unique_ptr<ILinkLauncher> launcher)
    : m_crHover(ToColorRef(QGuiApplication::palette().color(QPalette::Highlight))),
      m_launcher(std::move(launcher)) {}

CHyperLink::~CHyperLink() {
    // Null when no label was attached or the label has already been destroyed; there is nothing to
    // undo then.
    if (m_wnd != nullptr) {
        // A grab left behind would keep the whole program's mouse input.
        if (QWidget::mouseGrabber() == m_wnd) {
            m_wnd->releaseMouse();
        }
        m_wnd->removeEventFilter(this);
    }
}

BOOL CHyperLink::SubclassWindow(QLabel* label) {
    // A second attach is refused and leaves the first label in place.
    if (label == nullptr || m_wnd != nullptr) {
        return FALSE;
    }
    m_wnd = label;
    label->installEventFilter(this);
    PreSubclassWindow();
    return TRUE;
}

void CHyperLink::PreSubclassWindow() {
    QLabel* label = m_wnd;
    // A link reports clicks, unlike a plain label.
    label->setProperty(kStyleProperty, QVariant::fromValue<uint>(GetStyle(label) | SS_NOTIFY));
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Without tracking, Qt sends moves only while a button is held, and hovering would go
    // unnoticed.
    label->setMouseTracking(true);
    label->setWordWrap(false);

    // Caption and target fill in for each other when one is empty; both empty trips the assertion.
    if (m_strTarget.isEmpty()) {
        m_strTarget = label->text();
    }
    if (label->text().isEmpty()) {
        label->setText(m_strTarget);
    }
    VEMORA_ASSERT(!m_strTarget.isEmpty());
    // The font comes before the fit, because FitToText measures the caption with the font stored
    // here.
    ApplyFont();
    FitToText();
    LoadDefaultHandCursor();
    label->setCursor(*m_hHandCursor);
    label->setToolTip(m_strTarget);
}

void CHyperLink::SetTarget(const QString& strTarget) {
    m_strTarget = strTarget;
    if (m_wnd != nullptr) {
        FitToText();
        m_wnd->setToolTip(strTarget);
    }
}

void CHyperLink::SetUnderlined(BOOL bUnderlined) {
    m_bUnderlined = bUnderlined;
    if (m_wnd != nullptr) {
        ApplyFont();
    }
}

void CHyperLink::SetHandCursor(std::optional<QCursor> hCursor) {
    m_hHandCursor = std::move(hCursor);
    // The default is loaded only into an empty cursor, so the dereference below always has a
    // value.
    if (!m_hHandCursor) {
        LoadDefaultHandCursor();
    }
    if (m_wnd != nullptr) {
        m_wnd->setCursor(*m_hHandCursor);
    }
}

void CHyperLink::SetLauncher(std::unique_ptr<ILinkLauncher> launcher) {
    // Must not be null when the next click comes, nor be replaced during a launch: OpenWith works
    // through a reference to the current launcher.
    m_launcher = std::move(launcher);
}

void CHyperLink::ApplyFont() {
    QFont font = m_wnd->font();
    font.setUnderline(m_bUnderlined != FALSE);
    m_fontLink = font;
    m_wnd->setFont(font);
    m_wnd->update();
}

DWORD CHyperLink::GetStyle(const QLabel* label) {
    const QVariant style = label->property(kStyleProperty);
    if (style.isValid()) {
        return style.value<uint>();
    }
    // Only the horizontal bits can be told from a label: its vertical centring is Qt's default.
    const Qt::Alignment align = label->alignment();
    return (align & Qt::AlignHCenter) ? SS_CENTER : (align & Qt::AlignRight) ? SS_RIGHT : SS_LEFT;
}

void CHyperLink::FitToText() {
    if (m_wnd == nullptr) {
        return;
    }
    // Edges as the platform counts them: right and bottom one past the last pixel.
    const QRect geometry = m_wnd->geometry();
    int left = geometry.x();
    int top = geometry.y();
    int right = left + geometry.width();
    int bottom = top + geometry.height();

    const QFontMetrics metrics(m_fontLink.value_or(m_wnd->font()));
    const int cx = metrics.horizontalAdvance(m_wnd->text());
    const int cy = metrics.height();
    const DWORD style = GetStyle(m_wnd);

    // Centring trims both sides equally, so an odd remainder stays in the size: height 31 with a
    // text height of 16 shifts by 7 and leaves 17.
    if ((style & SS_CENTERIMAGE) != 0) {
        const int shift = (bottom - top - cy) / 2;
        top += shift;
        bottom -= shift;
    } else {
        bottom = top + cy;
    }
    if ((style & SS_CENTER) != 0) {
        // Negative when the caption is wider than the label, which then grows both ways: width 100
        // with a caption of 120 shifts by -10.
        const int shift = (right - left - cx) / 2;
        left += shift;
        right -= shift;
    } else if ((style & SS_RIGHT) != 0) {
        left = right - cx;
    } else {
        right = left + cx;
    }
    m_wnd->setGeometry(left, top, right - left, bottom - top);
}

void CHyperLink::LoadDefaultHandCursor() {
    if (!m_hHandCursor) {
        m_hHandCursor = QCursor(Qt::PointingHandCursor);
    }
}

COLORREF CHyperLink::CtlColor() const {
    // Hover wins over followed, so a visited link still lights up under the pointer.
    if (m_bPointerOver) {
        return m_crHover;
    }
    return m_bFollowed ? m_crFollowed : m_crNormal;
}

void CHyperLink::OnMouseMove(const QPoint& point) {
    if (m_wnd == nullptr) {
        return;
    }
    if (m_bPointerOver) {
        // QRect::contains leaves the right and bottom edge outside, as wanted.
        if (!m_wnd->rect().contains(point)) {
            LeaveHover();
        }
        return;
    }
    // Set before the repaint, which paints at once and reads the flag through CtlColor.
    m_bPointerOver = TRUE;
    m_wnd->repaint();
    // Keeps the moves coming after the pointer leaves, so leaving is seen.
    if (m_wnd->isVisible()) {
        m_wnd->grabMouse();
    }
}

void CHyperLink::LeaveHover() {
    m_bPointerOver = FALSE;
    // Another widget may hold the grab by now; only our own is released.
    if (QWidget::mouseGrabber() == m_wnd) {
        m_wnd->releaseMouse();
    }
    m_wnd->repaint();
}

void CHyperLink::OnLinkClicked() {
    // The launch waits for the opener with the event loop running: a click meanwhile is
    // the same request again.
    if (m_bLaunching) {
        return;
    }
    m_bLaunching = TRUE;
    const int result = OpenTarget(m_strTarget);
    m_bLaunching = FALSE;
    // Codes above 32 mean success. A failed click also clears the followed state left by an
    // earlier success.
    m_bFollowed = result > 32;
    if (m_bFollowed) {
        if (m_wnd != nullptr) {
            m_wnd->update();
        }
        return;
    }
    // The box is modal: a grab kept by its blocked owner would starve it of the mouse.
    if (m_bPointerOver && m_wnd != nullptr) {
        LeaveHover();
    }
    QApplication::beep();
    ShowOpenError(result);
}

int CHyperLink::OpenTarget(const QString& target) {
    return OpenWith(*m_launcher, target);
}

int CHyperLink::OpenWith(ILinkLauncher& launcher, const QString& target) {
    const int result = launcher.OpenWithDesktop(target);
    if (static_cast<unsigned>(result) > 32) {
        return result;
    }
    // The opener failed, so the HTML handler is tried. While no usable command is found, the
    // opener's own code is returned; once StartDetached runs, its code replaces it.
    const std::optional<QString> exec = launcher.HtmlHandlerExec();
    if (!exec) {
        return result;
    }
    const QStringList command = CExecLine::FallbackCommand(*exec, target);
    if (command.isEmpty()) {
        return result;
    }
    return launcher.StartDetached(command.front(), command.mid(1));
}

QString CHyperLink::OpenErrorText(int nError) {
    switch (nError) {
        case 0:
            return QStringLiteral("The operating system is out\nof memory or resources.");
        case 2:
            return QStringLiteral("The specified file was not found.");
        case 3:
            return QStringLiteral("The specified path was not found.");
        case 5:
            return QStringLiteral("The operating system denied\naccess to the specified file.");
        case 8:
            return QStringLiteral("There was not enough memory to complete the operation.");
        case 11:
            return QStringLiteral(
                "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        case 26:
            return QStringLiteral("A sharing violation occurred. ");
        case 27:
            return QStringLiteral("The filename association is\nincomplete or invalid.");
        case 28:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because the request timed out.");
        case 29:
            return QStringLiteral("The DDE transaction failed.");
        case 30:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because other DDE "
                "transactions\nwere being processed.");
        case 31:
            return QStringLiteral(
                "There is no application associated\nwith the given filename extension.");
        case 32:
            return QStringLiteral("The specified dynamic-link library was not found.");
        default:
            // Codes without a text show their number: 4 gives "Unknown Error (4) occurred."
            return QStringLiteral("Unknown Error (%1) occurred.").arg(nError);
    }
}

void CHyperLink::ShowOpenError(int nError) {
    AfxMessageBox(QStringLiteral("Unable to open hyperlink:\n\n") + OpenErrorText(nError),
                  MB_ICONEXCLAMATION);
}

void CHyperLink::Paint() {
    QLabel* label = m_wnd;
    const DWORD style = GetStyle(label);
    Qt::Alignment align = (style & SS_CENTER)  ? Qt::AlignHCenter
                          : (style & SS_RIGHT) ? Qt::AlignRight
                                               : Qt::AlignLeft;
    align |= (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    // No background: the dialog shows through behind the caption.
    QPainter painter(label);
    const QColor colour = ToQColor(CtlColor());
    QFont font = label->font();
    const bool underline = font.underline();
    // Taken off the font so that drawText does not draw a second underline beside the one made
    // below.
    font.setUnderline(false);
    painter.setFont(font);
    painter.setPen(colour);
    QRect bounds;
    // Returns in bounds the rectangle the text really takes, so the underline follows its width
    // and alignment.
    painter.drawText(label->contentsRect(), static_cast<int>(align) | Qt::TextSingleLine,
                     label->text(), &bounds);
    if (underline) {
        // Drawn by hand: some Song faces put their underline below the line height, where it
        // would be cut off in a label fitted to the caption.
        const QFontMetrics metrics(font);
        const int thickness = std::max(1, metrics.lineWidth());
        // Capped so the line stays inside the text's height: with top 0, bottom 15, ascent 13,
        // underline position 4 and thickness 1, 17 becomes 15.
        const int y = std::min(bounds.top() + metrics.ascent() + metrics.underlinePos(),
                               bounds.bottom() + 1 - thickness);
        painter.fillRect(bounds.left(), y, bounds.width(), thickness, colour);
    }
}

bool CHyperLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_wnd) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Paint:
            Paint();
            // Stops the label's own painting, which would draw the caption again over this one.
            return true;
        case QEvent::MouseMove:
            OnMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            return false;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The position is checked because the hover grab also delivers presses made outside
            // the label.
            if (mouse->button() == Qt::LeftButton &&
                m_wnd->rect().contains(mouse->position().toPoint())) {
                OnLinkClicked();
            }
            return false;
        }
        default:
            return false;
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CHyperLink& rControl) {
    // Later exchanges find the label attached and change nothing.
    if (rControl.GetSafeHwnd() == nullptr) {
        auto* label = qobject_cast<QLabel*>(pDX->Control(nIDC));
        VEMORA_ASSERT(label != nullptr);
        rControl.SubclassWindow(label);
    }
}

}  // namespace vemora
