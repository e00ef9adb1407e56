// SPDX-License-Identifier: MIT
#pragma once
// What the port engine needs of its owner window: synchronous delivery of port
// notifications and of the engine's error reports to the owner's thread, and a
// way for the owner's thread to wait for the monitor thread without deadlock.

#include <functional>
#include <span>
#include <string>

#include "platform/core/Types.h"

namespace vemora {

// Port notifications (lParam is the port number).
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_PORT_BREAK = WM_USER + 1;
inline constexpr UINT WM_PORT_CTS = WM_USER + 2;
inline constexpr UINT WM_PORT_DSR = WM_USER + 3;
inline constexpr UINT WM_PORT_ERR = WM_USER + 4;
inline constexpr UINT WM_PORT_RING = WM_USER + 5;
inline constexpr UINT WM_PORT_RLSD = WM_USER + 6;
inline constexpr UINT WM_PORT_RXCHAR = WM_USER + 7;
inline constexpr UINT WM_PORT_RXFLAG = WM_USER + 8;
inline constexpr UINT WM_PORT_TXEMPTY = WM_USER + 9;
// Sent once when the device went away (hang-up, I/O error) and the engine closed the port on its
// own.
inline constexpr UINT WM_PORT_LOST = WM_USER + 10;

struct PortMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class IPortOwner {
public:
    virtual ~IPortOwner() = default;

    // Monitor thread. Hands the messages to the owner's thread, where they are
    // handled one at a time and in order; returns once every one has been
    // handled. When the owner window is gone the messages are lost and the call
    // returns at once.
    virtual void SendMessages(std::span<const PortMessage> messages) = 0;

    // Monitor thread. Shows the engine's error report (caption "Application
    // Error", error icon, one OK button) on the owner's thread; returns when it
    // has been dismissed, or at once when the owner window is gone.
    virtual void ReportError(const std::string& text) = 0;

    // Owner's thread. Blocks until done() holds, handling the calls above
    // meanwhile, so a monitor thread inside one of them can still reach its end.
    // done() is checked on entry and after every WakeWaiter().
    virtual void WaitServing(const std::function<bool()>& done) = 0;

    // Any thread: what done() looks at may have changed.
    virtual void WakeWaiter() = 0;
};

}  // namespace vemora
