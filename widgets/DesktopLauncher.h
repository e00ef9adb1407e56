// SPDX-License-Identifier: MIT
#pragma once
// The launcher links use by default: the desktop's opener (xdg-open behind
// QDesktopServices), the HTML handler that xdg-mime names, and detached
// programs started with an argument vector.

#include "widgets/LinkLauncher.h"

namespace vemora {

class CDesktopLauncher : public ILinkLauncher {
public:
    int OpenWithDesktop(const QString& target) override;
    std::optional<QString> HtmlHandlerExec() override;
    int StartDetached(const QString& program, const QStringList& arguments) override;

    // The launch code for a failure reason given as an errno value.
    static int CodeForErrno(int error);
    // Why a local file cannot be opened or run (an errno value), or 0 when it can.
    static int LocalFileError(const QString& path, bool mustExecute);
};

}  // namespace vemora
