// SPDX-License-Identifier: MIT
#include "trend/TrendReadings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

#include "record/CsvFields.h"

namespace vemora {

CTrendReadings::CTrendReadings() : m_sources(1) {
    m_pending.reserve(kBlockRecords);
}

CTrendReadings::~CTrendReadings() = default;

void CTrendReadings::Restart() {
    m_file.reset();  // the temporary file is removed with it
    m_pending.clear();
    m_flushed = 0;
    m_error.clear();
    SSource last = std::move(m_sources.back());
    last.from = 0;
    m_sources.assign(1, std::move(last));
}

void CTrendReadings::SetPort(UINT port, std::string_view device) {
    SSource& last = m_sources.back();
    if (last.port == port && last.device == device) {
        return;
    }
    const std::uint64_t next = m_flushed + m_pending.size();
    if (last.from == next) {
        last.port = port;  // no reading came from the last one
        last.device = device;
    } else {
        m_sources.push_back(SSource{next, port, std::string(device)});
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
        static_cast<std::uint8_t>(reading.kind),
        static_cast<std::uint8_t>((reading.inTest ? kInTest : 0) | (tenths ? kTenths : 0) |
                                  (static_cast<unsigned>(reading.alarm) << kAlarmShift))});
    if (m_pending.size() == kBlockRecords) {
        Flush();
    }
}

void CTrendReadings::Flush() {
    if (m_pending.empty() || !m_error.isEmpty()) {
        m_flushed += m_pending.size();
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
    m_flushed += m_pending.size();
    m_pending.clear();
}

bool CTrendReadings::SaveAs(const QString& path, QString* error) {
    Flush();
    if (!m_error.isEmpty()) {
        *error =
            QCoreApplication::translate("vemora::CTrendReadings", "测试数据没有能暂存：") + m_error;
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
        std::vector<SKept> block(kBlockRecords);
        std::uint64_t index = 0;
        auto source = m_sources.begin();
        for (;;) {
            const qint64 got = kept.read(reinterpret_cast<char*>(block.data()),
                                         static_cast<qint64>(block.size() * sizeof(SKept)));
            if (got <= 0) {
                break;
            }
            lines.clear();
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(SKept); ++i) {
                const SKept& k = block[i];
                while (source + 1 != m_sources.end() && (source + 1)->from <= index) {
                    ++source;
                }
                ++index;
                const bool tenths = (k.flags & kTenths) != 0;
                const std::string value =
                    tenths ? std::to_string(k.raw / 10) + "." + std::to_string(k.raw % 10)
                           : std::to_string(k.raw);
                SReading reading;
                reading.kind = static_cast<SReading::EKind>(k.kind);
                reading.raw = k.raw;
                reading.valueText = value;
                reading.alarm = static_cast<SReading::EAlarm>(k.flags >> kAlarmShift);
                reading.inTest = (k.flags & kInTest) != 0;
                reading.elapsedMs = k.elapsedMs;
                time.clear();
                timestamps.Append(time, std::chrono::system_clock::time_point(
                                            std::chrono::milliseconds(k.timeMs)));
                CCsvFields::AppendReading(lines, time, reading, source->port, source->device);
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
