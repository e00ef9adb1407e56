// SPDX-License-Identifier: MIT
#include "trend/TrendReadings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"
#include "record/CsvFields.h"

namespace vemora {

namespace {

// Free space the file leaves to everything else on its filesystem.
std::uint64_t ReserveBytes(std::uint64_t total) {
    // A tenth of the filesystem, at most 64 MiB: 500 MiB in total reserves 50 MiB, and from 640
    // MiB up the reserve stays at 64 MiB.
    return std::min<std::uint64_t>(64ull << 20, total / 10);
}

}  // namespace

// The source list starts with one default entry because SetPort and Restart use its last element
// without checking for one.
CTrendReadings::CTrendReadings(std::string folder, std::uint64_t capBytes)
    : m_folder(std::move(folder)), m_capBytes(std::max(capBytes, kMinCapBytes)), m_sources(1) {
    m_pending.reserve(kBlockRecords);
}

CTrendReadings::~CTrendReadings() = default;

std::string CTrendReadings::DefaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
           "/vemora";
}

// Only stores the limit: a lowered cap thins nothing until a later Flush has records to write and
// no snapshot holds the file.
void CTrendReadings::SetCapBytes(std::uint64_t capBytes) {
    m_capBytes = std::max(capBytes, kMinCapBytes);
}

// Lets go only of this object's hold on the file, so a snapshot taken earlier can still be
// exported. The last port and device carry over as the new test's first source.
void CTrendReadings::Restart() {
    m_file.reset();  // an unnamed file is gone with its last descriptor
    m_pending.clear();
    m_fileRecords = 0;
    m_lost = 0;
    m_error.clear();
    m_thinned = EThinned::No;
    m_thinnedToMs = 0;
    SSource last = std::move(m_sources.back());
    last.from = 0;
    m_sources.assign(1, std::move(last));
}

// Records carry no port, so a change is noted as the index of the next record, counting those
// still in the buffer: 8192 in the file and 100 pending give 8292.
void CTrendReadings::SetPort(UINT port, std::string_view device) {
    SSource& last = m_sources.back();
    if (last.port == port && last.device == device) {
        return;
    }
    const std::uint64_t next = m_fileRecords + m_pending.size();
    // Reusing the entry keeps two sources from starting at the same record; Thin moves on by at
    // most one source per record.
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
    // The alarm sits above the two flag bits: value 1 on an in-test reading with tenths packs as 1
    // | 2 | 4 = 7. Six bits are left for it, so alarm values must stay below 64.
    m_pending.push_back(SKept{
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count(),
        reading.elapsedMs, static_cast<std::uint16_t>(reading.raw),
        static_cast<std::uint8_t>(reading.kind),
        static_cast<std::uint8_t>((reading.inTest ? kInTest : 0) | (tenths ? kTenths : 0) |
                                  (static_cast<unsigned>(reading.alarm) << kAlarmShift))});
    // Each way out of Flush leaves the buffer empty, even on failure, so the next push fits the
    // reserved block.
    if (m_pending.size() == kBlockRecords) {
        Flush();
    }
}

// The error lasts: Flush drops later blocks and Snapshot hands out no file until Restart clears
// it.
void CTrendReadings::Fail(const QString& what, int code) {
    m_error = what + QStringLiteral(": ") + QString::fromStdString(SystemErrorText(code));
}

bool CTrendReadings::Open() {
    const std::string folder = m_folder.empty() ? DefaultFolder() : m_folder;
    // A folder that could not be made is not reported here; opening a file in it then fails and
    // gives the reason.
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec)) {
        // A patient's readings: the folder is the user's alone.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    int error = 0;
    int fd = SysOpen(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600, &error);
    // Only these codes lead to the named file; another error, such as a missing permission, goes
    // straight to Fail.
    if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
        // A filesystem without unnamed files: the name goes as soon as it is made.
        std::string name = folder + "/trend-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (fd < 0) {
        Fail(QString::fromStdString(folder), error);
        return false;
    }
    m_file = std::make_shared<CUniqueFd>(fd);
    return true;
}

