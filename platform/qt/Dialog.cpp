// SPDX-License-Identifier: MIT
#include "platform/qt/Dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimerEvent>
#include <cmath>

#include "platform/core/Assert.h"
#include "platform/qt/ControlFactory.h"
#include "platform/qt/DataExchange.h"
#include "platform/qt/WinApp.h"

namespace vemora {

namespace {

// The platform's average character width: the Latin letters' mean advance, rounded.
QSize BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing by 26 letters, not 52, gives twice the mean advance, so adding 1 and halving rounds
    // to the nearest pixel: an advance of 390 gives 15, then 16 / 2 = 8 for a mean of 7.5.
    const int cx = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    // The floor of 1 keeps a font without usable metrics from shrinking all sizes to zero.
    return {cx > 0 ? cx : 1, fm.height() > 0 ? fm.height() : 1};
}

// Multiplies before it divides, in floating point, and rounds halves away from zero: 50 units at
// base 7 and divisor 4 are 87.5, so 88.
int Scale(int units, int base, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

}  // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* pParent)
    : QDialog(pParent), m_template(dialogTemplate) {}

CDialog::~CDialog() {
    KillTimers();
}

void CDialog::KillTimers() {
    for (const auto& [id, timer] : m_timers) {
        if (timer.qtId != 0) {
            killTimer(timer.qtId);
        }
    }
    m_timers.clear();  // stops the threads
}

int CDialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    // A set-up that already ended the dialog skips the loop.
    const int result = m_bDestroyed ? this->result() : exec();
    // The result is already saved, so nothing OnDestroy does can change what the caller gets.
    DestroyWindow();
    return result;
}

