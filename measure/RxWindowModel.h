// SPDX-License-Identifier: MIT
#pragma once
// An in-memory receive window: the receive area's text and selection, the
// auto-clear box, the pause caption, the display texts by slot and a
// settable tick count. Lets the pipeline run without a windowing system
// (tests, benchmarks, fuzzing). Lines wrap at a fixed width in characters.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "measure/RxWindow.h"

namespace vemora {

class CRxWindowModel final : public IRxWindow {
public:
    // nWidthChars: characters per shown line; 0 or less means lines never wrap.
    explicit CRxWindowModel(int nWidthChars = 0);

    int GetRxAutoClearCheck() override { return m_nCheck; }
    int GetRxAreaLineCount() override;
    int GetRxAreaTextLength() override { return static_cast<int>(m_strArea.size()); }
    void SetRxAreaSel(int start, int end, BOOL bNoScroll) override;
    void ReplaceRxAreaSel(std::string_view text, BOOL bCanUndo) override;
    void UpdateRxArea(const std::string& strRxText) override;
    void SetRxPauseCaption(std::string_view caption) override;
    void SetDisplayText(EDisplaySlot slot, std::string_view text) override;
    DWORD GetTickCount() override { return m_dwTick; }

    void SetRxAutoClearCheck(int nCheck) { m_nCheck = nCheck; }
    void SetTickCount(DWORD dwTick) { m_dwTick = dwTick; }
    // Overrides the line count until the area's text is next replaced as a whole
    // (after which a real area would count again); nullopt ends it at once.
    void ForceLineCount(std::optional<int> nLines) { m_nForcedLines = nLines; }

    const std::string& RxAreaText() const { return m_strArea; }
    const std::string& RxPauseCaption() const { return m_strCaption; }
    // Empty for a slot never written.
    std::string_view DisplayText(EDisplaySlot slot) const;
    int DisplayWrites() const { return m_nDisplayWrites; }
    int RxAreaUpdates() const { return m_nAreaUpdates; }
    int LineCountQueries() const { return m_nLineQueries; }

private:
    int LinesOf(std::size_t nChars) const;
    void CountLines(std::size_t from);
    void Recount();

    int m_nWidth;
    std::string m_strArea;
    std::size_t m_nSelStart = 0;
    std::size_t m_nSelEnd = 0;
    // Wrapped lines of every line ended by '\n', and the characters after the last '\n'.
    int m_nClosedLines = 0;
    std::size_t m_nTailChars = 0;
    std::optional<int> m_nForcedLines;

    int m_nCheck = 0;
    std::string m_strCaption{"停止显示"};
    std::map<EDisplaySlot, std::string> m_displayTexts;
    DWORD m_dwTick = 0;

    int m_nDisplayWrites = 0;
    int m_nAreaUpdates = 0;
    int m_nLineQueries = 0;
};

}  // namespace vemora