std::uint64_t CTrendReadings::LimitRecords(EThinned* why) const {
    const std::uint64_t cap = m_capBytes / sizeof(SKept);
    struct statvfs info {};
    if (SysFstatvfs(m_file->Get(), &info) == 0) {
        const std::uint64_t total = std::uint64_t{info.f_blocks} * info.f_frsize;
        const std::uint64_t free = std::uint64_t{info.f_bavail} * info.f_frsize;
        const std::uint64_t reserve = ReserveBytes(total);
        // The file's own bytes count as room because the free space no longer includes them: 10
        // MiB held, 100 MiB free and a 64 MiB reserve give 46 MiB.
        const std::uint64_t room = FileBytes() + (free > reserve ? free - reserve : 0);
        if (room / sizeof(SKept) < cap) {
            *why = EThinned::DiskSpace;
            return room / sizeof(SKept);
        }
    }
    *why = EThinned::Cap;
    return cap;
}

// Either writes the buffer after the file's last record or counts it as lost. The file is opened
// with the first block, so an object that gets no readings makes none.
void CTrendReadings::Flush() {
    if (m_pending.empty()) {
        return;
    }
    const auto lose = [this] {
        m_lost += m_pending.size();
        m_pending.clear();
    };
    if (!m_error.isEmpty() || (!m_file && !Open())) {
        lose();
        return;
    }
    // While an export reads the file it is only appended to; the cap waits for it.
    if (m_file.use_count() == 1) {
        EThinned why = EThinned::No;
        const std::uint64_t limit = LimitRecords(&why);
        if (m_fileRecords + m_pending.size() > limit) {
            // Only low disk space gets here, since kMinCapBytes alone allows 65536 records. At
            // four blocks thinning leaves about two, so the pending block still fits; anything
            // less is treated as a full disk.
            if (limit < 4 * kBlockRecords) {
                m_error = QCoreApplication::translate("vemora::CTrendReadings", "暂存盘空间不足");
                lose();
                return;
            }
            if (!Thin(limit)) {
                lose();
                return;
            }
            m_thinned = why;
        }
    }
    const std::size_t bytes = m_pending.size() * sizeof(SKept);
    const SysResult wrote =
        SysPwrite(m_file->Get(), m_pending.data(), bytes, static_cast<off_t>(FileBytes()));
    // A short write without an error code is reported as a full disk. m_fileRecords is not raised,
    // so a partly written block never counts as records.
    if (wrote.error != 0 || static_cast<std::size_t>(wrote.count) != bytes) {
        Fail(QCoreApplication::translate("vemora::CTrendReadings", "暂存文件"), wrote.error != 0 ? wrote.error : ENOSPC);
        lose();
        return;
    }
    m_fileRecords += m_pending.size();
    m_pending.clear();
}

