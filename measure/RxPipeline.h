#pragma once
// The main window's receive side: echoes each received byte as hexadecimal text,
// groups bytes in fives, keeps the receive area from overfilling, and decodes
// sensor frames into the temperature, pulse, alarm and test-time texts.
// The main window owns one and feeds it; it reaches the window only through IRxWindow.

#include <string>

#include "measure/RxWindow.h"
#include "platform/core/Types.h"

namespace vemora {

class CRxPipeline {
public:
    explicit CRxPipeline(IRxWindow& window) : m_window(window) {}

    // WM_PORT_RXCHAR: wParam the byte (0..255), lParam the port number.
    // Returns -1 when rejected (port out of range) or paused, else 0.
    LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);
    void OnButtonRxClear();
    void OnButtonRxPause();
    // Examines one 15-character group and shows a sensor frame's reading.
    void DecodeSensorFrame(const std::string& group);

    // Members the window shares (the start-test handler writes m_dwStartTick and
    // copies the receive area back into m_strRxText).
    std::string m_strRxText;
    BOOL m_bRxPaused = FALSE;
    DWORD m_dwStartTick = 0;
    DWORD m_dwElapsed = 0;

private:
    IRxWindow& m_window;
};

}  // namespace vemora
