// SPDX-License-Identifier: MIT
#pragma once
// The current test's readings, kept in a temporary file rather than in memory, so a
// day-long test at the line's full rate costs disk, not memory. Each reading is kept
// as a small fixed record (formatting a CSV line for each would cost the window as
// much as the rest of the trend). Records are gathered a block at a time and the
// block written when full, the rest at Flush (called at the window's pace): however
// fast the readings come, the buffer stays small and is never moved or grown. SaveAs
// writes them as the record's CSV lines, with the header, to the chosen file.

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measure/Reading.h"
#include "platform/core/Types.h"

class QTemporaryFile;

namespace vemora {

class CTrendReadings {
public:
    CTrendReadings();
    ~CTrendReadings();
    CTrendReadings(const CTrendReadings&) = delete;
    CTrendReadings& operator=(const CTrendReadings&) = delete;

    // Forgets every reading (a new test begins).
    void Restart();
    // The port and device the next readings come from.
    void SetPort(UINT port, std::string_view device);
    // Keeps one reading, taken at `when`.
    void Add(const SReading& reading, std::chrono::system_clock::time_point when);
    // Writes the gathered records to the temporary file.
    void Flush();

    // Writes the header and every reading's line to path (replaced as a whole, or left
    // as it was on failure); false with the reason in *error.
    bool SaveAs(const QString& path, QString* error);

private:
    // 16 bytes a reading: a day at the line's full rate is 1.6 GB of temporary file. The
    // port and the device change seldom, so they are kept where they change (m_sources).
    struct SKept {
        std::int64_t timeMs;      // since the epoch
        std::uint32_t elapsedMs;  // since the test started
        std::uint16_t raw;        // the frame's reading
        std::uint8_t kind;        // SReading::EKind
        std::uint8_t flags;       // kInTest, kTenths, and SReading::EAlarm from kAlarmShift
    };
    static_assert(sizeof(SKept) == 16);
    static constexpr std::uint8_t kInTest = 1;
    static constexpr std::uint8_t kTenths = 2;
    static constexpr int kAlarmShift = 2;
    static constexpr std::size_t kBlockRecords = 4096;  // 64 KB
    // The port and device of the readings from record `from` on.
    struct SSource {
        std::uint64_t from = 0;
        UINT port = 0;
        std::string device;
    };

    std::unique_ptr<QTemporaryFile> m_file;
    std::vector<SKept> m_pending;
    std::uint64_t m_flushed = 0;     // records written (or lost, after m_error)
    std::vector<SSource> m_sources;  // in record order; never empty
    QString m_error;  // the first failure to keep readings; they are lost from there on
};

}  // namespace vemora
