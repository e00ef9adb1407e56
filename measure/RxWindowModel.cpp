// SPDX-License-Identifier: MIT
#include "measure/RxWindowModel.h"

#include <algorithm>

namespace vemora {

// Keeps the text and selection in memory and maintains the line count as the text changes, so a
// count query need not scan the text. CountLines adds the wrapped lines of each line ended by '\n'
// to m_nClosedLines and leaves the unfinished rest in m_nTailChars; the query adds that rest. An
// append at the end counts just the new characters, while other edits go through Recount.
CRxWindowModel::CRxWindowModel(int nWidthChars) : m_nWidth(nWidthChars) {
    m_strArea.reserve(256);
}

int CRxWindowModel::LinesOf(std::size_t nChars) const {
    if (m_nWidth <= 0 || nChars == 0) {
        return 1;
    }
    const auto width = static_cast<std::size_t>(m_nWidth);
    // Rounds up: at width 80, 80 characters give 1 line and 81 give (81 + 79) / 80 = 2.
    return static_cast<int>((nChars + width - 1) / width);
}

// Counts the characters from 'from' on, appended after what is already counted.
void CRxWindowModel::CountLines(std::size_t from) {
    for (std::size_t i = from; i < m_strArea.size(); ++i) {
        if (m_strArea[i] != '\n') {
            ++m_nTailChars;
            continue;
        }
        std::size_t chars = m_nTailChars;
        // Looks back in the whole text, so a '\r' from an earlier append is still found.
        if (chars > 0 && m_strArea[i - 1] == '\r') {
            --chars;  // "\r\n" ends a line; the '\r' takes no room
        }
        m_nClosedLines += LinesOf(chars);
        m_nTailChars = 0;
    }
}

void CRxWindowModel::Recount() {
    m_nClosedLines = 0;
    m_nTailChars = 0;
    CountLines(0);
}

int CRxWindowModel::GetRxAreaLineCount() {
    ++m_nLineQueries;
    // The unfinished tail counts as at least one line, so an empty area gives 1.
    return m_nForcedLines ? *m_nForcedLines : m_nClosedLines + LinesOf(m_nTailChars);
}

void CRxWindowModel::SetRxAreaSel(int start, int end, BOOL) {
    // Out-of-range positions mean the end of the text, as in an edit control.
    const auto clamp = [this](int pos) {
        return pos < 0 ? m_strArea.size()
                       : std::min(static_cast<std::size_t>(pos), m_strArea.size());
    };
    m_nSelStart = clamp(start);
    m_nSelEnd = clamp(end);
    // In order, so the length taken in ReplaceRxAreaSel cannot wrap below zero.
    if (m_nSelStart > m_nSelEnd) {
        std::swap(m_nSelStart, m_nSelEnd);
    }
}

void CRxWindowModel::ReplaceRxAreaSel(std::string_view text, BOOL) {
    const std::size_t size = m_strArea.size();
    if (m_nSelStart == size && m_nSelEnd == size) {
        // The usual append at the end: count only the new characters.
        m_strArea.append(text);
        CountLines(size);
    } else {
        m_strArea.replace(m_nSelStart, m_nSelEnd - m_nSelStart, text);
        Recount();
    }
    m_nSelStart += text.size();
    m_nSelEnd = m_nSelStart;
}

void CRxWindowModel::UpdateRxArea(const std::string& strRxText) {
    ++m_nAreaUpdates;
    m_strArea = strRxText;
    // The caret is now at the front: appending needs SetRxAreaSel first.
    m_nSelStart = m_nSelEnd = 0;
    m_nForcedLines.reset();
    Recount();
}

void CRxWindowModel::SetRxPauseCaption(std::string_view caption) {
    m_strCaption = caption;
}

void CRxWindowModel::SetDisplayText(EDisplaySlot slot, std::string_view text) {
    ++m_nDisplayWrites;
    m_displayTexts[slot] = text;
}

std::string_view CRxWindowModel::DisplayText(EDisplaySlot slot) const {
    const auto it = m_displayTexts.find(slot);
    return it == m_displayTexts.end() ? std::string_view{} : std::string_view{it->second};
}

}  // namespace vemora
