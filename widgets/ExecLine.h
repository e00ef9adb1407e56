// SPDX-License-Identifier: MIT
#pragma once
// Desktop-entry Exec lines: finding the entry, reading its Exec key and turning
// it into an argument vector with a link target as its own last argument.

#include <QString>
#include <QStringList>
#include <optional>

namespace vemora {

class CExecLine {
public:
    // The program and its arguments for opening target with the Exec line: the
    // line is cut at the first quoted %u/%U/%f/%F (at the quote), else at the
    // first bare one, else kept whole; the target is appended unquoted as one
    // argument. Empty when the line names no program.
    static QStringList FallbackCommand(const QString& exec, const QString& target);
    // Splits an Exec value into arguments (double quotes with \ escapes; field
    // codes such as %i dropped, %% kept as %).
    static QStringList Split(const QString& exec);
    // The file of a desktop entry id in the given applications folders.
    static std::optional<QString> FindEntry(const QString& desktopId, const QStringList& dirs);
    // The Exec value of the [Desktop Entry] group of that file.
    static std::optional<QString> ReadExec(const QString& desktopFile);
};

}  // namespace vemora
