// SPDX-License-Identifier: MIT
#pragma once
// The language of the program's own texts (--lang, VEMORA_LANG). The texts in the
// sources are Chinese, the default; every other language is a Qt translation
// (res/translations/vemora_LANG.ts, compiled in), so one added with Qt Linguist is
// offered here as it is. Installed in the running application while the object lives.

#include <QString>
#include <QStringList>
#include <QTranslator>

namespace vemora {

class CInterfaceLanguage {
public:
    // The language the sources are written in: nothing to load.
    static constexpr const char* kSourceLanguage = "zh";

    CInterfaceLanguage() = default;
    ~CInterfaceLanguage();
    CInterfaceLanguage(const CInterfaceLanguage&) = delete;
    CInterfaceLanguage& operator=(const CInterfaceLanguage&) = delete;

    // kSourceLanguage first, then each compiled-in translation.
    static QStringList Available();
    // Reads the translation of language (empty or kSourceLanguage: none); false when
    // there is none of that name. Needs no application object.
    bool Load(const QString& language);
    // Installs what Load read in the running application (nothing for the source
    // language); false when there is no application.
    bool Install();
    // source in the loaded language, as QCoreApplication::translate would give it
    // once installed; usable before the application object exists.
    QString Translate(const char* context, const char* source) const;
    bool IsTranslated() const { return !m_translator.isEmpty(); }

private:
    QTranslator m_translator;
    bool m_bInstalled = false;
};

}  // namespace vemora
