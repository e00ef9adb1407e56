// SPDX-License-Identifier: MIT
#pragma once
// Turns one 15-character group of byte text into the measurement display:
// the temperature or pulse line, the test minutes and the pulse alarm.
// Keeps its text buffers between frames so decoding does not allocate.

#include <cstddef>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "measure/RxWindow.h"
#include "platform/core/Types.h"

namespace vemora {

class CSensorFrameDecoder {
public:
    explicit CSensorFrameDecoder(IRxWindow& window);

    // Shows the group's reading when it is a sensor frame; returns whether it was.
    // dwStartTick 0 means no test has been started; dwElapsed is written otherwise.
    bool Decode(std::string_view group, DWORD dwStartTick, DWORD& dwElapsed);

    // Told of each reading shown, after the labels; null: nobody.
    void SetReadingSink(IReadingSink* sink) { m_sink = sink; }

    // The characters of one group of byte text, the unit Decode examines.
    static constexpr std::size_t kGroupLength = 15;
    static constexpr std::string_view kAlarmTooFast = "***心率过速***";
    static constexpr std::string_view kAlarmTooSlow = "***心率过缓***";

private:
    void ShowResult(bool bTemperature, std::string_view digits);
    void ShowTestTime(DWORD dwStartTick, DWORD& dwElapsed);
    void ShowPulseAlarm();
    void TellSink(bool bTemperature, unsigned raw, DWORD dwStartTick, DWORD dwElapsed);

    IRxWindow& m_window;
    std::string m_strResult;  // R
    std::string m_strPulse;   // P
    std::string m_strValue;   // the shown reading without its words, for the sink
    SReading::EAlarm m_alarm = SReading::EAlarm::None;
    IReadingSink* m_sink = nullptr;
};

}  // namespace vemora
