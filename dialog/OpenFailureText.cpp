// SPDX-License-Identifier: MIT
#include "dialog/OpenFailureText.h"

#include <grp.h>
#include <sys/stat.h>

#include "serial/SerialPort.h"

namespace vemora {

QString COpenFailureText::DeviceGroup(const QString& devicePath) {
    struct stat info {};
    if (::stat(devicePath.toLocal8Bit().constData(), &info) == 0) {
        if (const group* g = ::getgrgid(info.st_gid); g != nullptr && g->gr_name != nullptr) {
            return QString::fromLocal8Bit(g->gr_name);
        }
    }
    return QStringLiteral("dialout");
}

QString COpenFailureText::Describe(const CSerialPort& port, UINT portNo) {
    const QString path = QString::fromStdString(port.LastDevicePath());
    const QString reason = QString::fromStdString(port.LastOpenErrorText());
    const QString com = QStringLiteral("COM%1").arg(portNo);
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
            text +=
                QStringLiteral("\nJoin the group '%1' (sudo adduser $USER %1), then log in again.")
                    .arg(DeviceGroup(path));
            break;
        case OpenFailure::NotATerminal:
            text += QStringLiteral("\nThe file is not a serial device.");
            break;
        default:
            break;
    }
    return text;
}

}  // namespace vemora