// Rewrites the file in one pass with two positions, `at` for reading and `written` for writing. A
// failure midway can leave old and new records mixed, so it must go through Fail: m_error then
// keeps Snapshot from handing the file out.
bool CTrendReadings::Thin(std::uint64_t limit) {
    // The newest quarter of the limit stays as it came; the older records are cut into
    // stretches of `stretch` records, each kept as its lowest and highest reading of
    // either kind (in the order they came), so the whole fits in a quarter more.
    const std::uint64_t n = m_fileRecords;
    const std::uint64_t keep = std::min(n, limit / 4);
    const std::uint64_t older = n - keep;
    // A stretch leaves at most 4 records, so this length brings the older part to about limit / 4.
    // With n and limit both 65536, keep is 16384, older 49152 and stretch 12; 4096 stretches leave
    // 16384 records, and the file falls to 32768.
    const std::uint64_t stretch = std::max<std::uint64_t>(8, (16 * older + limit - 1) / limit);
    const int fd = m_file->Get();

    struct SMark {
        std::uint64_t index;
        SKept kept;
    };
    struct SExtremes {
        bool any = false;
        SMark low{};
        SMark high{};
    };
    // One slot for each kind of reading, picked by the lowest bit of kind, so temperature and
    // pulse values are never compared with each other.
    std::array<SExtremes, 2> stretchMarks;
    std::uint64_t inStretch = 0;
    std::vector<SKept> in(kBlockRecords);
    std::vector<SKept> out;
    out.reserve(kBlockRecords);
    std::uint64_t written = 0;
    std::size_t source = 1;

    // Emits a single record when a kind's lowest and highest are the same one, and nothing for an
    // empty stretch, so a port change right after a full stretch adds no records.
    const auto endStretch = [&] {
        std::array<SMark, 4> marks{};
        std::size_t count = 0;
        for (SExtremes& e : stretchMarks) {
            if (e.any) {
                marks[count++] = e.low;
                if (e.high.index != e.low.index) {
                    marks[count++] = e.high;
                }
            }
            e = SExtremes{};
        }
        // At most four: put in the order they came.
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t j = i; j > 0 && marks[j].index < marks[j - 1].index; --j) {
                std::swap(marks[j], marks[j - 1]);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(marks[i].kept);
        }
        inStretch = 0;
    };

    for (std::uint64_t at = 0; at < n;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(n - at, in.size()));
        const SysResult got =
            SysPread(fd, in.data(), want * sizeof(SKept), static_cast<off_t>(at * sizeof(SKept)));
        if (got.error != 0 || static_cast<std::size_t>(got.count) != want * sizeof(SKept)) {
            Fail(QCoreApplication::translate("vemora::CTrendReadings", "暂存文件"), got.error != 0 ? got.error : EIO);
            return false;
        }
        for (std::size_t i = 0; i < want; ++i, ++at) {
            const SKept& k = in[i];
            if (source < m_sources.size() && m_sources[source].from == at) {
                // A stretch keeps to one port, so each kept reading keeps its own.
                if (at < older) {
                    endStretch();
                }
                // The source now starts where its first kept record will land: after those written
                // and those waiting in out.
                m_sources[source++].from = written + out.size();
            }
            if (at >= older) {
                out.push_back(k);
                continue;
            }
            SExtremes& e = stretchMarks[k.kind & 1];
            if (!e.any || k.raw < e.low.kept.raw) {
                e.low = SMark{at, k};
            }
            if (!e.any || k.raw > e.high.kept.raw) {
                e.high = SMark{at, k};
            }
            e.any = true;
            m_thinnedToMs = std::max(m_thinnedToMs, k.elapsedMs);
            // The last older stretch may be short. It is closed here because the records after it
            // bypass the marks, and its extremes would otherwise be lost.
            if (++inStretch == stretch || at + 1 == older) {
                endStretch();
            }
        }
        // Never ahead of what was read: the records written go where earlier ones were.
        const SysResult wrote = SysPwrite(fd, out.data(), out.size() * sizeof(SKept),
                                          static_cast<off_t>(written * sizeof(SKept)));
        if (wrote.error != 0 ||
            static_cast<std::size_t>(wrote.count) != out.size() * sizeof(SKept)) {
            Fail(QCoreApplication::translate("vemora::CTrendReadings", "暂存文件"), wrote.error != 0 ? wrote.error : EIO);
            return false;
        }
        written += out.size();
        out.clear();
    }
    // These sources start at or past the old end, so they shift by the number of records removed:
    // 65636 becomes 32868 when 65536 records shrink to 32768.
    for (; source < m_sources.size(); ++source) {
        m_sources[source].from -= n - written;  // from readings still to be written
    }
    // Cuts off the leftover tail, so the file's length matches the new count, from which Flush
    // takes its write offset.
    if (const int error = SysFtruncate(fd, static_cast<off_t>(written * sizeof(SKept)));
        error != 0) {
        Fail(QCoreApplication::translate("vemora::CTrendReadings", "暂存文件"), error);
        return false;
    }
    m_fileRecords = written;
    return true;
}

