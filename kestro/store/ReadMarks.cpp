#include "kestro/store/ReadMarks.h"

#include <system_error>

#include "kestro/store/CDbTable.h"
#include "kestro/store/DbConnection.h"
#include "kestro/store/HeaderDb.h"

namespace store {

namespace {

// An article counts while its row has a message id (the header tree shows no other row) and an
// empty "READ".
std::string Unread(const std::string& row) {
    return "(" + row + "\"MESID\" IS NOT NULL AND " + row + "\"MESID\" <> '' AND ifnull(" + row +
           "\"READ\", '') = '')";
}

// The count lives in the file beside the table, in a table of one row that three triggers keep
// in step with every row added, changed or removed: the count changes in the same transaction
// as the rows it counts, so no kill can part them.
constexpr const char* kCountTable = "@Unread";
const char* const kTriggers[] = {"@Unread:insert", "@Unread:update", "@Unread:delete"};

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

// The kept count; -1 when it is not kept (no count table, or a trigger missing).
long KeptCount(Connection& c, const std::string& table) {
    Stmt triggers(c.db,
                  "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
                  "AND name IN (?2, ?3, ?4)");
    if (!triggers || !triggers.BindText(1, table)) return -1;
    for (int i = 0; i < 3; ++i)
        if (!triggers.BindText(i + 2, kTriggers[i])) return -1;
    if (triggers.Step() != SQLITE_ROW || triggers.Int(0) != 3) return -1;
    Stmt count(c.db, "SELECT n FROM " + Quote(kCountTable));
    if (!count || count.Step() != SQLITE_ROW) return -1;
    return static_cast<long>(count.Int(0));
}

long CountByWalk(Connection& c, const std::string& table) {
    Stmt count(c.db, "SELECT count(*) FROM " + Quote(table) + " WHERE " + Unread(""));
    if (!count || count.Step() != SQLITE_ROW) return -1;
    return static_cast<long>(count.Int(0));
}

// Counts the table once and keeps the count from then on, in one transaction.
bool KeepCount(Connection& c, const std::string& table) {
    if (!Exec(c.db, "BEGIN IMMEDIATE")) return false;
    const std::string t = Quote(table);
    const std::string n = Quote(kCountTable);
    const std::string set = "UPDATE " + n + " SET n = n";
    bool ok =
        Exec(c.db, "DROP TABLE IF EXISTS " + n) &&
        Exec(c.db, "CREATE TABLE " + n + " (n INTEGER NOT NULL)") &&
        Exec(c.db, "INSERT INTO " + n + " SELECT count(*) FROM " + t + " WHERE " + Unread(""));
    const std::string bodies[] = {
        "AFTER INSERT ON " + t + " BEGIN " + set + " + " + Unread("NEW.") + "; END",
        "AFTER UPDATE ON " + t + " BEGIN " + set + " + " + Unread("NEW.") + " - " + Unread("OLD.") +
            "; END",
        "AFTER DELETE ON " + t + " BEGIN " + set + " - " + Unread("OLD.") + "; END"};
    for (int i = 0; ok && i < 3; ++i)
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
        const bool kept = KeepCount(*c, table);
        sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
        if (kept && (n = KeptCount(*c, table)) >= 0) return n;
        return CountByWalk(*c, table);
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
