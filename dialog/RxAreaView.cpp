// SPDX-License-Identifier: MIT
#include "dialog/RxAreaView.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

#include "platform/core/TickCount.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/Stacking.h"
#include "res/resource.h"

namespace vemora {

namespace {

// About one frame of a 60 Hz screen.
constexpr int kFlushIntervalMs = 16;
// Below this many characters the area cannot show kLineLimit lines whatever its
// width (each shown line holds at least one character), so the cheap count will do.
constexpr std::size_t kExactCountFrom = CRxAreaView::kLineLimit - 100;

QString ToShown(const std::string& text) {
    QString shown = QString::fromUtf8(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// What the measurement code (no toolkit) and the window write on the labels and the
// pause button, translated piece by piece where they are shown.
constexpr const char* kShownPieces[] = {
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "体温："),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "当前脉率："),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", " 次/分钟"),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "***心率过速***"),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "***心率过缓***"),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "***无数据***"),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "停止显示"),
    QT_TRANSLATE_NOOP("vemora::CRxAreaView", "继续显示"),
};

bool IsResultLine(int id) {
    return id == IDC_STATIC_RESULT1 || id == IDC_STATIC_RESULT2;
}

// Clears a cached character width when the watched widget's font or style changes.
class CFontChangeWatch final : public QObject {
public:
    explicit CFontChangeWatch(int& width) : m_width(width) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::Polish:
            case QEvent::Show:
                m_width = 0;
                break;
            default:
                break;
        }
        return false;
    }

private:
    int& m_width;
};

}  // namespace

CRxAreaView::CRxAreaView(CDialog& dialog) : m_dialog(dialog) {
    for (const char* piece : kShownPieces) {
        const QString source = QString::fromUtf8(piece);
        if (QString shown = QCoreApplication::translate("vemora::CRxAreaView", piece);
            shown != source) {
            m_shownPieces.emplace_back(source, std::move(shown));
        }
    }
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    m_flushTimer.callOnTimeout([this] { Flush(); });
    // The receive area's and the labels' texts join any paint that comes first.
    m_pacer.SetBeforePaint([this] {
        if (HasPending()) {
            Flush();
        }
    });
}

CRxAreaView::~CRxAreaView() = default;

void CRxAreaView::Bind(QPlainTextEdit* area, QCheckBox* autoClear, QPushButton* pause) {
    m_area = area;
    m_charWidth = 0;
    m_fontWatch = std::make_unique<CFontChangeWatch>(m_charWidth);
    if (m_area != nullptr) {
        m_area->installEventFilter(m_fontWatch.get());
        m_area->viewport()->installEventFilter(m_fontWatch.get());
    }
    m_autoClear = autoClear;
    m_pause = pause;
    m_pacer.Pace(&m_dialog);
}

int CRxAreaView::GetRxAutoClearCheck() {
    return m_autoClear != nullptr && m_autoClear->checkState() != Qt::Unchecked ? 1 : 0;
}

int CRxAreaView::GetRxAreaLineCount() {
    if (m_text.size() < kExactCountFrom) {
        return ModelLineCount();
    }
    Flush();
    return WidgetLineCount();
}

int CRxAreaView::WidthChars() const {
    if (m_area == nullptr) {
        return 1;
    }
    if (m_charWidth == 0) {
        m_charWidth = std::max(1, m_area->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    }
    return std::max(1, m_area->viewport()->width() / m_charWidth);
}

int CRxAreaView::ModelLineCount() const {
    // Lines wrap at the area's width in characters (at least one per line).
    const int widthChars = WidthChars();
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = m_text.find('\n', start);
        std::size_t length = (end == std::string::npos ? m_text.size() : end) - start;
        if (length > 0 && m_text[start + length - 1] == '\r') {
            --length;
        }
        lines += std::max<int>(1, static_cast<int>((length + widthChars - 1) / widthChars));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

int CRxAreaView::WidgetLineCount() {
    if (m_area == nullptr) {
        return ModelLineCount();
    }
    QTextDocument* document = m_area->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);  // lays the block out if it is not yet
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    return std::max(1, lines);
}

void CRxAreaView::SetRxAreaSel(int start, int end, BOOL /*bNoScroll*/) {
    const auto clamp = [this](int n) {
        return n < 0 ? m_text.size()
                     : std::min<std::size_t>(static_cast<std::size_t>(n), m_text.size());
    };
    m_selStart = clamp(start);
    m_selEnd = clamp(end);
    if (m_selEnd < m_selStart) {
        std::swap(m_selStart, m_selEnd);
    }
}

void CRxAreaView::ReplaceRxAreaSel(std::string_view text, BOOL /*bCanUndo*/) {
    m_text.replace(m_selStart, m_selEnd - m_selStart, text);
    m_selStart += text.size();
    m_selEnd = m_selStart;
    m_bAreaDirty = true;
    Schedule();
}

void CRxAreaView::UpdateRxArea(const std::string& strRxText) {
    if (strRxText == m_text) {
        return;
    }
    m_text = strRxText;
    m_selStart = m_selEnd = 0;
    m_bAreaDirty = true;
    Schedule();
}

void CRxAreaView::SetRxPauseCaption(std::string_view caption) {
    if (m_pause != nullptr) {
        m_pause->setText(
            Shown(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()))));
    }
}

