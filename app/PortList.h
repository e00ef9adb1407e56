// SPDX-License-Identifier: MIT
#pragma once
// vemora --list: the COMn map as the program would use it, one port a line.

#include <string>

namespace vemora {

class CPortMap;

class CPortList {
public:
    // "COM1  /dev/ttyUSB0  /dev/serial/by-id/...  FTDI FT232R USB UART, serial ..., 0403:6001"
    static std::string Text(const CPortMap& portMap);
};

}  // namespace vemora
