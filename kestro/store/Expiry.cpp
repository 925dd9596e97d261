/*
 * Expires a group's header rows and cached article files and recovers runs that were killed
 * partway. Expire first finishes any journal through RecoverExpiry. It then loads the Keep ids,
 * the Stored first-seen times and every header row, and marks rows by age and then by count. It
 * journals the cache files of the marked rows and syncs that journal, then deletes the rows,
 * renumbers the rowids and commits. Only after that does it remove the files and then the journal.
 * Cache files older than the cache limit are removed next, and the database is compacted when
 * enough rows went; the stop hook can end the run after each of these steps.
 */
#include "kestro/store/Expiry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kestro/store/CDbTable.h"
#include "kestro/store/DbStatement.h"
#include "kestro/store/ForeignFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/store/StoreFigures.h"
#include "platform/Profile.h"
#include "textcodec/Utf8.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace store {
namespace {

// Holds one cache file name per line, ended by CRLF, and is synced before any row is deleted.
constexpr const char* kJournal = "expire.jnl";
constexpr const char* kKeepTable = "Keep";
constexpr const char* kStoredTable = "Stored";  // MESID, TIME: when expiry first saw a row
                                                // whose Date cannot be read

class Db {
public:
    // Opens only a file ProbeDbFile reports as Ours; on any failure m_db stays null, so every
    // caller checks get() before use.
    explicit Db(const fs::path& file) {
        // Never a file that is not a database of ours.
        if (ProbeDbFile(file) != DbFileKind::Ours ||
            sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        // Waits up to 5000 ms for another connection's lock instead of failing with SQLITE_BUSY at
        // once.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Db() { sqlite3_close(m_db); }
    sqlite3* get() const { return m_db; }
    // The stored name of the table, whatever its case; empty when there is none.
    std::string Table(const char* name) const {
        // The NOCASE match finds the table whatever its case and returns the stored spelling,
        // which later statements pass to Quote.
        Stmt s(m_db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
               "COLLATE NOCASE");
        return s && s.BindText(1, name) && s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
    }

private:
    sqlite3* m_db = nullptr;
};

// A missing or unreadable file counts as 0 bytes, so the sums below never fail.
std::uintmax_t SizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Includes the -wal file because committed pages can sit there until a checkpoint, so the before
// and after figures compare the whole database.
std::uintmax_t DatabaseBytes(const fs::path& mdb) {
    fs::path wal = mdb;
    wal += "-wal";
    return SizeOf(mdb) + SizeOf(wal);
}

// Writes to file.new, fsyncs it and renames it over file, so file holds either its old contents or
// the complete new text; true only if the write, the fsync and the rename all succeed.
bool WriteSynced(const fs::path& file, const std::string& text) {
    fs::path temp = file;
    temp += ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    std::error_code ec;
    if (ok) fs::rename(temp, file, ec);
    return ok && !ec;
}

long ReadSetting(const fs::path& kestroIni, const fs::path& headerIni, const char* key) {
    const std::string all =
        platform::GetPrivateProfileString(kExpirySection, key, "", 32, kestroIni);
    std::string own = platform::GetPrivateProfileString(kExpirySection, key, "", 32, headerIni);
    if (own.empty()) own = all;
    return std::max(0L, std::strtol(own.c_str(), nullptr, 10));
}

// The names of the files in folder, read once (a stat per cache file would cost more).
std::unordered_set<std::string> FileNames(const fs::path& folder) {
    // An unreadable folder gives an empty set, so no cache file counts as present and none is
    // journaled.
    std::unordered_set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) names.insert(e->d_name);
    ::closedir(dir);
    return names;
}

// Removes the named files of folder (names without separators); counts them and their bytes.
// Stops early when stop says so.
void RemoveFiles(const fs::path& folder, const std::vector<std::string>& names,
                 ExpiryResult& result, const ExpiryStopHook& stop) {
    // Names are resolved against one open directory. The stat comes before the unlink so the size
    // is still known; only successful unlinks are counted, and the hook is asked after every name.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    for (const std::string& name : names) {
        struct stat st {};
        const bool sized = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (::unlinkat(dir, name.c_str(), 0) == 0) {
            ++result.nCacheFilesRemoved;
            if (sized) result.nBytesFreed += static_cast<std::uintmax_t>(st.st_size);
        }
        if (stop && !stop(ExpiryStep::FileRemoved)) break;
    }
    ::close(dir);
}

// One header row; when starts as the run's now and is replaced by the Date or by the stored
// first-seen time.
struct Row {
    sqlite3_int64 rowid;
    std::string mesid;
    Clock::time_point when;
    long long num = 0;  // the article number; 0 when "Num" holds none
    bool bRemove = false;
};

// Oldest first: by time, then by article number, then as stored.
bool Older(const Row& a, const Row& b) {
    // With equal times, a row with no number (0) comes before number 5, and 5 comes before 7;
    // rowid makes the order total.
    return std::tie(a.when, a.num, a.rowid) < std::tie(b.when, b.num, b.rowid);
}

}  // namespace

