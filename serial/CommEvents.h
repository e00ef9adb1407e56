// SPDX-License-Identifier: MIT
#pragma once
// Line events an owner can enable with OpenPort's event mask (the values the
// owner has always passed: 3 is EV_RXCHAR | EV_RXFLAG).

#include "platform/core/Types.h"

namespace vemora {

inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;
inline constexpr DWORD EV_PERR = 0x0200;
inline constexpr DWORD EV_RX80FULL = 0x0400;
inline constexpr DWORD EV_EVENT1 = 0x0800;
inline constexpr DWORD EV_EVENT2 = 0x1000;
// Every bit a mask may hold; any other bit makes the mask invalid.
inline constexpr DWORD EV_ALL = 0x1FFF;

}  // namespace vemora
