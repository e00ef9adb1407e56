// SPDX-License-Identifier: MIT
#pragma once
// The current test's readings, kept in a temporary file rather than in memory, so a
// day-long test at the line's full rate costs disk, not memory. Each reading is kept
// as a small fixed record (formatting a CSV line for each would cost the window as
// much as the rest of the trend). Records are gathered a block at a time and the
// block written when full, the rest at Flush (called at the window's pace): however
// fast the readings come, the buffer stays small and is never moved or grown.
//
// The file has no name (O_TMPFILE, or a name removed at once where the filesystem
// lacks it), so a crash or a signal leaves nothing behind, and lives in the user's
// cache folder, not in /tmp (memory where /tmp is tmpfs). It is held to a cap and to
// the free space of its filesystem: when either is reached the oldest readings are
// thinned in place to the lowest and highest of each stretch, and Notice says so.
// Export writes the readings as the record's CSV lines from a snapshot, on any thread,
// while new readings go on being kept.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measure/Reading.h"
#include "platform/core/Types.h"
#include "platform/core/UniqueFd.h"

namespace vemora {

class CTrendReadings {
public:
    // A week at the sensor's usual 2 readings a second.
    static constexpr std::uint64_t kDefaultCapBytes = 7ull * 24 * 3600 * 2 * 16;
    static constexpr std::uint64_t kMinCapBytes = 1ull << 20;

    // folder: where the file goes (empty: $XDG_CACHE_HOME/vemora, else ~/.cache/vemora);
    // capBytes: at most this much file (kMinCapBytes at least).
    explicit CTrendReadings(std::string folder = {}, std::uint64_t capBytes = kDefaultCapBytes);
    ~CTrendReadings();
    CTrendReadings(const CTrendReadings&) = delete;
    CTrendReadings& operator=(const CTrendReadings&) = delete;

    static std::string DefaultFolder();
    void SetCapBytes(std::uint64_t capBytes);

    // Forgets every reading (a new test begins).
    void Restart();
    // The port and device the next readings come from.
    void SetPort(UINT port, std::string_view device);
    // Keeps one reading, taken at `when`.
    void Add(const SReading& reading, std::chrono::system_clock::time_point when);
    // Writes the gathered records to the temporary file.
    void Flush();

    // What the window should tell about the readings kept: thinned, or lost; empty if
    // every reading is there as it came.
    QString Notice() const;
    // Bytes the temporary file holds now (for tests).
    std::uint64_t FileBytes() const { return m_fileRecords * sizeof(SKept); }

    // The readings kept so far, as an export reads them (taken on the owner's thread).
    struct SSource {
        std::uint64_t from = 0;  // the first record from this port and device
        UINT port = 0;
        std::string device;
    };
    struct SSnapshot {
        std::shared_ptr<const CUniqueFd> file;  // null when no record was written
        std::uint64_t records = 0;
        std::vector<SSource> sources;
        QString error;  // the readings could not be kept
    };
    SSnapshot Snapshot();

    // Writes the header and every reading's line to path (replaced as a whole, or left
    // as it was on failure or when cancelled; created for the owner alone); false with
    // the reason in *error (empty when cancelled). Any thread; `done` counts records.
    static bool Export(const SSnapshot& snapshot, const QString& path,
                       const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& done,
                       QString* error);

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

    enum class EThinned { No, Cap, DiskSpace };

    bool Open();
    // The records the file may hold: the cap, or what the filesystem's free space allows.
    std::uint64_t LimitRecords(EThinned* why) const;
    // Thins the oldest records in place so the file holds at most limit / 2.
    bool Thin(std::uint64_t limit);
    void Fail(const QString& what, int code);

    std::string m_folder;
    std::uint64_t m_capBytes;
    std::shared_ptr<CUniqueFd> m_file;  // shared with a running export
    std::vector<SKept> m_pending;
    std::uint64_t m_fileRecords = 0;  // records in the file
    std::uint64_t m_lost = 0;         // readings not kept after m_error
    std::vector<SSource> m_sources;   // in record order; never empty
    EThinned m_thinned = EThinned::No;
    std::uint32_t m_thinnedToMs = 0;  // the test's time up to which readings are thinned
    QString m_error;  // the first failure to keep readings; they are lost from there on
};

}  // namespace vemora