// Each key is read on its own, so header.ini can override one limit and inherit the others.
ExpirySettings ReadExpirySettings(const fs::path& kestroIni, const GroupFiles& files) {
    ExpirySettings s;
    s.nHeaderDays = ReadSetting(kestroIni, files.HeaderIni(), "HEADERDAYS");
    s.nCacheDays = ReadSetting(kestroIni, files.HeaderIni(), "CACHEDAYS");
    s.nMaxHeaders = ReadSetting(kestroIni, files.HeaderIni(), "MAXHEADERS");
    return s;
}

bool ParseHeaderDate(const std::string& date, Clock::time_point& when) {
    const char* p = date.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (const char* comma = std::strchr(p, ',')) p = comma + 1;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    char month[4] = {};
    // %3s takes at most three month letters, and %n records how far the five fields reached; %n is
    // not counted in sscanf's result.
    if (std::sscanf(p, " %d %3s %d %d:%d%n", &day, month, &year, &hour, &minute, &used) != 5)
        return false;
    p += used;
    if (*p == ':') {
        int more = 0;
        if (std::sscanf(p, ":%d%n", &second, &more) != 1) return false;
        p += more;
    }
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int mon = -1;
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(month, kMonths[i]) == 0) mon = i;
    // Two-digit years: 49 becomes 2049, and 50 becomes 1950.
    if (year < 100) year += year < 50 ? 2000 : 1900;
    // second may be 60 to allow a leap second.
    if (mon < 0 || day < 1 || day > 31 || year < 1970 || year > 9999 || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    long offset = 0;  // seconds east of UTC
    while (*p == ' ') ++p;
    if (*p == '+' || *p == '-') {
        // The sign is skipped and the digits are read as hhmm: +0930 gives 9*3600 + 30*60 = 34200
        // seconds, and -0500 gives -18000.
        const long hhmm = std::strtol(p + 1, nullptr, 10);
        offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (*p == '-' ? -1 : 1);
    } else {
        static const struct {
            const char* name;
            int hours;
        } kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                      {"MDT", -6}, {"PST", -8}, {"PDT", -7}, {"JST", 9}};
        // Only these nine names are known, compared by their first three letters; any other name
        // or none leaves offset 0, that is, UTC.
        for (const auto& z : kZones)
            if (strncasecmp(p, z.name, 3) == 0) offset = z.hours * 3600L;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads tm as UTC, and -1 means the time could not be formed.
    const time_t t = ::timegm(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    // Subtracting the offset converts local to UTC: 09:00 at +0900 is 00:00 UTC.
    when = Clock::from_time_t(t - offset);
    return true;
}

// A missing journal leaves the result at its defaults, with bOk true and nothing counted.
ExpiryResult RecoverExpiry(const GroupFiles& files) {
    ExpiryResult result;
    const fs::path journal = files.Folder() / kJournal;
    std::ifstream in(journal, std::ios::binary);
    if (!in) return result;
    std::unordered_set<std::string> names;
    {
        // Maps every surviving row's MESID to its cache file name; a journaled file whose row is
        // still here belongs to a transaction that did not commit.
        Db db(files.HeaderMdb());
        const std::string table = db.get() ? db.Table(kHeaderTable) : std::string();
        // bOk is false and the journal stays for the next try.
        if (table.empty()) return {false};
        Stmt s(db.get(), "SELECT \"MESID\" FROM " + Quote(table));
        while (s && s.Step() == SQLITE_ROW) names.insert(CacheFileName(s.Text(0)));
    }
    std::vector<std::string> goners;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of the CRLF that Expire writes.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only names the journal itself wrote: a plain file name of the group folder.
        if (line.empty() || line == "." || line == ".." || line.find('/') != std::string::npos ||
            names.contains(line))
            continue;
        goners.push_back(line);
    }
    in.close();
    RemoveFiles(files.Folder(), goners, result, {});
    std::error_code ec;
    // fs::remove returns false with no error when the journal is already gone, and that still
    // counts as finished.
    result.bOk = fs::remove(journal, ec) || !ec;
    return result;
}

