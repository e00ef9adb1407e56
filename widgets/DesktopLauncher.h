// SPDX-License-Identifier: MIT
#pragma once
// The launcher links use by default: the desktop's opener (xdg-open, run with an
// argument vector and its exit status read), the HTML handler that xdg-mime
// names, and detached programs started with an argument vector.

#include "widgets/LinkLauncher.h"

namespace vemora {

class CDesktopLauncher : public ILinkLauncher {
public:
    // How long an open waits for the opener's answer. Some openers wait for the handler
    // they started (xdg-open does without a desktop environment), so one still running
    // then has started its handler: the open counts as done and the opener is left to end.
    static constexpr int kOpenerWaitMs = 10000;

    explicit CDesktopLauncher(int openerWaitMs = kOpenerWaitMs);

    // Runs xdg-open on the target and waits for its exit status (the event loop goes on
    // meanwhile, so the window keeps serving its port).
    int OpenWithDesktop(const QString& target) override;
    std::optional<QString> HtmlHandlerExec() override;
    int StartDetached(const QString& program, const QStringList& arguments) override;

    // The launch code for a failure reason given as an errno value.
    static int CodeForErrno(int error);
    // Why a local file cannot be opened or run (an errno value), or 0 when it can.
    static int LocalFileError(const QString& path, bool mustExecute);
    // The launch code for an xdg-open exit status.
    static int CodeForOpenerExit(int exitCode);

private:
    int m_openerWaitMs;
};

}  // namespace vemora
