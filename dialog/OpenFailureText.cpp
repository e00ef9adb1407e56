// SPDX-License-Identifier: MIT
#include "dialog/OpenFailureText.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "platform/core/PortName.h"
#include "serial/SerialPort.h"

namespace vemora {

// Turns a failed port open into text for the operator. Describe reads the device path, the
// system's reason and the failure kind from the port and builds the first line. For a refused
// permission it adds PermissionHint, which looks at the device file's mode and names either its
// group, through DeviceGroup, or its owner.
QString COpenFailureText::DeviceGroup(const QString& devicePath) {
    struct stat info {};
    if (::stat(devicePath.toLocal8Bit().constData(), &info) == 0) {
        if (const group* g = ::getgrgid(info.st_gid); g != nullptr && g->gr_name != nullptr) {
            return QString::fromLocal8Bit(g->gr_name);
        }
    }
    return QStringLiteral("dialout");
}

QString COpenFailureText::PermissionHint(const QString& devicePath) {
    struct stat info {};
    if (::stat(devicePath.toLocal8Bit().constData(), &info) != 0) {
        return QStringLiteral("Ask the administrator for access to the device.");
    }
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    // Both bits must be set: mode 0660 leaves 0060 and passes, while 0640 leaves 0040 and falls
    // through to the owner's text.
    if ((info.st_mode & kGroupReadWrite) == kGroupReadWrite) {
        // One arg() call fills both %1 places.
        return QStringLiteral("Join the group '%1' (sudo adduser $USER %1), then log in again.")
            .arg(DeviceGroup(devicePath));
    }
    // No group may use it: joining one would not help.
    const passwd* owner = ::getpwuid(info.st_uid);
    // A user id without an account entry is shown as its number.
    const QString ownerName = owner != nullptr && owner->pw_name != nullptr
                                  ? QString::fromLocal8Bit(owner->pw_name)
                                  : QString::number(info.st_uid);
    return QStringLiteral(
               "Only its owner '%1' may read and write the device; a udev rule or the "
               "administrator must grant access.")
        .arg(ownerName);
}

QString COpenFailureText::Describe(const CSerialPort& port, UINT portNo) {
    const QString path = QString::fromStdString(port.LastDevicePath());
    const QString reason = QString::fromStdString(port.LastOpenErrorText());
    const QString com = QString::fromStdString(PortName(portNo));
    if (path.isEmpty()) {
        return QStringLiteral(
                   "%1: no serial device is present for this port number "
                   "(see vemora --help, --port COMn=PATH).")
            .arg(com);
    }
    QString text =
        QStringLiteral("%1 = %2: %3").arg(com, path, reason.isEmpty() ? "failed" : reason);
    switch (port.LastOpenFailure()) {
        case OpenFailure::Busy:
            text += QStringLiteral("\nAnother program is using the device.");
            break;
        case OpenFailure::PermissionDenied:
            text += QStringLiteral("\n") + PermissionHint(path);
            break;
        default:
            break;
    }
    return text;
}

}  // namespace vemora
