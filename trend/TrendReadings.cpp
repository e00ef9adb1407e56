// SPDX-License-Identifier: MIT
#include "trend/TrendReadings.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

#include "record/CsvFields.h"

namespace vemora {

CTrendReadings::CTrendReadings() = default;
CTrendReadings::~CTrendReadings() = default;

void CTrendReadings::Restart() {
    m_file.reset();  // the temporary file is removed with it
    m_pending.clear();
    m_error.clear();
}

void CTrendReadings::Flush() {
    if (m_pending.empty() || !m_error.isEmpty()) {
        m_pending.clear();
        return;
    }
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>(
            QDir::temp().filePath(QStringLiteral("vemora-trend-XXXXXX.csv")));
        if (!m_file->open()) {
            m_error = m_file->errorString();
        }
    }
    if (m_error.isEmpty() &&
        m_file->write(m_pending.data(), static_cast<qint64>(m_pending.size())) !=
            static_cast<qint64>(m_pending.size())) {
        m_error = m_file->errorString();
    }
    m_pending.clear();
}

bool CTrendReadings::SaveAs(const QString& path, QString* error) {
    Flush();
    if (!m_error.isEmpty()) {
        *error = QString::fromUtf8("测试数据没有能暂存：") + m_error;
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    out.write(CCsvFields::kHeader.data(), static_cast<qint64>(CCsvFields::kHeader.size()));
    if (m_file) {
        m_file->flush();
        QFile kept(m_file->fileName());
        if (!kept.open(QIODevice::ReadOnly)) {
            *error = kept.errorString();
            return false;
        }
        while (!kept.atEnd()) {
            const QByteArray chunk = kept.read(1 << 16);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                break;  // the failure stays on out and commit() reports it
            }
        }
        if (kept.error() != QFileDevice::NoError) {
            *error = kept.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace vemora
