// SPDX-License-Identifier: MIT
#pragma once
// Qt's own Chinese texts (qtbase_zh_CN, Debian package qt6-translations-l10n), so
// the toolkit's standard buttons and edit menus read in Chinese like the rest of
// the interface. The program's own texts are CInterfaceLanguage's. Installed while the
// object lives.

#include <QString>
#include <QTranslator>

namespace vemora {

class CToolkitTranslation {
public:
    CToolkitTranslation() = default;
    ~CToolkitTranslation();
    CToolkitTranslation(const CToolkitTranslation&) = delete;
    CToolkitTranslation& operator=(const CToolkitTranslation&) = delete;

    // Loads file (qtbase_zh_CN; another language's with --lang) from folder (default:
    // Qt's translations folder) and installs it in the running application. False, and
    // nothing changes, when it is missing.
    bool Install(const QString& folder = DefaultFolder(),
                 const QString& file = QStringLiteral("qtbase_zh_CN"));
    bool IsInstalled() const { return m_bInstalled; }
    static QString DefaultFolder();

private:
    QTranslator m_translator;
    bool m_bInstalled = false;
};

}  // namespace vemora
