// SPDX-License-Identifier: MIT
#pragma once
// What a link needs to open its target, behind an interface so that tests can
// drive every outcome without starting anything. Results are launch codes:
// greater than 32 on success, else one of the codes below.

#include <QString>
#include <QStringList>
#include <optional>

namespace vemora {

// Launch codes (the operator's messages are chosen by them).
inline constexpr int LAUNCH_OUT_OF_RESOURCES = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int ERROR_BAD_FORMAT = 11;
inline constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int LAUNCH_SUCCEEDED = 33;

class ILinkLauncher {
public:
    virtual ~ILinkLauncher() = default;

    // Opens the target with the desktop's handler for it.
    virtual int OpenWithDesktop(const QString& target) = 0;
    // The Exec line of the program the desktop registers for HTML, if any.
    virtual std::optional<QString> HtmlHandlerExec() = 0;
    // Starts a program with an argument vector, never through a shell.
    virtual int StartDetached(const QString& program, const QStringList& arguments) = 0;
};

}  // namespace vemora