int CRxAreaView::ControlOf(EDisplaySlot slot) {
    switch (slot) {
        case EDisplaySlot::Temperature:
            return IDC_STATIC_RESULT1;
        case EDisplaySlot::Pulse:
            return IDC_STATIC_RESULT2;
        case EDisplaySlot::TestTime:
            return IDC_STATIC_TESTTIME;
        case EDisplaySlot::Alarm:
            return IDC_STATIC_ALARM;
    }
    return IDC_STATIC_ALARM;  // not reached: every slot is listed
}

void CRxAreaView::SetDisplayText(EDisplaySlot slot, std::string_view text) {
    SetDisplayText(ControlOf(slot), text);
}

void CRxAreaView::SetDisplayText(int id, std::string_view text) {
    // A control written again moves to the end: what was written last is flushed last.
    // Its string is reused, so a reading costs no allocation.
    const auto found = std::find_if(m_pendingTexts.begin(), m_pendingTexts.end(),
                                    [id](const auto& pending) { return pending.first == id; });
    if (found == m_pendingTexts.end()) {
        m_pendingTexts.emplace_back(id, text);
    } else {
        std::rotate(found, found + 1, m_pendingTexts.end());
        m_pendingTexts.back().second.assign(text);
    }
    Schedule();
}

void CRxAreaView::HandedOver() {
    if (m_pendingTexts.empty()) {
        return;
    }
    if (m_bPaintAsked) {
        return;
    }
    // One label's update is enough: the paint sets every pending text, and a label set
    // just before the paint joins it.
    if (QWidget* label = m_dialog.GetDlgItem(m_pendingTexts.front().first); label != nullptr) {
        m_bPaintAsked = true;
        label->update();
    }
}

QString CRxAreaView::Shown(QString text) const {
    for (const auto& [source, shown] : m_shownPieces) {
        text.replace(source, shown);
    }
    return text;
}

DWORD CRxAreaView::GetTickCount() {
    return vemora::GetTickCount();
}

void CRxAreaView::Schedule() {
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void CRxAreaView::Flush() {
    m_flushTimer.stop();
    FlushDisplayTexts();
    if (m_bAreaDirty && m_area != nullptr) {
        const QString shown = ToShown(m_text);
        if (m_area->toPlainText() != shown) {
            m_area->setPlainText(shown);
            m_area->moveCursor(QTextCursor::End);
            m_area->ensureCursorVisible();
        }
    }
    m_bAreaDirty = false;
}

void CRxAreaView::FlushDisplayTexts() {
    bool bColorsChanged = false;
    std::vector<QWidget*> resultLines;  // in the order they were written
    m_bPaintAsked = false;
    for (const auto& [id, written] : m_pendingTexts) {
        if (auto* label = qobject_cast<QLabel*>(m_dialog.GetDlgItem(id)); label != nullptr) {
            QString text =
                QString::fromUtf8(written.data(), static_cast<qsizetype>(written.size()));
            if (!m_shownPieces.empty()) {
                text = Shown(std::move(text));
            }
            if (label->text() != text) {
                // A result line that empties or fills changes its background (OnCtlColor).
                bColorsChanged = bColorsChanged ||
                                 (IsResultLine(id) && label->text().isEmpty() != text.isEmpty());
                label->setText(text);
            }
            if (IsResultLine(id)) {
                resultLines.push_back(label);
            }
        }
    }
    m_pendingTexts.clear();
    // The two result lines share one band: the one written last is drawn on top, so
    // the newest reading is always whole.
    RaiseInTurn(resultLines);
    if (bColorsChanged) {
        m_dialog.RefreshControlColors();
    }
}

}  // namespace vemora
