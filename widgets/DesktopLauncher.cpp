// SPDX-License-Identifier: MIT
#include "widgets/DesktopLauncher.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <memory>

#include "platform/qt/EventLoopWait.h"
#include "widgets/ExecLine.h"

namespace vemora {

namespace {

// xdg-mime answers at once; a hung one must not hang the click.
constexpr int kQueryTimeoutMs = 5000;
// Descriptors marked one by one where the kernel cannot mark them all at once.
constexpr int kFallbackFdLimit = 4096;

QUrl TargetUrl(const QString& target) {
    const QUrl url(target);
    // No scheme (or a one-letter one, a drive-like path): a local file.
    return url.scheme().size() > 1 ? url : QUrl::fromLocalFile(target);
}

// Every descriptor above standard error closes at exec: no record, port or record lock
// of ours reaches a program we start. Async-signal-safe, so a child may call it too.
void MarkDescriptorsCloseOnExec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < kFallbackFdLimit; ++fd) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
}

// Runs in the child between fork and exec: it starts with no signal blocked.
void CleanChild() {
    MarkDescriptorsCloseOnExec();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What every program we start gets: nothing to read, its output nowhere (with --record -
// our standard output is the record), none of our descriptors.
void PrepareChild(QProcess& process, bool outputToNull) {
    process.setStandardInputFile(QProcess::nullDevice());
    if (outputToNull) {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    process.setChildProcessModifier(CleanChild);
}

}  // namespace

CDesktopLauncher::CDesktopLauncher(int openerWaitMs) : m_openerWaitMs(openerWaitMs) {}

int CDesktopLauncher::CodeForOpenerExit(int exitCode) {
    // xdg-open's documented statuses.
    switch (exitCode) {
        case 0:
            return LAUNCH_SUCCEEDED;
        case 2:  // the file does not exist
            return ERROR_FILE_NOT_FOUND;
        case 3:  // no handler, or no tool to find one
            return SE_ERR_NOASSOC;
        case 5:  // the file cannot be read
            return SE_ERR_ACCESSDENIED;
        default:  // 4: the handler failed; 1: refused arguments; anything else
            return SE_ERR_ASSOCINCOMPLETE;
    }
}

int CDesktopLauncher::CodeForErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return SE_ERR_ACCESSDENIED;
        case ENOMEM:
            return SE_ERR_OOM;
        case EAGAIN:
        case EMFILE:
        case ENFILE:
            return LAUNCH_OUT_OF_RESOURCES;
        case ENOEXEC:
        case ELIBBAD:
        case ETXTBSY:
            return ERROR_BAD_FORMAT;
        default:
            return SE_ERR_NOASSOC;
    }
}

int CDesktopLauncher::LocalFileError(const QString& path, bool mustExecute) {
    const QFileInfo file(path);
    if (!file.exists()) {
        return QFileInfo(file.absolutePath()).isDir() ? ENOENT : ENOTDIR;
    }
    if (mustExecute) {
        if (file.isDir()) {
            return EISDIR;
        }
        return file.isExecutable() ? 0 : EACCES;
    }
    return file.isReadable() ? 0 : EACCES;
}

int CDesktopLauncher::OpenWithDesktop(const QString& target) {
    const QUrl url = TargetUrl(target);
    if (url.isLocalFile()) {
        if (const int error = LocalFileError(url.toLocalFile(), false); error != 0) {
            return CodeForErrno(error);
        }
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        return SE_ERR_NOASSOC;  // no way to find a handler at all
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(opener);
    process->setArguments(
        {url.isLocalFile() ? url.toLocalFile() : QString::fromLatin1(url.toEncoded())});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    PrepareChild(*process, true);
    process->start();
    if (!process->waitForStarted(m_openerWaitMs)) {
        return SE_ERR_NOASSOC;
    }
    if (!ProcessEventsUntil([&] { return process->state() == QProcess::NotRunning; },
                            m_openerWaitMs)) {
        // It waits for the handler it started (a browser window, say): opened. It is left
        // to end by itself, the application owning the process until then.
        QProcess* running = process.release();
        running->setParent(QCoreApplication::instance());
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return LAUNCH_SUCCEEDED;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        return SE_ERR_ASSOCINCOMPLETE;
    }
    return CodeForOpenerExit(process->exitCode());
}

std::optional<QString> CDesktopLauncher::HtmlHandlerExec() {
    QProcess query;
    PrepareChild(query, false);  // its answer is read
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(kQueryTimeoutMs) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return std::nullopt;
    }
    const QString desktopId =
        QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    const auto entry = CExecLine::FindEntry(
        desktopId, QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    return entry ? CExecLine::ReadExec(*entry) : std::nullopt;
}

int CDesktopLauncher::StartDetached(const QString& program, const QStringList& arguments) {
    QString path = program;
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            return CodeForErrno(ENOENT);
        }
    }
    if (const int error = LocalFileError(path, true); error != 0) {
        return CodeForErrno(error);
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    PrepareChild(process, true);
    // startDetached runs no child modifier: what the child must not inherit is settled
    // here (our descriptors need close-on-exec anyway; the mask is this thread's only).
    MarkDescriptorsCloseOnExec();
    sigset_t none;
    sigset_t saved;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &saved);
    errno = 0;
    const bool started = process.startDetached();
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = startError;
    if (started) {
        return LAUNCH_SUCCEEDED;
    }
    // It exists and may be run, so unless memory ran out it is no program we can start.
    const int error = errno;
    return CodeForErrno(error == ENOMEM || error == EAGAIN ? error : ENOEXEC);
}

}  // namespace vemora
