// SPDX-License-Identifier: MIT
#pragma once
// The window operations the receive pipeline and the frame decoder use, and
// nothing more: a real window carries them out on its controls, an in-memory
// model (CRxWindowModel) carries them out for tests, benchmarks and fuzzing.

#include <string>
#include <string_view>

#include "platform/core/Types.h"

namespace vemora {

// The receive area's line limit: the auto-clear rules compare the line count with it.
inline constexpr int kRxLineLimit = 4000;

// The labels the decoder writes. The window maps them to its own controls.
enum class EDisplaySlot {
    Temperature,  // the temperature line
    Pulse,        // the pulse line
    TestTime,     // the test's minutes
    Alarm,        // the pulse alarm line
};

class IRxWindow {
public:
    virtual ~IRxWindow() = default;

    // m_ctrlRxAutoClear.GetCheck(): nonzero counts as checked.
    virtual int GetRxAutoClearCheck() = 0;
    // m_ctrlRxArea.GetLineCount(): lines as shown, wrapped lines counted; 1 when empty.
    virtual int GetRxAreaLineCount() = 0;
    // m_ctrlRxArea.GetWindowTextLength(): characters in the receive area.
    virtual int GetRxAreaTextLength() = 0;
    // m_ctrlRxArea.SetSel(start, end, bNoScroll).
    virtual void SetRxAreaSel(int start, int end, BOOL bNoScroll) = 0;
    // m_ctrlRxArea.ReplaceSel(text, bCanUndo).
    virtual void ReplaceRxAreaSel(std::string_view text, BOOL bCanUndo) = 0;
    // UpdateData(FALSE): the receive text is copied into the receive area.
    virtual void UpdateRxArea(const std::string& strRxText) = 0;
    // m_ctrlRxPause.SetWindowText(caption).
    virtual void SetRxPauseCaption(std::string_view caption) = 0;
    // GetDlgItem(id)->SetWindowText(text) on the slot's display control (UTF-8).
    virtual void SetDisplayText(EDisplaySlot slot, std::string_view text) = 0;
    // GetTickCount(): milliseconds as a wrapping 32-bit count.
    virtual DWORD GetTickCount() = 0;
};

}  // namespace vemora
