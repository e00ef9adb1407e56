// SPDX-License-Identifier: MIT
#include "app/PortList.h"

#include "platform/core/PortName.h"
#include "serial/DeviceInfo.h"
#include "serial/PortMap.h"

namespace vemora {

std::string CPortList::Text(const CPortMap& portMap) {
    std::string text;
    for (const auto& [portnr, path] : portMap.Ports()) {
        const CDeviceInfo info = CDeviceInfo::Of(path, portMap.Tree());
        text += PortName(portnr) + "  " + path;
        if (!info.StableName().empty()) {
            text += "  " + info.StableName();
        }
        if (info.IsUsb()) {
            text += "  " + info.UsbText();
        }
        text += "\n";
    }
    if (text.empty()) {
        text = "No serial device present; name one with --port COMn=PATH.\n";
    }
    return text;
}

}  // namespace vemora
