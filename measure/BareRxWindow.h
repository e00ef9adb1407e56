// SPDX-License-Identifier: MIT
#pragma once
// The receive window of a monitor without a screen (the headless monitor, tests): the pipeline
// groups and decodes bytes as in the window, but no text is kept (the area stays empty, so nothing
// grows) and the tick count is the system's.

#include "measure/RxWindow.h"

namespace vemora {

class CBareRxWindow final : public IRxWindow {
public:
    int GetRxAutoClearCheck() override { return 0; }
    int GetRxAreaLineCount() override { return 0; }
    int GetRxAreaTextLength() override { return 0; }
    void SetRxAreaSel(int, int, BOOL) override {}
    void ReplaceRxAreaSel(std::string_view, BOOL) override {}
    void UpdateRxArea(const std::string&) override {}
    void SetRxPauseCaption(std::string_view) override {}
    void SetDisplayText(EDisplaySlot, std::string_view) override {}
    DWORD GetTickCount() override;
};

}  // namespace vemora
