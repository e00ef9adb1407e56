// SPDX-License-Identifier: MIT
#pragma once
// THE ORACLE: the receive pipeline and sensor frame decoder as they were when readings
// were decoded from the receive area's text, kept unchanged (renamed, in their own
// namespace) so the differential test can hold the real ones to their behaviour.
// Not to be fixed or tidied: its quirks are the point.

#include <cstddef>
#include <string>
#include <string_view>

#include "measure/Reading.h"
#include "platform/core/Types.h"

namespace vemora::oracle {

// The window's control ids the old decoder wrote to (res/resource.h).
inline constexpr int IDC_STATIC_RESULT1 = 1065;
inline constexpr int IDC_STATIC_TESTTIME = 1066;
inline constexpr int IDC_STATIC_RESULT2 = 1067;
inline constexpr int IDC_STATIC_ALARM = 1068;

// The window operations the receive pipeline and the frame decoder use, and
// nothing more: a real window carries them out on its controls, an in-memory
// model (CRxWindowModel) carries them out for tests, benchmarks and fuzzing.

// The receive area's line limit: the auto-clear rules compare the line count with it.
inline constexpr int kRxLineLimit = 4000;

class IOracleRxWindow {
public:
    virtual ~IOracleRxWindow() = default;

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
    // GetDlgItem(id)->SetWindowText(text) on a display control (UTF-8).
    virtual void SetDisplayText(int id, std::string_view text) = 0;
    // GetTickCount(): milliseconds as a wrapping 32-bit count.
    virtual DWORD GetTickCount() = 0;
};

// Turns one 15-character group of byte text into the measurement display:
// the temperature or pulse line, the test minutes and the pulse alarm.
// Keeps its text buffers between frames so decoding does not allocate.

class COracleSensorFrameDecoder {
public:
    explicit COracleSensorFrameDecoder(IOracleRxWindow& window);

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

    IOracleRxWindow& m_window;
    std::string m_strResult;  // R
    std::string m_strPulse;   // P
    std::string m_strValue;   // the shown reading without its words, for the sink
    SReading::EAlarm m_alarm = SReading::EAlarm::None;
    IReadingSink* m_sink = nullptr;
};

// The main window's receive side: echoes each received byte as hexadecimal text,
// groups bytes in fives, keeps the receive area from overfilling, and hands each
// five-byte group to the sensor frame decoder.
// The main window owns one and feeds it; it reaches the window only through IOracleRxWindow.

class COracleRxPipeline {
public:
    explicit COracleRxPipeline(IOracleRxWindow& window);

    // WM_PORT_RXCHAR: wParam the byte (0..255), lParam the port number.
    // Returns -1 when rejected (port out of range, wParam not a byte) or paused, else 0.
    LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);
    void OnButtonRxClear();
    void OnButtonRxPause();
    // Examines one 15-character group and shows a sensor frame's reading.
    void DecodeSensorFrame(std::string_view group);
    // Told of each reading shown; null: nobody.
    void SetReadingSink(IReadingSink* sink) { m_decoder.SetReadingSink(sink); }

    // Members the window shares (the start-test handler writes m_dwStartTick and
    // copies the receive area back into m_strRxText).
    std::string m_strRxText;
    BOOL m_bRxPaused = FALSE;
    DWORD m_dwStartTick = 0;
    DWORD m_dwElapsed = 0;

    static constexpr int kLineLimit = kRxLineLimit;
    static constexpr std::size_t kGroupLength = COracleSensorFrameDecoder::kGroupLength;
    static constexpr std::string_view kOverflowNotice =
        "***The Length of the Text is too long, Emptied Automaticly!!!***\r\n";
    static constexpr std::string_view kCaptionRunning = "停止显示";
    static constexpr std::string_view kCaptionPaused = "继续显示";

private:
    IOracleRxWindow& m_window;
    COracleSensorFrameDecoder m_decoder;
};

}  // namespace vemora::oracle
