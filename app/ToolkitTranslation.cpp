// SPDX-License-Identifier: MIT
#include "app/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace vemora {

CToolkitTranslation::~CToolkitTranslation() {
    if (m_bInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::removeTranslator(&m_translator);
    }
}

QString CToolkitTranslation::DefaultFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool CToolkitTranslation::Install(const QString& folder, const QString& file) {
    if (m_bInstalled || QCoreApplication::instance() == nullptr) {
        return m_bInstalled;
    }
    // The interface is Chinese whatever the system's language is, unless --lang says.
    if (!m_translator.load(file, folder)) {
        return false;
    }
    m_bInstalled = QCoreApplication::installTranslator(&m_translator);
    return m_bInstalled;
}

}  // namespace vemora
