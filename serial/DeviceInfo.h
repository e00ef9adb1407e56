// SPDX-License-Identifier: MIT
#pragma once
// What can be told about a serial device besides its path: its stable name under
// /dev/serial/by-id and, for a USB adapter, the descriptor texts the kernel shows.

#include <string>

#include "serial/DeviceTree.h"

namespace vemora {

class CDeviceInfo {
public:
    static CDeviceInfo Of(const std::string& devicePath, const SDeviceTree& tree = {});

    // A link under <dev>/serial/by-id that leads to the device, or empty.
    const std::string& StableName() const { return m_stableName; }
    bool IsUsb() const { return !m_vid.empty(); }
    // "FTDI FT232R USB UART, serial A50285BI, 0403:6001"; empty for no USB device.
    std::string UsbText() const;

    std::string m_manufacturer;
    std::string m_product;
    std::string m_serial;
    std::string m_vid;  // four hexadecimal digits as the kernel shows them
    std::string m_pid;

private:
    std::string m_stableName;
};

}  // namespace vemora
