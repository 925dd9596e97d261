#include "kestro/store/ReadMarks.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "kestro/store/CDbTable.h"
#include "kestro/store/DbConnection.h"
#include "kestro/store/HeaderDb.h"

namespace store {

namespace {

// An article counts while its row has a message id (the header tree shows no other row), an
// empty "READ" and an empty "HIDE" (a hidden article is not news the tree offers).
std::string Unread(const std::string& row) {
    return "(" + row + "\"MESID\" IS NOT NULL AND " + row + "\"MESID\" <> '' AND ifnull(" + row +
           "\"READ\", '') = '' AND ifnull(" + row + "\"HIDE\", '') = '')";
}

// Beside the table live two more of our own, kept by triggers in the same transactions as the
// rows, so no kill can part them from the rows:
// - "@Unread", one row: the unread count;
// - "@Read", the read article numbers as ranges lo..hi (disjoint, never adjacent), as a
//   newsreader's newsrc keeps them. They outlive the rows: a row that expiry removed and the
//   update fetched again comes back read.
constexpr const char* kCountTable = "@Unread";
constexpr const char* kRangeTable = "@Read";
// The triggers of the present layout; a file without all of them is brought up to it once (the
// count made again, the ranges completed from the rows). The names of earlier layouts' triggers
// go then.
const char* const kTriggers[] = {"@Unread:insert:2", "@Unread:update:2", "@Unread:delete:2",
                                 "@Read:insert", "@Read:update"};
const char* const kOldTriggers[] = {"@Unread:insert", "@Unread:update", "@Unread:delete"};
constexpr int kTriggerCount = static_cast<int>(std::size(kTriggers));

// A row's article number as the ranges keep it: only a plain decimal number above 0 (at most 18
// digits) has one.
std::string HasNumber(const std::string& row) {
    return "(" + row + "\"Num\" GLOB '[1-9]*' AND NOT " + row + "\"Num\" GLOB '*[^0-9]*' AND length(" +
           row + "\"Num\") <= 18)";
}
std::string Number(const std::string& row) { return "CAST(" + row + "\"Num\" AS INTEGER)"; }
std::string IsRead(const std::string& row) { return "ifnull(" + row + "\"READ\", '') <> ''"; }

// The statements that add the number n to the ranges (merging with a neighbour) when cond
// holds, and those that take it out (splitting its range).
std::string AddNumber(const std::string& n, const std::string& cond) {
    const std::string r = Quote(kRangeTable);
    return "INSERT INTO " + r + " (lo, hi) SELECT coalesce((SELECT lo FROM " + r +
           " WHERE hi = " + n + " - 1), " + n + "), coalesce((SELECT hi FROM " + r +
           " WHERE lo = " + n + " + 1), " + n + ") WHERE " + cond + " AND NOT EXISTS (SELECT 1 FROM " +
           r + " WHERE " + n + " BETWEEN lo AND hi); DELETE FROM " + r + " WHERE " + cond +
           " AND (hi = " + n + " - 1 OR lo = " + n + " + 1);";
}
std::string RemoveNumber(const std::string& n, const std::string& cond) {
    const std::string r = Quote(kRangeTable);
    const std::string within = cond + " AND " + n + " BETWEEN lo AND hi";
    return "INSERT INTO " + r + " (lo, hi) SELECT lo, " + n + " - 1 FROM " + r + " WHERE " +
           within + " AND lo < " + n + "; INSERT INTO " + r + " (lo, hi) SELECT " + n +
           " + 1, hi FROM " + r + " WHERE " + within + " AND hi > " + n + "; DELETE FROM " + r +
           " WHERE " + within + ";";
}

std::unique_ptr<Connection> OpenHeaderFile(const std::filesystem::path& headerMdb,
                                           std::string& table) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(headerMdb, ec)) return nullptr;
    auto c = OpenFile(headerMdb, false, false, false);
    if (!c) return nullptr;
    const auto name = c->FindTable(kHeaderTable);
    if (!name) return nullptr;
    table = *name;
    return c;
}

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool HasLayout(Connection& c, const std::string& table) {
    Stmt triggers(c.db,
                  "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
                  "AND name IN (?2, ?3, ?4, ?5, ?6)");
    if (!triggers || !triggers.BindText(1, table)) return false;
    for (int i = 0; i < kTriggerCount; ++i)
        if (!triggers.BindText(i + 2, kTriggers[i])) return false;
    return triggers.Step() == SQLITE_ROW && triggers.Int(0) == kTriggerCount &&
           c.FindTable(kCountTable) && c.FindTable(kRangeTable);
}

