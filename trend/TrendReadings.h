// SPDX-License-Identifier: MIT
#pragma once
// The current test's readings as CSV lines, kept in a temporary file rather than
// in memory, so a day-long test at the line's full rate costs disk, not memory.
// Lines are gathered in memory and written when Flush is called (at the
// window's pace); SaveAs copies them, with the header, to the chosen file.

#include <QString>
#include <memory>
#include <string>
#include <string_view>

class QTemporaryFile;

namespace vemora {

class CTrendReadings {
public:
    CTrendReadings();
    ~CTrendReadings();
    CTrendReadings(const CTrendReadings&) = delete;
    CTrendReadings& operator=(const CTrendReadings&) = delete;

    // Forgets every line (a new test begins).
    void Restart();
    // Takes one or more whole lines.
    void Add(std::string_view lines) { m_pending += lines; }
    // Writes the gathered lines to the temporary file.
    void Flush();

    // Writes the header and every line to path (replaced as a whole, or left as it
    // was on failure); false with the reason in *error.
    bool SaveAs(const QString& path, QString* error);

private:
    std::unique_ptr<QTemporaryFile> m_file;
    std::string m_pending;
    QString m_error;  // the first failure to keep lines; they are lost from there on
};

}  // namespace vemora
