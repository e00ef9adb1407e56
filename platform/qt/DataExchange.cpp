// SPDX-License-Identifier: MIT
#include "platform/qt/DataExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/qt/Dialog.h"

namespace vemora {

namespace {

// Tries each class in turn; QAbstractButton covers push buttons and check boxes alike. A null
// pointer or any other widget gives an empty string.
QString TextOf(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        return e->text();
    }
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) {
        return e->toPlainText();
    }
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        return c->currentText();
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    return {};
}

// The counterpart of TextOf with the same classes; any other widget is left unchanged.
void SetTextOf(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Changes the edit part only: the selected index stays, and a combo without an edit part
        // ignores the text.
        c->setEditText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    }
}

}  // namespace

QWidget* CDataExchange::Control(int id) const {
    QWidget* w = m_pDlgWnd->GetDlgItem(id);
    VEMORA_ASSERT(w != nullptr);
    return w;
}

void DDX_Text(CDataExchange* pDX, int id, QString& value) {
    QWidget* w = pDX->Control(id);
    if (pDX->m_bSaveAndValidate) {
        value = TextOf(w);
    } else if (TextOf(w) != value) {
        // Writing an equal text again would still move the cursor and drop the selection, so the
        // control is touched only when the texts differ.
        SetTextOf(w, value);
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    QString text = QString::fromStdString(value);
    DDX_Text(pDX, id, text);
    // Only a save writes the string back; in the other direction its bytes are never replaced by a
    // converted copy.
    if (pDX->m_bSaveAndValidate) {
        value = text.toStdString();
    }
}

}  // namespace vemora
