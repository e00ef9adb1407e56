// SPDX-License-Identifier: MIT
#include "app/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QDir>

#include "res/Resources.h"

namespace vemora {

namespace {

// Picks a Qt translation by language name and serves texts from it. Load fills the one translator,
// Install then registers it with the application, and the destructor removes it if an application
// still exists. Translate asks the translator directly, so it works before Install.
const QString kPrefix = QStringLiteral("vemora_");
const QString kSuffix = QStringLiteral(".qm");

}  // namespace

CInterfaceLanguage::~CInterfaceLanguage() {
    if (m_bInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::removeTranslator(&m_translator);
    }
}

QStringList CInterfaceLanguage::Available() {
    QStringList languages{QString::fromLatin1(kSourceLanguage)};
    const QStringList files =
        QDir(res::TranslationFolder())
            .entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // For "vemora_de.qm", 12 - 7 - 3 leaves 2 characters from offset 7: "de".
        languages << file.mid(kPrefix.size(), file.size() - kPrefix.size() - kSuffix.size());
    }
    return languages;
}

bool CInterfaceLanguage::Load(const QString& language) {
    if (language.isEmpty() || language == QLatin1String(kSourceLanguage)) {
        return true;
    }
    // QTranslator::load tries shortened names when a file is missing, so an exact match is
    // required first.
    if (!Available().contains(language)) {
        return false;
    }
    return m_translator.load(kPrefix + language + kSuffix, res::TranslationFolder());
}

bool CInterfaceLanguage::Install() {
    // With nothing loaded this answers false; a repeated call answers true without installing
    // twice.
    if (m_translator.isEmpty() || m_bInstalled) {
        return m_bInstalled;
    }
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    m_bInstalled = QCoreApplication::installTranslator(&m_translator);
    return m_bInstalled;
}

QString CInterfaceLanguage::Translate(const char* context, const char* source) const {
    const QString translated = m_translator.translate(context, source);
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
}

}  // namespace vemora