// The kept count; -1 when it is not kept (no count table, or a trigger missing).
long KeptCount(Connection& c, const std::string& table) {
    if (!HasLayout(c, table)) return -1;
    Stmt count(c.db, "SELECT n FROM " + Quote(kCountTable));
    if (!count || count.Step() != SQLITE_ROW) return -1;
    return static_cast<long>(count.Int(0));
}

long CountByWalk(Connection& c, const std::string& table) {
    Stmt count(c.db, "SELECT count(*) FROM " + Quote(table) + " WHERE " + Unread(""));
    if (!count || count.Step() != SQLITE_ROW) return -1;
    return static_cast<long>(count.Int(0));
}

// The ranges made again from what they held and the numbers of the rows marked read: marks
// made while a trigger was missing are not lost.
bool CompleteRanges(Connection& c, const std::string& table) {
    std::vector<std::pair<sqlite3_int64, sqlite3_int64>> ranges;
    {
        Stmt held(c.db, "SELECT lo, hi FROM " + Quote(kRangeTable));
        Stmt read(c.db, "SELECT " + Number("") + " FROM " + Quote(table) + " WHERE " +
                            HasNumber("") + " AND " + IsRead(""));
        if (!held || !read) return false;
        while (held.Step() == SQLITE_ROW)
            if (held.Int(0) <= held.Int(1)) ranges.emplace_back(held.Int(0), held.Int(1));
        while (read.Step() == SQLITE_ROW) ranges.emplace_back(read.Int(0), read.Int(0));
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<sqlite3_int64, sqlite3_int64>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    if (!Exec(c.db, "DELETE FROM " + Quote(kRangeTable))) return false;
    Stmt add(c.db, "INSERT INTO " + Quote(kRangeTable) + " (lo, hi) VALUES (?1, ?2)");
    for (const auto& [lo, hi] : merged)
        if (!add || !add.BindInt(1, lo) || !add.BindInt(2, hi) || !add.Run()) return false;
    return true;
}

// Brings the file up to the present layout, in one transaction: the count made again, the
// ranges completed, the triggers made.
bool MakeLayout(Connection& c, const std::string& table) {
    if (!Exec(c.db, "BEGIN IMMEDIATE")) return false;
    const std::string t = Quote(table);
    const std::string n = Quote(kCountTable);
    const std::string set = "UPDATE " + n + " SET n = n";
    const std::string number = Number("NEW.");
    bool ok =
        Exec(c.db, "DROP TABLE IF EXISTS " + n) &&
        Exec(c.db, "CREATE TABLE " + n + " (n INTEGER NOT NULL)") &&
        Exec(c.db, "INSERT INTO " + n + " SELECT count(*) FROM " + t + " WHERE " + Unread("")) &&
        Exec(c.db, "CREATE TABLE IF NOT EXISTS " + Quote(kRangeTable) +
                       " (lo INTEGER NOT NULL, hi INTEGER NOT NULL)") &&
        CompleteRanges(c, table);
    const std::string bodies[] = {
        "AFTER INSERT ON " + t + " BEGIN " + set + " + " + Unread("NEW.") + "; END",
        "AFTER UPDATE ON " + t + " BEGIN " + set + " + " + Unread("NEW.") + " - " + Unread("OLD.") +
            "; END",
        "AFTER DELETE ON " + t + " BEGIN " + set + " - " + Unread("OLD.") + "; END",
        // A row stored unread whose number was read comes back read; a row stored read adds
        // its number.
        "AFTER INSERT ON " + t + " WHEN " + HasNumber("NEW.") + " BEGIN UPDATE " + t +
            " SET \"READ\" = 'YES' WHERE rowid = NEW.rowid AND NOT " + IsRead("NEW.") +
            " AND EXISTS (SELECT 1 FROM " + Quote(kRangeTable) + " WHERE " + number +
            " BETWEEN lo AND hi); " + AddNumber(number, IsRead("NEW.")) + " END",
        // A mark made or taken back, by whatever writer.
        "AFTER UPDATE OF \"READ\" ON " + t + " WHEN " + HasNumber("NEW.") + " AND " +
            IsRead("NEW.") + " <> " + IsRead("OLD.") + " BEGIN " +
            AddNumber(number, IsRead("NEW.")) + " " + RemoveNumber(number, "NOT " + IsRead("NEW.")) +
            " END"};
    for (const char* old : kOldTriggers)
        ok = ok && Exec(c.db, "DROP TRIGGER IF EXISTS " + Quote(old));
    for (int i = 0; ok && i < kTriggerCount; ++i)
        ok = Exec(c.db, "DROP TRIGGER IF EXISTS " + Quote(kTriggers[i])) &&
             Exec(c.db, "CREATE TRIGGER " + Quote(kTriggers[i]) + " " + bodies[i]);
    if (ok && Exec(c.db, "COMMIT")) return true;
    Exec(c.db, "ROLLBACK");
    return false;
}

}  // namespace