ExpiryResult Expire(const GroupFiles& files, const ExpirySettings& settings, Clock::time_point now,
                    const ExpiryStopHook& stop) {
    // What a killed run left is finished first, and counted as this run's.
    ExpiryResult result = RecoverExpiry(files);
    if (settings.Never() || !fs::exists(files.HeaderMdb())) return result;
    // If this table is still absent afterwards, storedTable below is empty and first-seen times
    // are neither recorded nor forgotten.
    CreateTableIn(kStoredTable, {"MESID", "TIME"}, files.HeaderMdb());
    // The read marks of the rows about to go are kept by number: an article fetched again comes
    // back read.
    if (!KeepReadMarks(files.HeaderMdb())) {
        result.bOk = false;
        return result;
    }
    // Measured before this connection opens; compared after VACUUM to count the space given back.
    const std::uintmax_t bytesBefore = DatabaseBytes(files.HeaderMdb());

    Db db(files.HeaderMdb());
    const std::string table = db.get() ? db.Table(kHeaderTable) : std::string();
    if (table.empty()) {
        result.bOk = false;
        return result;
    }
    const std::string keepTable = db.Table(kKeepTable);
    const std::string storedTable = db.Table(kStoredTable);

    std::unordered_set<std::string> kept;
    if (!keepTable.empty()) {
        Stmt s(db.get(), "SELECT \"MESID\" FROM " + Quote(keepTable));
        while (s && s.Step() == SQLITE_ROW) kept.insert(s.Text(0));
    }
    std::unordered_map<std::string, sqlite3_int64> storedAt;
    if (!storedTable.empty()) {
        Stmt s(db.get(), "SELECT \"MESID\", \"TIME\" FROM " + Quote(storedTable));
        // A non-numeric TIME reads as 0, the epoch; with duplicate MESIDs, emplace keeps the
        // first.
        while (s && s.Step() == SQLITE_ROW)
            storedAt.emplace(s.Text(0), std::strtoll(s.Text(1).c_str(), nullptr, 10));
    }
    std::vector<Row> rows;
    std::vector<std::string> firstSeen;  // ids whose stored time is now
    {
        Stmt s(db.get(),
               "SELECT rowid, \"MESID\", \"DATE\", \"Num\" FROM " + Quote(table) + " ORDER BY rowid");
        while (s && s.Step() == SQLITE_ROW) {
            // A row first seen now keeps when == now, so it cannot pass the age limit on this run;
            // a missing or negative Num becomes 0.
            Row r{s.Int(0), s.Text(1), now};
            r.num = std::max(0LL, std::strtoll(s.Text(3).c_str(), nullptr, 10));
            if (!ParseHeaderDate(s.Text(2), r.when)) {
                const auto it = storedAt.find(r.mesid);
                if (it != storedAt.end())
                    r.when = Clock::from_time_t(static_cast<time_t>(it->second));
                else
                    firstSeen.push_back(r.mesid);
            }
            rows.push_back(std::move(r));
        }
    }

    // The rows to remove: older than the header limit, then the oldest beyond the count.
    const auto days = [](long n) { return std::chrono::hours(24) * std::min(n, kMaxExpiryDays); };
    long remaining = static_cast<long>(rows.size());
    // Age pass: kept ids are never marked, and remaining counts the rows still unmarked.
    for (Row& r : rows) {
        if (settings.nHeaderDays > 0 && r.when < now - days(settings.nHeaderDays) &&
            !kept.contains(r.mesid)) {
            r.bRemove = true;
            --remaining;
        }
    }
    std::vector<Row*> oldestFirst;
    for (Row& r : rows) oldestFirst.push_back(&r);
    // Pointers into rows stay valid because rows is not resized after this point.
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [](const Row* a, const Row* b) { return Older(*a, *b); });
    // With 1000 rows, 100 of them marked by age, and nMaxHeaders 800, remaining is 900, so the 100
    // oldest unmarked, unkept rows are marked. Kept rows are skipped, so remaining can stay above
    // the limit.
    for (Row* p : oldestFirst) {
        Row& r = *p;
        if (settings.nMaxHeaders <= 0 || remaining <= settings.nMaxHeaders) break;
        if (r.bRemove || kept.contains(r.mesid)) continue;
        r.bRemove = true;
        --remaining;
    }
    // A MESID shared by a removed row and a staying row keeps its cache file.
    std::unordered_set<std::string> staying;  // ids of the rows that stay (they keep the file)
    for (const Row& r : rows)
        if (!r.bRemove) staying.insert(r.mesid);

    std::vector<std::string> goners;  // cache file names
    std::string journal;
    // A file is journaled only if it exists; erasing it from present means two removed rows with
    // the same id journal it only once.
    std::unordered_set<std::string> present = FileNames(files.Folder());
    for (const Row& r : rows) {
        if (!r.bRemove || staying.contains(r.mesid)) continue;
        const std::string name = CacheFileName(r.mesid);
        // Each name once: the set forgets it when taken.
        if (name.empty() || present.erase(name) == 0) continue;
        goners.push_back(name);
        journal += name + "\r\n";
    }
    // The journal is synced before any row goes, so a kill after the commit still leaves the names
    // of the files to remove.
    if (!goners.empty() && !WriteSynced(files.Folder() / kJournal, journal)) {
        result.bOk = false;
        return result;
    }
    if (stop && !stop(ExpiryStep::JournalWritten)) return result;

    // One transaction: every row goes, or none.
    bool ok = Exec(db.get(), "BEGIN IMMEDIATE");
    {
        Stmt del(db.get(), "DELETE FROM " + Quote(table) + " WHERE rowid = ?1");
        for (const Row& r : rows) {
            if (!r.bRemove) continue;
            // After the first failure ok stays false and no further statement runs; each success
            // adds 1 to nRowsRemoved.
            ok = ok && del.BindInt(1, r.rowid) && del.Run();
            result.nRowsRemoved += ok;
        }
        if (!storedTable.empty()) {
            Stmt add(db.get(), "INSERT INTO " + Quote(storedTable) +
                                   " (\"MESID\", \"TIME\") VALUES (?1, ?2)");
            // Stored as decimal seconds since the epoch, which the strtoll above reads back.
            const std::string t = std::to_string(Clock::to_time_t(now));
            for (const std::string& id : firstSeen)
                ok = ok && add.BindText(1, id) && add.BindText(2, t) && add.Run();
            Stmt forget(db.get(), "DELETE FROM " + Quote(storedTable) + " WHERE \"MESID\" = ?1");
            // Drops the first-seen time of every id whose rows all go.
            for (const Row& r : rows)
                if (r.bRemove && !staying.contains(r.mesid) && storedAt.contains(r.mesid))
                    ok = ok && forget.BindText(1, r.mesid) && forget.Run();
        }
    }
    // The rows that stay are numbered on from the first one removed, so row ids run 1..n again
    // as the table store reads them (position i is row id i + 1), in the same order.
    sqlite3_int64 firstRemoved = 0;
    // Because rows are in rowid order, this is the lowest removed rowid.
    for (const Row& r : rows) {
        if (r.bRemove) {
            firstRemoved = r.rowid;
            break;
        }
    }
    // With rows 1..6 and 3 and 5 removed, from is 3, and rows 4 and 6 map to 3 and 4. The rows are
    // set to -3 and -4 first, then flipped back, so no intermediate value collides with a rowid
    // still in use (6 cannot be set to 4 while 4 exists). The DELETE clears any map left by an
    // earlier run on this connection.
    if (ok && firstRemoved > 0) {
        const std::string t = Quote(table);
        const std::string from = std::to_string(firstRemoved);
        ok = Exec(db.get(),
                  "CREATE TEMP TABLE IF NOT EXISTS expire_map "
                  "(old INTEGER PRIMARY KEY, new INTEGER)") &&
             Exec(db.get(), "DELETE FROM expire_map") &&
             Exec(db.get(), "INSERT INTO expire_map SELECT rowid, " + from +
                                " - 1 + row_number() OVER (ORDER BY rowid) FROM " + t +
                                " WHERE rowid > " + from) &&
             Exec(db.get(), "UPDATE " + t +
                                " SET rowid = -(SELECT new FROM expire_map WHERE old = " + t +
                                ".rowid) WHERE rowid > " + from) &&
             Exec(db.get(), "UPDATE " + t + " SET rowid = -rowid WHERE rowid < 0");
    }
    ok = ok && Exec(db.get(), "COMMIT");
    // After the rollback every journaled file still has its row, so RecoverExpiry removes no file
    // and deletes the journal; nRowsRemoved is zeroed because the counted deletes were undone.
    if (!ok) {
        Exec(db.get(), "ROLLBACK");
        // No row went: the journal's files all keep their rows, and it is removed.
        RecoverExpiry(files);
        result.bOk = false;
        result.nRowsRemoved = 0;
        return result;
    }
    if (stop && !stop(ExpiryStep::RowsDeleted)) return result;

    bool bStopped = false;
    // Records whether the hook asked to stop, so the run ends with the journal still in place for
    // RecoverExpiry to finish.
    RemoveFiles(files.Folder(), goners, result, [&](ExpiryStep step) {
        bStopped = stop && !stop(step);
        return !bStopped;
    });
    if (bStopped) return result;
    std::error_code ec;
    fs::remove(files.Folder() / kJournal, ec);
    if (stop && !stop(ExpiryStep::FilesRemoved)) return result;

    // Cached articles older than the cache limit; their rows stay.
    if (settings.nCacheDays > 0) {
        // Measured against the file clock's current time, not the now argument.
        const auto limit = fs::file_time_type::clock::now() - days(settings.nCacheDays);
        for (const Row& r : rows) {
            // Only rows that stay and are not kept; their rows remain while the files go.
            if (r.bRemove || kept.contains(r.mesid)) continue;
            const fs::path file = files.CacheFile(r.mesid);
            if (file.empty()) continue;
            const auto written = fs::last_write_time(file, ec);
            if (ec || written >= limit) continue;
            // The size is read before the file is removed.
            const std::uintmax_t size = SizeOf(file);
            if (fs::remove(file, ec)) {
                ++result.nCacheFilesRemoved;
                result.nBytesFreed += size;
            }
        }
    }

    // A quarter or more: with 1000 rows, 250 removed gives 1000 >= 1000 and the database is
    // compacted, while 249 does not.
    if (result.nRowsRemoved > 0 && result.nRowsRemoved * 4 >= static_cast<long>(rows.size())) {
        result.bCompacted = Exec(db.get(), "VACUUM");
        // TRUNCATE writes the WAL back into the main file and empties it, so the measurement after
        // includes what VACUUM gave back.
        Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        const std::uintmax_t bytesAfter = DatabaseBytes(files.HeaderMdb());
        // Adds only a shrink, which keeps the unsigned subtraction from wrapping.
        if (bytesAfter < bytesBefore) result.nBytesFreed += bytesBefore - bytesAfter;
    }
    return result;
}