QString CTrendReadings::Notice() const {
    if (!m_error.isEmpty()) {
        return QCoreApplication::translate("vemora::CTrendReadings", "测试数据没有能暂存：") + m_error;
    }
    if (m_thinned == EThinned::No) {
        return {};
    }
    const QString why = m_thinned == EThinned::Cap
                            ? QCoreApplication::translate("vemora::CTrendReadings", "暂存已到上限（%1 MB）").arg(m_capBytes >> 20)
                            : QCoreApplication::translate("vemora::CTrendReadings", "暂存盘空间不足");
    // The time is the latest among the thinned records, in minutes: 90000 ms shows as 1.5.
    return why + QCoreApplication::translate("vemora::CTrendReadings", "：测试开始后 %1 分钟内的读数只保留了每段的最低值和最高值")
                     .arg(m_thinnedToMs / 60000.0, 0, 'f', 1);
}

// Flushes first so that buffered readings are included. Sharing the file raises its use count,
// which makes Flush append without thinning while the snapshot lives, so the records it covers
// stay in place.
CTrendReadings::SSnapshot CTrendReadings::Snapshot() {
    Flush();
    SSnapshot snapshot;
    if (!m_error.isEmpty()) {
        snapshot.error = QCoreApplication::translate("vemora::CTrendReadings", "测试数据没有能暂存：") + m_error;
        return snapshot;
    }
    snapshot.file = m_file;
    snapshot.records = m_fileRecords;
    snapshot.sources = m_sources;
    return snapshot;
}

// Reads by offset and stops at snapshot.records, so records appended meanwhile are not seen. With
// no records the null file is never touched, and only the header is written.
bool CTrendReadings::Export(const SSnapshot& snapshot, const QString& path,
                            const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& done,
                            QString* error) {
    error->clear();
    if (!snapshot.error.isEmpty()) {
        *error = snapshot.error;
        return false;
    }
    // QSaveFile replaces the target only at commit, so the early returns below leave an older file
    // as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    // A patient's vital signs: for the owner alone, also where an older file was not.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(CCsvFields::kHeader.data(), static_cast<qint64>(CCsvFields::kHeader.size()));
    // Formatted back into the record's lines, a block at a time.
    CTimestampCache timestamps;
    std::string lines;
    std::string time;
    std::vector<SKept> block(kBlockRecords);
    auto source = snapshot.sources.begin();
    for (std::uint64_t index = 0; index < snapshot.records;) {
        // Checked once a block, so a cancel is noticed within 4096 records; the empty *error tells
        // it from a failure.
        if (cancel.load(std::memory_order_relaxed)) {
            out.cancelWriting();
            return false;
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(snapshot.records - index, block.size()));
        const SysResult got = SysPread(snapshot.file->Get(), block.data(), want * sizeof(SKept),
                                       static_cast<off_t>(index * sizeof(SKept)));
        if (got.error != 0 || static_cast<std::size_t>(got.count) != want * sizeof(SKept)) {
            *error = QCoreApplication::translate("vemora::CTrendReadings", "暂存文件：") +
                     QString::fromStdString(SystemErrorText(got.error != 0 ? got.error : EIO));
            out.cancelWriting();
            return false;
        }
        lines.clear();
        for (std::size_t i = 0; i < want; ++i, ++index) {
            const SKept& k = block[i];
            // Indexes only rise, so one walk through the sources is enough: the entry in use is
            // the last one starting at or before this record.
            while (source + 1 != snapshot.sources.end() && (source + 1)->from <= index) {
                ++source;
            }
            const bool tenths = (k.flags & kTenths) != 0;
            // The text is rebuilt from the number: 365 becomes 36.5 with the tenths flag and stays
            // 365 without it.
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
            timestamps.Append(
                time, std::chrono::system_clock::time_point(std::chrono::milliseconds(k.timeMs)));
            CCsvFields::AppendReading(lines, time, reading, source->port, source->device);
        }
        if (out.write(lines.data(), static_cast<qint64>(lines.size())) !=
            static_cast<qint64>(lines.size())) {
            break;  // the failure stays on out and commit() reports it
        }
        // Raised after out has taken the block's lines, so progress moves a block at a time and
        // ends at snapshot.records.
        done.store(index, std::memory_order_relaxed);
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace vemora