BOOL CDialog::Create() {
    // Lets DoModal follow an earlier Create without building the controls twice.
    if (m_bCreated) {
        return TRUE;
    }
    if (m_template.cx <= 0 || m_template.cy <= 0) {
        return FALSE;
    }
    // The order matters from here: controls take their texts from the translated template, and no
    // unit can be converted before the font has given m_baseUnits.
    TranslateTemplate();
    m_font = CControlFactory::PointFont(m_template.fontFace, m_template.pointSize);
    setFont(m_font);
    m_baseUnits = BaseUnitsOf(m_font);

    // WS_EX_APPWINDOW: a window of its own with a taskbar entry, not a dialog that
    // desktops keep transient for another window.
    const bool appWindow = (m_template.exStyle & WS_EX_APPWINDOW) != 0;
    // CustomizeWindowHint switches off the default title-bar buttons, so each wanted one is added
    // below. The minimize and maximize styles count only together with WS_SYSMENU.
    Qt::WindowFlags flags =
        (appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    const DWORD style = m_template.style;
    if ((style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((style & WS_MINIMIZEBOX) != 0) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if ((style & WS_MAXIMIZEBOX) != 0) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    setWindowFlags(flags);
    setWindowTitle(m_template.caption);
    // With base units of 7 by 14, a template of 200 by 100 units becomes 350 by 175 pixels.
    const QSize client = DialogUnitsToPixels(0, 0, m_template.cx, m_template.cy).size();
    if ((style & WS_THICKFRAME) != 0) {
        resize(client);
    } else {
        setFixedSize(client);
    }
    setSizeGripEnabled(false);
    CreateControls();

    // The window menu from the keyboard.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { OpenSystemMenuAt(mapToGlobal(QPoint(0, 0))); });
    }

    // Must be set before OnInitDialog, because UpdateData refuses to run while it is false and the
    // first fill of the controls would be lost.
    m_bCreated = true;
    const BOOL focusFirst = OnInitDialog();
    // Comes after the set-up, so that an OnCtlColor override can rely on what OnInitDialog
    // prepared.
    RefreshControlColors();
    // An OnInitDialog that returns FALSE keeps the focus it chose itself.
    if (focusFirst && !m_bDestroyed) {
        for (const auto& [id, w] : m_controls) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return TRUE;
}

void CDialog::TranslateTemplate() {
    // The window's own class names the texts' context, so each window is translated
    // apart; without a translation the texts stay as the template has them.
    const char* context = metaObject()->className();
    // The result replaces the source text, which is the look-up key, so this may run only once per
    // dialog; the m_bCreated test in Create sees to that. Combo box items are not translated here.
    const auto translate = [context](QString& text) {
        if (!text.isEmpty()) {
            text = QCoreApplication::translate(context, text.toUtf8().constData());
        }
    };
    translate(m_template.caption);
    for (ControlTemplate& c : m_template.controls) {
        translate(c.text);
    }
}

void CDialog::CreateControls() {
    for (const ControlTemplate& c : m_template.controls) {
        QWidget* w = CControlFactory::Create(c, this);
        w->setFont(m_font);
        QRect rect = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
        if (c.kind == ControlKind::ComboBox) {
            // The template's height is the dropped list; the closed box is one line high.
            rect.setHeight(w->sizeHint().height());
            auto* combo = static_cast<QComboBox*>(w);
            const int itemHeight = m_baseUnits.height() + 2;
            // Example: a template height of 100 units at base height 14 is 175 pixels; less a
            // closed box of 22, divided by 16 per row, that shows 9 rows. A height too small for
            // any row still shows one.
            combo->setMaxVisibleItems(
                std::max(1, (Scale(c.cy, m_baseUnits.height(), 8) - rect.height()) / itemHeight));
        }
        w->setGeometry(rect);
        // The filter goes on the edit part too, since that child receives the keys of an editable
        // list itself.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr) {
            combo->installEventFilter(this);
            if (combo->lineEdit() != nullptr) {
                combo->lineEdit()->installEventFilter(this);
            }
        }
        // A picture keeps its own size in place of the template's, measured in device-independent
        // pixels so that high-density pictures do not come out too large.
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->pixmap().isNull()) {
            label->resize(label->pixmap().deviceIndependentSize().toSize());
        }
        // The platform's own buttons: IDOK runs OnOK, IDCANCEL OnCancel.
        if (auto* button = qobject_cast<QPushButton*>(w); button != nullptr) {
            // The lambdas make virtual calls, so a derived window's OnOK or OnCancel runs.
            if (c.id == IDOK) {
                connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            } else if (c.id == IDCANCEL) {
                connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
            }
        }
        m_controls.emplace_back(c.id, w);
    }
    // The first control of the template lies on top, as in the platform's z-order.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        it->second->raise();
    }
    QWidget* previous = nullptr;
    for (const auto& [id, w] : m_controls) {
        // Controls that Tab cannot reach are passed over, so two edits with a label between them
        // are linked directly.
        if ((w->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        if (previous != nullptr) {
            setTabOrder(previous, w);
        }
        previous = w;
    }
}

void CDialog::EndDialog(int nResult) {
    // Stores the code and hides the window, but leaves m_bDestroyed alone: OnDestroy runs only
    // when DestroyWindow is called, as DoModal does after its loop.
    done(nResult);
}

void CDialog::DestroyWindow() {
    if (!m_bCreated || m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    hide();
    OnDestroy();
    KillTimers();
}

QWidget* CDialog::GetDlgItem(int id) const {
    // With a shared id, the first control in template order is found.
    for (const auto& [controlId, w] : m_controls) {
        if (controlId == id) {
            return w;
        }
    }
    return nullptr;
}

int CDialog::GetDlgCtrlID(const QWidget* pWnd) {
    if (pWnd == nullptr) {
        return 0;
    }
    const QVariant id = pWnd->property(CControlFactory::kIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!m_bCreated) {
        return FALSE;
    }
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse) {
    return SetTimer(nIDEvent, nElapse, {});
}

UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse, std::function<void()> tick) {
    KillTimer(nIDEvent);
    if (tick) {
        auto thread =
            std::make_unique<CTickThread>(std::chrono::milliseconds(nElapse), std::move(tick));
        if (thread->Running()) {
            m_timers[nIDEvent].thread = std::move(thread);
            return nIDEvent;
        }
    }
    const int qtId = startTimer(static_cast<int>(nElapse), Qt::CoarseTimer);
    if (qtId == 0) {
        return 0;
    }
    m_timers[nIDEvent].qtId = qtId;
    return nIDEvent;
}

BOOL CDialog::KillTimer(UINT nIDEvent) {
    const auto it = m_timers.find(nIDEvent);
    if (it == m_timers.end()) {
        return FALSE;
    }
    if (it->second.qtId != 0) {
        killTimer(it->second.qtId);
    }
    m_timers.erase(it);
    return TRUE;
}

void CDialog::timerEvent(QTimerEvent* event) {
    for (const auto& [id, timer] : m_timers) {
        if (timer.qtId == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    // The wheel belongs to the focused control: a list without the focus ignores
    // it rather than choose an item (and re-open a port) at each notch.
    if (event->type() == QEvent::Wheel) {
        if (auto* combo = qobject_cast<QComboBox*>(watched);
            combo != nullptr && !combo->hasFocus()) {
            return true;
        }
    }
    // Enter in a list's edit part goes to the default button, as in any other
    // control; the typed text itself is never taken as a choice.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            qobject_cast<QLineEdit*>(watched) != nullptr) {
            for (const auto& [id, w] : m_controls) {
                auto* button = qobject_cast<QPushButton*>(w);
                if (button != nullptr && button->isDefault() && button->isEnabled()) {
                    button->click();
                    break;
                }
            }
            // The key is consumed even when no enabled default button was found.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

BOOL CDialog::OnInitDialog() {
    for (const ControlTemplate& c : m_template.controls) {
        if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(c.id)); combo != nullptr) {
            combo->addItems(c.items);
            // Adding items to an empty list selects the first one; clearing that leaves the list
            // blank unless the exchange below chooses an item. The items must be in place before
            // that exchange.
            combo->setCurrentIndex(-1);
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Qt's own accept and reject are rerouted to the virtual handlers. An OnOK or OnCancel override
// must therefore finish through EndDialog; calling accept or reject from it would recurse.
void CDialog::accept() {
    OnOK();
}

void CDialog::reject() {
    OnCancel();
}

QRect CDialog::DialogUnitsToPixels(int x, int y, int cx, int cy) const {
    // Position and size are rounded separately, so touching controls can be a pixel off: at base
    // width 7, x = 2 and cx = 2 end at 4 + 4 = 8, while x = 4 starts at 7.
    const int bx = m_baseUnits.width();
    const int by = m_baseUnits.height();
    return {Scale(x, bx, 4), Scale(y, by, 8), Scale(cx, bx, 4), Scale(cy, by, 8)};
}

}  // namespace vemora
