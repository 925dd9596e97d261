#pragma once
// Expiry: keeps a group's header.mdb and article cache from growing without end. Headers older
// than N days (by their Date; when that cannot be read, by the time expiry first saw the row),
// beyond the newest K (by the same time, ties by article number), and cached articles older
// than M days are removed; articles the user marked to keep never are. Read marks outlive their
// rows (store/ReadMarks.h). "LASTHEADER" stays. Nothing is removed unless a limit is set.
//
// Settings, section "EXPIRE" of kestro.ini (the default for every group) and of the group's
// header.ini (the group's own, key by key over the default): "HEADERDAYS" (N), "CACHEDAYS" (M),
// "MAXHEADERS" (K); 0 or absent: never. An empty value in header.ini follows the default.
//
// Kill-safe: the cache files of the rows to remove are named in a journal (expire.jnl in the
// group folder, written and synced first), the rows go in one transaction, then the files, then
// the journal. A run that was killed is finished by the next one (RecoverExpiry): a named file
// whose row is gone is removed; one whose row stayed (the transaction was lost) stays.
//
//   const store::ExpiryResult r = store::Expire(files, store::ReadExpirySettings(ini, files));
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "kestro/store/GroupFiles.h"

namespace store {

struct ExpirySettings {
    long nHeaderDays = 0;  // 0: never
    long nCacheDays = 0;
    long nMaxHeaders = 0;
    bool Never() const { return nHeaderDays <= 0 && nCacheDays <= 0 && nMaxHeaders <= 0; }
};

inline constexpr const char* kExpirySection = "EXPIRE";
// Day limits beyond this (about a hundred years) count as this: a longer span would not fit the
// clock's range.
inline constexpr long kMaxExpiryDays = 36500;
ExpirySettings ReadExpirySettings(const std::filesystem::path& kestroIni, const GroupFiles& files);

struct ExpiryResult {
    bool bOk = true;  // false: header.mdb did not open or the removal did not commit
    long nRowsRemoved = 0;
    long nCacheFilesRemoved = 0;
    std::uintmax_t nBytesFreed = 0;  // cache files, and what compaction gave back
    bool bCompacted = false;
};

// The points at which a test may stop a run (the hook returns false: the run ends there as a
// kill would end it, without tidying up).
enum class ExpiryStep { JournalWritten, RowsDeleted, FileRemoved, FilesRemoved };
using ExpiryStopHook = std::function<bool(ExpiryStep)>;

// Removes what the settings say is expired, as of now. header.mdb is compacted (VACUUM) when a
// quarter of its rows or more went.
ExpiryResult Expire(const GroupFiles& files, const ExpirySettings& settings,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                    const ExpiryStopHook& stop = {});

// Finishes what a killed run left in its journal: the cache files it removes are counted in
// nCacheFilesRemoved and nBytesFreed (no rows go here). bOk is false when the journal is there
// but could not be finished (header.mdb did not open); it stays for the next try. Expire calls
// it first; the window calls it too when the group is opened.
ExpiryResult RecoverExpiry(const GroupFiles& files);

// "%ld 件のヘッダーと %ld 件の記事を削除し、%s 空けました" in Shift-JIS; empty when nothing went.
std::string DescribeExpiry(const ExpiryResult& result);

// The keep mark (a table "Keep" of message ids in header.mdb): a kept article is never expired.
bool SetKeep(const std::filesystem::path& headerMdb, const std::string& messageId, bool keep);
bool IsKept(const std::filesystem::path& headerMdb, const std::string& messageId);

// The Date header's time; false when it cannot be read (RFC 5322 form, zone as +hhmm or a
// name; day of week optional, seconds optional).
bool ParseHeaderDate(const std::string& date, std::chrono::system_clock::time_point& when);

}  // namespace store