long CountUnread(const std::filesystem::path& headerMdb) {
    return Guarded(-1L, [&] {
        std::string table;
        auto c = OpenHeaderFile(headerMdb, table);
        if (!c) return -1L;
        long n = KeptCount(*c, table);
        if (n >= 0) return n;
        // Not kept yet (or no longer): counted once, and kept when the file can take it now. A
        // writer at work (an update paused in the middle of its transaction) is not waited for:
        // the rows are counted without a lock, and the count is kept by a later call.
        sqlite3_busy_timeout(c->db, 0);
        const bool kept = MakeLayout(*c, table);
        sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
        if (kept && (n = KeptCount(*c, table)) >= 0) return n;
        return CountByWalk(*c, table);
    });
}

bool KeepReadMarks(const std::filesystem::path& headerMdb) {
    return Guarded(false, [&] {
        std::string table;
        auto c = OpenHeaderFile(headerMdb, table);
        return c && (HasLayout(*c, table) || MakeLayout(*c, table));
    });
}

std::vector<std::pair<long long, long long>> ReadRanges(const std::filesystem::path& headerMdb) {
    return Guarded(std::vector<std::pair<long long, long long>>{}, [&] {
        std::vector<std::pair<long long, long long>> ranges;
        std::string table;
        auto c = OpenHeaderFile(headerMdb, table);
        if (!c || !c->FindTable(kRangeTable)) return ranges;
        Stmt s(c->db, "SELECT lo, hi FROM " + Quote(kRangeTable) + " ORDER BY lo");
        while (s && s.Step() == SQLITE_ROW) ranges.emplace_back(s.Int(0), s.Int(1));
        return ranges;
    });
}

bool SetRead(const std::filesystem::path& headerMdb, const std::string& num, bool read) {
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return false;
    const bool stored = table.FindFirst("Num", num) && table.Edit() &&
                        table.SetField("READ", read ? "YES" : nullptr) && table.Update();
    table.Close();
    return stored;
}

long MarkNumbersRead(const std::filesystem::path& headerMdb, const std::vector<std::string>& nums) {
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return 0;
    const bool bTrans = table.m_dbAccess.BeginTrans();
    long marked = 0;
    for (const std::string& num : nums) {
        if (table.FindFirst("Num", num) && table.Edit() && table.SetField("READ", "YES") &&
            table.Update())
            ++marked;
    }
    if (bTrans && !table.m_dbAccess.CommitTrans()) marked = 0;
    table.Close();
    return marked;
}

bool MarkAllRead(const std::filesystem::path& headerMdb) {
    return Guarded(false, [&] {
        std::string table;
        auto c = OpenHeaderFile(headerMdb, table);
        if (!c) return false;
        // One statement is one transaction.
        Stmt mark(c->db, "UPDATE " + Quote(table) +
                             " SET \"READ\" = 'YES' WHERE ifnull(\"READ\", '') = ''");
        return mark && mark.Run();
    });
}

}  // namespace store
