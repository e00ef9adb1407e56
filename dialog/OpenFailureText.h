// SPDX-License-Identifier: MIT
#pragma once
// The system's reason why a port could not be opened, in words an operator can
// act on (which device, what the system said, which group to join).

#include <QString>

#include "platform/core/Types.h"

namespace vemora {

class CSerialPort;

class COpenFailureText {
public:
    // The lines that go beneath the fixed message after a failed OpenPort.
    static QString Describe(const CSerialPort& port, UINT portNo);
    // The group that owns a device file ("dialout" when it cannot be found out).
    static QString DeviceGroup(const QString& devicePath);
    // What to do about a device the user may not open: join its group when that
    // group may read and write it, else ask for access (a udev rule, the administrator).
    static QString PermissionHint(const QString& devicePath);
};

}  // namespace vemora
