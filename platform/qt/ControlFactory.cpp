// SPDX-License-Identifier: MIT
#include "platform/qt/ControlFactory.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "platform/qt/Dialog.h"
#include "platform/qt/GroupBox.h"
#include "platform/qt/StaticText.h"
#include "platform/qt/WinApp.h"

namespace vemora {

namespace {

// Song-style faces in the order we prefer them; the first installed one stands in for "宋体".
constexpr const char* kSongFaces[] = {"AR PL UMing CN", "AR PL UMing TW", "AR PL SungtiL GB",
                                      "Noto Serif CJK SC", "Noto Sans CJK SC"};

// Runs once, on the first PointFont call: the static's initializer does the work, so a font
// installed later is not noticed.
void InstallSongSubstitution() {
    static const bool done = [] {
        QStringList found;
        const QStringList families = QFontDatabase::families();
        for (const char* face : kSongFaces) {
            // Only installed faces are kept, in the order of the list, so the first entry of found
            // is the preferred one.
            if (families.contains(QString::fromLatin1(face))) {
                found << QString::fromLatin1(face);
            }
        }
        if (!found.isEmpty()) {
            QFont::insertSubstitutions(QString::fromUtf8("宋体"), found);
            // Both names of the face get the same list, so a font asked for under either one
            // resolves alike.
            QFont::insertSubstitutions(QStringLiteral("SimSun"), found);
        }
        return true;
    }();
    (void)done;
}

Qt::Alignment StaticAlignment(DWORD style) {
    // The type bits hold one value, not independent flags, so they are masked out and compared as
    // a whole. A type not named here is aligned left.
    switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            return Qt::AlignHCenter | Qt::AlignTop;
        case SS_RIGHT:
            return Qt::AlignRight | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

QLabel* CreateStatic(const ControlTemplate& c, QWidget* parent) {
    const DWORD type = c.style & SS_TYPEMASK;
    QLabel* label =
        type == SS_ICON || type == SS_BITMAP ? new QLabel(parent) : new CStaticText(parent);
    const CWinApp* app = AfxGetApp();
    if (type == SS_ICON) {
        CControlFactory::SetStaticIcon(label, app != nullptr ? app->LoadIcon(c.imageId) : QIcon());
    } else if (type == SS_BITMAP) {
        const QPixmap bitmap = app != nullptr ? app->LoadBitmap(c.imageId) : QPixmap();
        label->setPixmap(bitmap);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    } else {
        // Plain text only: received bytes must never be read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(c.text);
        label->setAlignment(StaticAlignment(c.style));
        label->setWordWrap(true);
    }
    if ((c.style & SS_NOTIFY) == 0) {
        // Like the platform's statics: clicks fall through to what lies beneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return label;
}

// A multi-line edit and a single-line edit are unrelated Qt classes, so code that handles edits
// has to test for both, as CtlColorKind does.
QWidget* CreateEdit(const ControlTemplate& c, QWidget* parent) {
    if ((c.style & ES_MULTILINE) != 0) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(c.text);
        edit->setReadOnly((c.style & ES_READONLY) != 0);
        // With wrapping off, a long line runs past the right edge. The horizontal bar is hidden
        // below in either case, so such a line is reached by moving the cursor.
        edit->setLineWrapMode((c.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                              : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((c.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // No undo history is kept, so changes to the text do not pile up in memory.
        edit->setUndoRedoEnabled(false);
        // Tab moves on to the next control instead of inserting a tab character.
        edit->setTabChangesFocus(true);
        if ((c.style & WS_BORDER) == 0) {
            edit->setFrameShape(QFrame::NoFrame);
        }
        return edit;
    }
    auto* edit = new QLineEdit(c.text, parent);
    edit->setReadOnly((c.style & ES_READONLY) != 0);
    edit->setFrame((c.style & WS_BORDER) != 0);
    return edit;
}

QComboBox* CreateCombo(const ControlTemplate& c, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable((c.style & CBS_DROPDOWN) != 0);
    // Typed text is never added to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (QLineEdit* edit = combo->lineEdit(); edit != nullptr) {
        // Nor is it a choice: Qt's list takes the edit part's Enter, its focus-out
        // and a completion as picking the matching item (and says `activated`).
        // Only the popup, the keyboard on the closed list and the wheel choose.
        QObject::disconnect(edit, &QLineEdit::returnPressed, combo, nullptr);
        QObject::disconnect(edit, &QLineEdit::editingFinished, combo, nullptr);
        if (QCompleter* completer = combo->completer(); completer != nullptr) {
            // Cuts every connection from the completer to the combo, whatever the signal. A combo
            // that is not editable has no edit part and skips this whole block.
            QObject::disconnect(completer, nullptr, combo, nullptr);
        }
    }
    if ((c.style & CBS_DISABLENOSCROLL) != 0) {
        // The bar belongs to the popup's view and shows even when all entries fit.
        combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    return combo;
}

}  // namespace

QFont CControlFactory::PointFont(const QString& face, int pointSize) {
    // Must come before the font is used, or the Song-style name would be matched without its
    // substitutes.
    InstallSongSubstitution();
    QFont font(face);
    font.setPointSize(pointSize);
    return font;
}

QWidget* CControlFactory::Create(const ControlTemplate& c, QWidget* parent) {
    QWidget* w = nullptr;
    bool focusable = true;
    switch (c.kind) {
        case ControlKind::Edit:
            w = CreateEdit(c, parent);
            break;
        case ControlKind::Static:
        case ControlKind::Picture:
            w = CreateStatic(c, parent);
            focusable = false;
            break;
        case ControlKind::ComboBox:
            w = CreateCombo(c, parent);
            break;
        case ControlKind::PushButton: {
            auto* button = new QPushButton(c.text, parent);
            button->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
            w = button;
            break;
        }
        case ControlKind::CheckBox:
            w = new QCheckBox(c.text, parent);
            break;
        case ControlKind::GroupBox: {
            auto* group = new CGroupBox(c.text, parent);
            // A frame only: it must not swallow clicks meant for the controls inside.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = group;
            focusable = false;
            break;
        }
    }
    w->setProperty(kIdProperty, c.id);
    w->setProperty(kStyleProperty, QVariant::fromValue<uint>(c.style));
    if ((c.style & WS_TABSTOP) != 0) {
        w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::TabFocus);
    } else {
        w->setFocusPolicy(focusable ? Qt::ClickFocus : Qt::NoFocus);
    }
    w->setEnabled((c.style & WS_DISABLED) == 0);
    return w;
}

// Serves both creation and a later change of picture. A null pointer or a control that is not a
// label is ignored.
void CControlFactory::SetStaticIcon(QWidget* control, const QIcon& icon) {
    auto* label = qobject_cast<QLabel*>(control);
    if (label == nullptr) {
        return;
    }
    const int size = label->style()->pixelMetric(QStyle::PM_LargeIconSize);
    // A style may report no usable size; 32 pixels then stands in, so the picture never ends up
    // with an empty area.
    const int side = size > 0 ? size : 32;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A null icon clears the old picture but leaves the label's size as it was.
    label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(side, side));
    // The platform's icon statics take the icon's size; the position stays.
    if (!icon.isNull()) {
        // A caller that sets the label's geometry afterwards overrides this size.
        label->resize(side, side);
    }
}

// A check box is not a QPushButton, so it falls through to CTLCOLOR_STATIC with labels and group
// boxes. A read-only edit still counts as CTLCOLOR_EDIT, because only the class is looked at.
UINT CControlFactory::CtlColorKind(const QWidget* control) {
    if (qobject_cast<const QLineEdit*>(control) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(control) != nullptr ||
        qobject_cast<const QComboBox*>(control) != nullptr) {
        return CTLCOLOR_EDIT;
    }
    if (qobject_cast<const QPushButton*>(control) != nullptr) {
        return CTLCOLOR_BTN;
    }
    return CTLCOLOR_STATIC;
}

}  // namespace vemora
