// SPDX-License-Identifier: MIT
#include "trend/TrendReadings.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

#include "record/CsvFields.h"

namespace vemora {

CTrendReadings::CTrendReadings() : m_devices(1) {
    m_pending.reserve(kBlockRecords);
}
CTrendReadings::~CTrendReadings() = default;

void CTrendReadings::Restart() {
    m_file.reset();  // the temporary file is removed with it
    m_pending.clear();
    m_error.clear();
    std::string device = std::move(m_devices.back());
    m_devices.assign(1, std::move(device));
    m_device = 0;
}

void CTrendReadings::SetPort(UINT port, std::string_view device) {
    m_port = static_cast<std::uint8_t>(port);
    if (m_devices.back() != device) {
        m_devices.emplace_back(device);
        m_device = static_cast<std::uint16_t>(m_devices.size() - 1);
    }
}

void CTrendReadings::Add(const SReading& reading, std::chrono::system_clock::time_point when) {
    // Called for every reading of a stream: no more than filling in the record.
    // A few characters: a loop inline costs less than a call to memchr.
    bool tenths = false;
    for (const char c : reading.valueText) {
        tenths = tenths || c == '.';
    }
    m_pending.push_back(SKept{
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count(),
        reading.elapsedMs, static_cast<std::uint16_t>(reading.raw),
        static_cast<std::uint8_t>(reading.kind), static_cast<std::uint8_t>(reading.alarm),
        static_cast<std::uint8_t>((reading.inTest ? kInTest : 0) | (tenths ? kTenths : 0)), m_port,
        m_device});
    if (m_pending.size() == kBlockRecords) {
        Flush();
    }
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
    const auto bytes = static_cast<qint64>(m_pending.size() * sizeof(SKept));
    if (m_error.isEmpty() &&
        m_file->write(reinterpret_cast<const char*>(m_pending.data()), bytes) != bytes) {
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
        // Formatted back into the record's lines, a block at a time.
        CTimestampCache timestamps;
        std::string lines;
        std::string time;
        std::vector<SKept> block(4096);
        for (;;) {
            const qint64 got = kept.read(reinterpret_cast<char*>(block.data()),
                                         static_cast<qint64>(block.size() * sizeof(SKept)));
            if (got <= 0) {
                break;
            }
            lines.clear();
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(SKept); ++i) {
                const SKept& k = block[i];
                const bool tenths = (k.flags & kTenths) != 0;
                const std::string value =
                    tenths ? std::to_string(k.raw / 10) + "." + std::to_string(k.raw % 10)
                           : std::to_string(k.raw);
                SReading reading;
                reading.kind = static_cast<SReading::EKind>(k.kind);
                reading.raw = k.raw;
                reading.valueText = value;
                reading.alarm = static_cast<SReading::EAlarm>(k.alarm);
                reading.inTest = (k.flags & kInTest) != 0;
                reading.elapsedMs = k.elapsedMs;
                time.clear();
                timestamps.Append(time, std::chrono::system_clock::time_point(
                                            std::chrono::milliseconds(k.timeMs)));
                CCsvFields::AppendReading(
                    lines, time, reading, k.port,
                    k.device < m_devices.size() ? m_devices[k.device] : std::string());
            }
            if (out.write(lines.data(), static_cast<qint64>(lines.size())) !=
                static_cast<qint64>(lines.size())) {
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