std::string DescribeExpiry(const ExpiryResult& r) {
    // Empty when neither rows nor files went; each fixed phrase is converted to Shift-JIS, and the
    // bytes are formatted by DescribeBytes.
    if (r.nRowsRemoved == 0 && r.nCacheFilesRemoved == 0) return {};
    return std::to_string(r.nRowsRemoved) + textcodec::Utf8ToSjis(" 件のヘッダーと ") +
           std::to_string(r.nCacheFilesRemoved) + textcodec::Utf8ToSjis(" 件の記事を削除し、") +
           DescribeBytes(r.nBytesFreed) + textcodec::Utf8ToSjis(" 空けました");
}

bool SetKeep(const fs::path& headerMdb, const std::string& messageId, bool keep) {
    if (messageId.empty()) return false;
    if (!CreateTableIn(kKeepTable, {"MESID"}, headerMdb)) return false;
    CDbTable table;
    if (!table.Open(kKeepTable, headerMdb)) return false;
    const bool there = table.FindFirst("MESID", messageId);
    bool ok = true;
    // Adds a row only when the id is absent, so the table holds no duplicates.
    if (keep && !there)
        ok = table.AddNew() && table.SetField("MESID", messageId.c_str()) && table.Update();
    table.Close();
    // Removal runs after the CDbTable is closed and deletes every row with that MESID through its
    // own connection; it fails when the table cannot be found.
    if (!keep && there) {
        Db db(headerMdb);
        const std::string name = db.get() ? db.Table(kKeepTable) : std::string();
        Stmt s(db.get(), "DELETE FROM " + Quote(name) + " WHERE \"MESID\" = ?1");
        ok = !name.empty() && s && s.BindText(1, messageId) && s.Run();
    }
    return ok;
}

bool IsKept(const fs::path& headerMdb, const std::string& messageId) {
    CDbTable table;
    // False for an empty id, a missing Keep table or no match; unlike SetKeep, this does not
    // create the table.
    const bool kept = !messageId.empty() && table.Open(kKeepTable, headerMdb) &&
                      table.FindFirst("MESID", messageId);
    table.Close();
    return kept;
}

}  // namespace store
