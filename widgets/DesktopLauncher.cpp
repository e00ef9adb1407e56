// SPDX-License-Identifier: MIT
#include "widgets/DesktopLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>

#include "widgets/ExecLine.h"

namespace vemora {

namespace {

// xdg-mime answers at once; a hung one must not hang the click.
constexpr int kQueryTimeoutMs = 5000;

QUrl TargetUrl(const QString& target) {
    const QUrl url(target);
    // No scheme (or a one-letter one, a drive-like path): a local file.
    return url.scheme().size() > 1 ? url : QUrl::fromLocalFile(target);
}

}  // namespace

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
    return QDesktopServices::openUrl(url) ? LAUNCH_SUCCEEDED : SE_ERR_NOASSOC;
}

std::optional<QString> CDesktopLauncher::HtmlHandlerExec() {
    QProcess query;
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
    process.setStandardInputFile(QProcess::nullDevice());
    errno = 0;
    if (process.startDetached()) {
        return LAUNCH_SUCCEEDED;
    }
    // It exists and may be run, so unless memory ran out it is no program we can start.
    const int error = errno;
    return CodeForErrno(error == ENOMEM || error == EAGAIN ? error : ENOEXEC);
}

}  // namespace vemora
