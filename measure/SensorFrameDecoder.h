// SPDX-License-Identifier: MIT
#pragma once
// Turns one 15-character group of byte text into the measurement display:
// the temperature or pulse line, the test minutes and the pulse alarm.
// Keeps its text buffers between frames so decoding does not allocate.

#include <cstddef>
#include <string>
#include <string_view>

#include "measure/RxWindow.h"
#include "platform/core/Types.h"

namespace vemora {

class CSensorFrameDecoder {
public:
    explicit CSensorFrameDecoder(IRxWindow& window);

    // Shows the group's reading when it is a sensor frame; returns whether it was.
    // dwStartTick 0 means no test has been started; dwElapsed is written otherwise.
    bool Decode(std::string_view group, DWORD dwStartTick, DWORD& dwElapsed);

    // The characters of one group of byte text, the unit Decode examines.
    static constexpr std::size_t kGroupLength = 15;
    static constexpr std::string_view kAlarmTooFast = "***心率过速***";
    static constexpr std::string_view kAlarmTooSlow = "***心率过缓***";

private:
    void ShowResult(bool bTemperature, std::string_view digits);
    void ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed);
    void ShowPulseAlarm();

    IRxWindow& m_window;
    std::string m_strResult;  // R
    std::string m_strPulse;   // P
};

}  // namespace vemora
