// SPDX-License-Identifier: MIT
#pragma once
// The main window's receive side: echoes each received byte as hexadecimal text,
// groups bytes in fives, keeps the receive area from overfilling, and hands each
// five-byte group's bytes to the sensor frame decoder.
// The main window owns one and feeds it; it reaches the window only through IRxWindow.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "measure/RxWindow.h"
#include "measure/SensorFrameDecoder.h"
#include "platform/core/Types.h"

namespace vemora {

class CRxPipeline {
public:
    explicit CRxPipeline(IRxWindow& window);

    // WM_PORT_RXCHAR: wParam the byte (0..255), lParam the port number.
    // Returns -1 when rejected (port out of range, wParam not a byte) or paused, else 0.
    LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);
    void OnButtonRxClear();
    void OnButtonRxPause();
    // Examines one 15-character group and shows a sensor frame's reading.
    void DecodeSensorFrame(std::string_view group);
    // Told of each reading shown; null: nobody.
    void SetReadingSink(IReadingSink* sink) { m_decoder.SetReadingSink(sink); }
    // The clock readings are stamped with (tests count its looks).
    void SetReadingClock(CReadingClock::FNow now) { m_decoder.SetClock(std::move(now)); }

    // Members the window shares (the start-test handler writes m_dwStartTick and
    // copies the receive area back into m_strRxText).
    std::string m_strRxText;
    BOOL m_bRxPaused = FALSE;
    DWORD m_dwStartTick = 0;
    DWORD m_dwElapsed = 0;

    static constexpr int kLineLimit = kRxLineLimit;
    static constexpr std::size_t kGroupLength = CSensorFrameDecoder::kGroupLength;
    static constexpr std::string_view kOverflowNotice =
        "***The Length of the Text is too long, Emptied Automaticly!!!***\r\n";
    static constexpr std::string_view kCaptionRunning = "停止显示";
    static constexpr std::string_view kCaptionPaused = "继续显示";

private:
    void DecodeGroup();

    IRxWindow& m_window;
    CSensorFrameDecoder m_decoder;
    std::uint64_t m_lastBytes = 0;  // the last bytes appended, the newest lowest
};

}  // namespace vemora
