// SPDX-License-Identifier: MIT
#include "widgets/ExecLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace vemora {

namespace {

// Turns a desktop entry's Exec value into an argument vector. FindEntry locates the entry's file,
// ReadExec takes the value from it and undoes the key-file escapes, and FallbackCommand cuts that
// value at a target placeholder, lets Split break up the rest and appends the target. The two
// layers of escaping come off in that order, key file first and quoting second. No state is kept
// between calls, and failure comes back as an empty optional or an empty list.
bool IsTargetCode(QChar c) {
    return c == u'u' || c == u'U' || c == u'f' || c == u'F';
}

// Matches a token that is the code and nothing else: %i matches, --x=%i does not and so stays in
// Split's result.
bool IsFieldCode(const QString& token) {
    static const QString codes = QStringLiteral("fFuUdDnNickvm");
    return token.size() == 2 && token[0] == u'%' && codes.contains(token[1]);
}

// The key-file escapes of a value: \s \n \t \r \\.
QString Unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's') {
            out += u' ';
        } else if (next == u'n') {
            out += u'\n';
        } else if (next == u't') {
            out += u'\t';
        } else if (next == u'r') {
            out += u'\r';
        } else if (next == u'\\') {
            out += u'\\';
        } else {
            // An unknown escape keeps its backslash, so \" reaches Split intact and is read there
            // as a literal quote.
            out += u'\\';
            out += next;
        }
    }
    return out;
}

}  // namespace

QStringList CExecLine::FallbackCommand(const QString& exec, const QString& target) {
    qsizetype firstQuoted = -1;
    qsizetype firstBare = -1;
    for (qsizetype i = 0; i + 1 < exec.size(); ++i) {
        if (exec[i] != u'%') {
            continue;
        }
        if (exec[i + 1] == u'%') {
            ++i;  // an escaped percent sign, not a placeholder
            continue;
        }
        if (!IsTargetCode(exec[i + 1])) {
            continue;
        }
        // A quoted placeholder is recorded here too, which is harmless because the quoted position
        // wins below.
        if (firstBare < 0) {
            firstBare = i;
        }
        if (firstQuoted < 0 && i > 0 && exec[i - 1] == u'"' && i + 2 < exec.size() &&
            exec[i + 2] == u'"') {
            firstQuoted = i - 1;
        }
    }
    // Cutting at the quote keeps Split from seeing an unclosed one: in app "%u" the quote is at 4
    // and the percent sign at 5, so "app " is split. All text after the cut is dropped.
    const qsizetype cut = firstQuoted >= 0 ? firstQuoted : firstBare;
    QStringList argv = Split(cut >= 0 ? exec.left(cut) : exec);
    // Without a program the target would become the first argument and be run itself.
    if (argv.isEmpty()) {
        return {};
    }
    argv << target;
    return argv;
}

QStringList CExecLine::Split(const QString& exec) {
    QStringList args;
    QString token;
    // Kept apart from the token's text so that "" still yields an empty argument.
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                token += exec[++i];
            } else {
                token += c;
            }
        } else if (c.isSpace()) {
            if (inToken) {
                args << token;
                token.clear();
                inToken = false;
            }
        } else if (c == u'"') {
            quoted = true;
            inToken = true;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            token += exec[++i];
            inToken = true;
        } else {
            token += c;
            inToken = true;
        }
    }
    if (inToken) {
        args << token;
    }
    QStringList out;
    for (QString& arg : args) {
        // Tested before %% is reduced, so %%u ends up as a literal %u instead of being dropped.
        if (IsFieldCode(arg)) {
            continue;
        }
        out << arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return out;
}

std::optional<QString> CExecLine::FindEntry(const QString& desktopId, const QStringList& dirs) {
    if (desktopId.isEmpty() || desktopId.contains(u'/')) {
        return std::nullopt;
    }
    // "vendor-name.desktop" may also live as vendor/name.desktop.
    QStringList names = {desktopId};
    QString nested = desktopId;
    // The slashes accumulate from the left: a-b-c.desktop also gives a/b-c.desktop and
    // a/b/c.desktop.
    for (qsizetype dash = nested.indexOf(u'-'); dash >= 0; dash = nested.indexOf(u'-', dash + 1)) {
        nested[dash] = u'/';
        names << nested;
    }
    // Folders come first in the search: an earlier folder wins whichever spelling matches there.
    for (const QString& dir : dirs) {
        for (const QString& name : names) {
            const QString path = QDir(dir).filePath(name);
            if (QFileInfo(path).isFile()) {
                return path;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> CExecLine::ReadExec(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Each group header switches the flag again, so an Exec key in another group, such as an
        // action's, is passed over.
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == QStringLiteral("Exec")) {
            return Unescape(line.mid(eq + 1).trimmed());
        }
    }
    return std::nullopt;
}

}  // namespace vemora
