#include "kestro/store/CDbAccess.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <system_error>

namespace store {
namespace {

// ---------------------------------------------------------------------------------------------
// Small helpers

unsigned char AsciiLower(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

// Equal ignoring the case of ASCII letters; the two bytes of a Shift-JIS character are
// compared as they are.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (CTextConverter::IsLeadByte(ca)) {
            if (ca != cb) return false;
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i]) return false;
            }
            continue;
        }
        if (AsciiLower(ca) != AsciiLower(cb)) return false;
    }
    return true;
}

// Names compare as the engine compares identifiers: ASCII letters without regard to case, every
// other byte as it is.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(static_cast<unsigned char>(a[i])) !=
            AsciiLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}

std::string Quote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Index names are one namespace per file, so ours carry their table's name: "<kind>:<length of
// table name>:<table>:<name>" keeps every (table, name) pair distinct.
std::string IndexName(const char* kind, const std::string& table, const std::string& name) {
    return std::string(kind) + ":" + std::to_string(table.size()) + ":" + table + ":" + name;
}

class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, const std::string& sql) { Prepare(db, sql); }
    ~Stmt() { sqlite3_finalize(m_p); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(m_p);
        m_p = nullptr;
        return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_p,
                                  nullptr) == SQLITE_OK;
    }
    explicit operator bool() const { return m_p != nullptr; }
    sqlite3_stmt* get() const { return m_p; }
    bool BindText(int i, const std::string& v) {
        return sqlite3_bind_text(m_p, i, v.data(), static_cast<int>(v.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool BindInt(int i, sqlite3_int64 v) { return sqlite3_bind_int64(m_p, i, v) == SQLITE_OK; }
    int Step() { return m_p ? sqlite3_step(m_p) : SQLITE_MISUSE; }
    // Runs a statement that yields nothing (or whose rows are not wanted) to its end.
    bool Run() {
        int rc;
        while ((rc = Step()) == SQLITE_ROW) {
        }
        sqlite3_reset(m_p);
        return rc == SQLITE_DONE;
    }
    void Reset() { sqlite3_reset(m_p); }
    sqlite3_int64 Int(int col) const { return sqlite3_column_int64(m_p, col); }
    std::string Text(int col) const {
        const auto* t = sqlite3_column_text(m_p, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_p, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_p = nullptr;
};

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs the statements as one transaction; inside a transaction the caller began, as a savepoint
// of it.
bool ExecTransaction(sqlite3* db, const std::vector<std::string>& statements) {
    const bool nested = !sqlite3_get_autocommit(db);
    const char* begin = nested ? "SAVEPOINT statements" : "BEGIN IMMEDIATE";
    const char* commit = nested ? "RELEASE statements" : "COMMIT";
    const char* rollback = nested ? "ROLLBACK TO statements; RELEASE statements" : "ROLLBACK";
    if (!Exec(db, begin)) return false;
    for (const auto& sql : statements) {
        if (!Exec(db, sql)) {
            Exec(db, rollback);
            return false;
        }
    }
    if (Exec(db, commit)) return true;
    Exec(db, rollback);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recordset: a keyset over a table, the current record and the record being added or edited.

struct Recordset;

// Every recordset of the process that may hold a read cursor. A write releases them all
// first, so no reader delays a writer and every walk sees what was written before it moves on.
std::vector<Recordset*>& OpenRecordsets() {
    static auto* list = new std::vector<Recordset*>;  // outlives every recordset
    return *list;
}

struct Recordset {
    enum class EditMode { None, Add, Edit };

    sqlite3* db = nullptr;
    std::string table;                // the table's name as the file holds it
    std::string rowid;                // how the row id is named in statements
    std::vector<std::string> columns; // field names, in table order
    std::vector<std::size_t> sizes;   // field sizes in bytes
    bool readOnly = false;

    // Keyset: while dense, position i is row id i + 1 for i < denseCount; otherwise keys[i].
    bool dense = true;
    sqlite3_int64 denseCount = 0;
    std::vector<sqlite3_int64> keys;

    long pos = 0;                      // current position; == Count() past the end
    long loadedPos = -1;               // position whose row is loaded
    bool haveRow = false;              // the loaded row exists
    bool live = false;                 // its values are still those of the cursor's row
    std::vector<std::string> values;
    std::vector<char> nulls;

    Stmt cursor;                       // rows from a row id on, in table order
    bool cursorActive = false;
    sqlite3_int64 cursorRowid = 0;     // row id of the row the cursor stands on

    std::map<std::string, std::unique_ptr<Stmt>> finds;  // FindFirst / FindLast statements

    EditMode mode = EditMode::None;
    sqlite3_int64 editRowid = 0;
    std::vector<std::string> editValues;
    std::vector<char> editNulls, dirty;

    Recordset() { OpenRecordsets().push_back(this); }
    ~Recordset() {
        auto& list = OpenRecordsets();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    long Count() const {
        return dense ? static_cast<long>(denseCount) : static_cast<long>(keys.size());
    }
    sqlite3_int64 KeyAt(long p) const { return dense ? p + 1 : keys[static_cast<size_t>(p)]; }
    long PositionOf(sqlite3_int64 id) const {
        if (dense) return (id >= 1 && id <= denseCount) ? static_cast<long>(id - 1) : -1;
        auto it = std::lower_bound(keys.begin(), keys.end(), id);
        return (it != keys.end() && *it == id) ? static_cast<long>(it - keys.begin()) : -1;
    }
    sqlite3_int64 MaxKey() const { return dense ? denseCount : (keys.empty() ? 0 : keys.back()); }

    // Fields are mostly read in table order, so the search starts after the last one found.
    int Column(const std::string& name) const {
        const std::size_t n = columns.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (lastColumn + 1 + k) % n;
            if (SameName(columns[i], name)) {
                lastColumn = i;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    mutable std::size_t lastColumn = 0;

    // Copies the loaded row out of the cursor, so the cursor may move or close.
    void Settle() {
        if (!live) return;
        LoadFromCursor();
        live = false;
    }

    void ReleaseCursor() {
        Settle();
        if (cursorActive) cursor.Reset();
        cursorActive = false;
    }

    // The loaded row's text of a field; false when it is Null or not text.
    bool Value(int col, const char*& text, std::size_t& size) const {
        if (live) {
            sqlite3_stmt* st = cursor.get();
            if (sqlite3_column_type(st, col + 1) != SQLITE_TEXT) return false;
            text = reinterpret_cast<const char*>(sqlite3_column_text(st, col + 1));
            size = static_cast<std::size_t>(sqlite3_column_bytes(st, col + 1));
            return text != nullptr;
        }
        if (nulls[col]) return false;
        text = values[col].data();
        size = values[col].size();
        return true;
    }

    // The row ids turned out not to run 1..n (a file written by something else): take the
    // keyset row by row, keeping the current record where it is.
    bool Materialize() {
        const sqlite3_int64 current = (pos < Count()) ? KeyAt(pos) : 0;
        const long oldCount = Count();
        Stmt s(db, "SELECT " + rowid + " FROM " + Quote(table) + " WHERE " + rowid +
                       " <= ?1 ORDER BY " + rowid);
        if (!s) return false;
        s.BindInt(1, denseCount);
        std::vector<sqlite3_int64> found;
        while (s.Step() == SQLITE_ROW) found.push_back(s.Int(0));
        keys = std::move(found);
        dense = false;
        ReleaseCursor();
        loadedPos = -1;
        if (pos >= oldCount) {
            pos = Count();
        } else {
            auto it = std::lower_bound(keys.begin(), keys.end(), current);
            pos = static_cast<long>(it - keys.begin());
        }
        return true;
    }

    void LoadFromCursor() {
        const int n = static_cast<int>(columns.size());
        for (int i = 0; i < n; ++i) {
            sqlite3_stmt* st = cursor.get();
            if (sqlite3_column_type(st, i + 1) == SQLITE_TEXT) {
                values[i].assign(reinterpret_cast<const char*>(sqlite3_column_text(st, i + 1)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(st, i + 1)));
                nulls[i] = 0;
            } else {
                values[i].clear();
                nulls[i] = 1;
            }
        }
    }

    // Reads the current position's row, once per move.
    bool EnsureRow() {
        if (pos < 0 || pos >= Count()) {
            haveRow = false;
            return false;
        }
        if (loadedPos == pos) return haveRow;
        live = false;
        loadedPos = -1;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const sqlite3_int64 want = KeyAt(pos);
            int rc;
            // The cursor steps on when the wanted row follows the one it stands on.
            if (cursorActive && pos > 0 && KeyAt(pos - 1) == cursorRowid) {
                rc = cursor.Step();
            } else {
                cursor.Reset();
                cursor.BindInt(1, want);
                rc = cursor.Step();
            }
            if (rc == SQLITE_ROW) {
                cursorActive = true;
                cursorRowid = cursor.Int(0);
                if (cursorRowid == want) {
                    live = true;
                    loadedPos = pos;
                    haveRow = true;
                    return true;
                }
            } else {
                ReleaseCursor();
            }
            // The row is not there: either the row ids have gaps (take the real keyset and
            // look again) or another writer removed it.
            if (!dense || !Materialize()) break;
            if (pos >= Count()) break;
        }
        loadedPos = pos;
        haveRow = false;
        std::fill(nulls.begin(), nulls.end(), 1);
        return false;
    }

    void CancelEdit() { mode = EditMode::None; }
};

void ReleaseAllCursors() {
    for (Recordset* rs : OpenRecordsets()) rs->ReleaseCursor();
}

// ---------------------------------------------------------------------------------------------
// Connection: the open file, its table definition and its recordset.

struct NewField {
    std::string name;
    int size = kTextSize;
    bool required = false;
};

// Idle connections, kept for the next open of the same file: closing the last connection to a
// file would checkpoint and sync it, which made every open-write-close cycle cost milliseconds;
// a kept connection also keeps its page cache. A kept connection is used again only for the
// same file (same device and inode, so a file replaced in between gets a new connection) and
// only in the process that opened it.
bool g_poolClosed = false;  // the pool is gone (the process is ending)

class ConnectionPool {
public:
    ~ConnectionPool() {
        if (m_pid == getpid())
            for (auto& e : m_idle) sqlite3_close_v2(e.db);
        g_poolClosed = true;
    }

    sqlite3* Take(const std::string& key, const struct stat& st) {
        Forget();
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->key != key) continue;
            sqlite3* db = it->db;
            const bool same = it->dev == st.st_dev && it->ino == st.st_ino;
            m_idle.erase(it);
            if (same) return db;
            sqlite3_close_v2(db);
            return nullptr;
        }
        return nullptr;
    }

    void Give(const std::string& key, const struct stat& st, sqlite3* db) {
        Forget();
        if (m_idle.size() >= kSize) {
            sqlite3_close_v2(m_idle.front().db);
            m_idle.erase(m_idle.begin());
        }
        m_idle.push_back({key, st.st_dev, st.st_ino, db});
    }

    // Closes every idle connection to the file (before it is opened exclusively).
    void Drop(const std::string& path) {
        Forget();
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (it->key.compare(1, std::string::npos, path) == 0) {
                sqlite3_close_v2(it->db);
                it = m_idle.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    static constexpr std::size_t kSize = 4;
    struct Entry {
        std::string key;
        dev_t dev;
        ino_t ino;
        sqlite3* db;
    };
    // A forked child must not touch its parent's connections: it leaves them alone.
    void Forget() {
        if (m_pid != getpid()) {
            m_idle.clear();
            m_pid = getpid();
        }
    }
    std::vector<Entry> m_idle;
    pid_t m_pid = getpid();
};

ConnectionPool& Pool() {
    static ConnectionPool pool;
    return pool;
}

struct Connection {
    sqlite3* db = nullptr;
    bool readOnly = false;
    bool poolable = false;
    std::string poolKey;     // read-only flag and absolute path
    struct stat fileStat {};

    // Table definition: either a new one (pending its append) or an existing table.
    bool defOpen = false;
    bool defIsNew = false;
    std::string defName;
    std::vector<NewField> newFields;
    std::vector<CDbIndexInfo> newIndexes;

    std::unique_ptr<Recordset> rs;

    ~Connection() {
        rs.reset();
        if (!db) return;
        struct stat st {};
        if (poolable && !g_poolClosed && sqlite3_get_autocommit(db) && sqlite3_next_stmt(db, nullptr) == nullptr &&
            ::stat(poolKey.c_str() + 1, &st) == 0 && st.st_dev == fileStat.st_dev &&
            st.st_ino == fileStat.st_ino)
            Pool().Give(poolKey, st, db);
        else
            sqlite3_close_v2(db);
    }

    // The stored name of an existing table whose name matches, ignoring case.
    std::optional<std::string> FindTable(const std::string& name) const {
        Stmt s(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                   "COLLATE NOCASE AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        if (!s || !s.BindText(1, name) || s.Step() != SQLITE_ROW) return std::nullopt;
        return s.Text(0);
    }

    bool HasIndex(const std::string& name) const {
        Stmt s(db, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1");
        return s && s.BindText(1, name) && s.Step() == SQLITE_ROW;
    }
};

std::string IndexStatement(const std::string& table, const CDbIndexInfo& info,
                           const std::vector<std::string>& fields) {
    std::string sql = info.m_bUnique || info.m_bPrimary ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    sql += Quote(IndexName("index", table, info.m_strName)) + " ON " + Quote(table) + " (";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) sql += ", ";
        sql += Quote(fields[i]);
        if (info.m_pFieldInfos[i].m_bDescending) sql += " DESC";
    }
    return sql + ")";
}

// The fields an index description names (at most m_nFields of them).
std::vector<std::string> IndexFields(const CDbIndexInfo& info) {
    std::size_t n = info.m_pFieldInfos.size();
    if (info.m_nFields > 0) n = std::min(n, static_cast<std::size_t>(info.m_nFields));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(info.m_pFieldInfos[i].m_strName);
    return out;
}

bool AppendNewTable(Connection& c) {
    std::string create = "CREATE TABLE " + Quote(c.defName) + " (";
    for (std::size_t i = 0; i < c.newFields.size(); ++i) {
        const NewField& f = c.newFields[i];
        if (i) create += ", ";
        create += Quote(f.name) + " TEXT(" + std::to_string(f.size) + ")";
        if (f.required) create += " NOT NULL";
    }
    create += ")";
    std::vector<std::string> statements{create};
    for (const auto& info : c.newIndexes)
        statements.push_back(IndexStatement(c.defName, info, IndexFields(info)));
    ReleaseAllCursors();
    return ExecTransaction(c.db, statements);
}

std::unique_ptr<Connection> OpenFile(const std::filesystem::path& file, bool create,
                                     bool exclusive, bool readOnly) {
    auto c = std::make_unique<Connection>();
    std::error_code ec;
    const std::string path = std::filesystem::absolute(file, ec).lexically_normal().string();
    if (ec) return nullptr;
    c->readOnly = readOnly;
    c->poolKey = (readOnly ? "r" : "w") + path;
    if (exclusive && !g_poolClosed) Pool().Drop(path);
    if (!create && !exclusive && !g_poolClosed && ::stat(path.c_str(), &c->fileStat) == 0) {
        if ((c->db = Pool().Take(c->poolKey, c->fileStat))) {
            c->poolable = true;
            return c;
        }
    }
    // One thread uses a connection at a time: no per-call locking.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(c->db, 5000);
    // A file from elsewhere may carry triggers or views: they get no application functions and
    // no way to damage the file's structure.
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (exclusive && !Exec(c->db, "PRAGMA locking_mode = EXCLUSIVE")) return nullptr;
    if (!readOnly) {
        // Reading the journal mode also proves that the file is a database. NORMAL keeps every
        // committed write across a kill of the process; the file stays sound across any crash.
        Stmt s(c->db, "PRAGMA journal_mode = WAL");
        if (!s || s.Step() != SQLITE_ROW) return nullptr;
        s.Reset();
        if (!Exec(c->db, "PRAGMA synchronous = NORMAL")) return nullptr;
    }
    {
        Stmt check(c->db, "SELECT count(*) FROM sqlite_schema");
        if (!check || check.Step() != SQLITE_ROW) return nullptr;
    }
    c->poolable = !exclusive && ::stat(path.c_str(), &c->fileStat) == 0;
    return c;
}

std::unique_ptr<Recordset> MakeRecordset(Connection& c, const std::string& table, bool readOnly) {
    auto rs = std::make_unique<Recordset>();
    rs->db = c.db;
    rs->table = table;
    rs->readOnly = readOnly || c.readOnly;
    {
        Stmt info(c.db, "SELECT name, type FROM pragma_table_info(?1)");
        if (!info || !info.BindText(1, table)) return nullptr;
        while (info.Step() == SQLITE_ROW) {
            rs->columns.push_back(info.Text(0));
            const std::string type = info.Text(1);
            std::size_t size = kTextSize;
            if (auto open = type.find('('); open != std::string::npos) {
                const long n = std::strtol(type.c_str() + open + 1, nullptr, 10);
                if (n > 0 && n < kTextSize) size = static_cast<std::size_t>(n);
            }
            rs->sizes.push_back(size);
        }
    }
    if (rs->columns.empty()) return nullptr;
    // A field may itself be called "rowid"; the row id then goes by one of its other names.
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        if (rs->Column(name) < 0) {
            rs->rowid = name;
            break;
        }
    }
    if (rs->rowid.empty()) return nullptr;

    const std::string from = " FROM " + Quote(table);
    Stmt maxId(c.db, "SELECT max(" + rs->rowid + ")" + from);
    Stmt minId(c.db, "SELECT min(" + rs->rowid + ")" + from);
    if (!maxId || !minId || maxId.Step() != SQLITE_ROW || minId.Step() != SQLITE_ROW)
        return nullptr;
    const sqlite3_int64 maxKey = maxId.Int(0);
    const bool empty = sqlite3_column_type(minId.get(), 0) == SQLITE_NULL;
    rs->denseCount = empty ? 0 : maxKey;
    rs->dense = empty || minId.Int(0) == 1;

    std::string select = "SELECT " + rs->rowid;
    for (const auto& col : rs->columns) select += ", " + Quote(col);
    select += from + " WHERE " + rs->rowid + " >= ?1 ORDER BY " + rs->rowid;
    if (!rs->cursor.Prepare(c.db, select)) return nullptr;

    const std::size_t n = rs->columns.size();
    rs->values.assign(n, {});
    rs->nulls.assign(n, 1);
    rs->editValues.assign(n, {});
    rs->editNulls.assign(n, 1);
    rs->dirty.assign(n, 0);
    if (!rs->dense) {
        rs->denseCount = maxKey;
        if (!rs->Materialize()) return nullptr;
    }
    rs->pos = 0;
    return rs;
}

// Every engine failure stops here: the operation yields its failure result.
template <typename T, typename F>
T Guarded(T failure, F&& f) {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

}  // namespace store

using store::Connection;
using store::Recordset;

namespace store {

std::string CutToFieldSize(const std::string& text, std::size_t size) {
    std::string s = text.substr(0, text.find('\0'));
    if (s.size() <= size) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = CTextConverter::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
        if (i + len > size) break;
        i += len;
    }
    return s.substr(0, i);
}

std::string RemoveDots(const std::string& name) {
    std::string s = name.substr(0, 1023);
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

}  // namespace store

// -------------------------------------------------------------------------------------------------

CDbAccess::CDbAccess() = default;

CDbAccess::~CDbAccess() { CloseAll(); }

void CDbAccess::CloseAll() {
    m_pDb.reset();
    m_bAppendPending = false;
}

bool CDbAccess::CreateDatabase(const std::filesystem::path& fileName, const std::string& locale,
                               int options) {
    return store::Guarded(false, [&] {
        CloseAll();
        std::string lower = locale;
        for (char& ch : lower) ch = static_cast<char>(store::AsciiLower(ch));
        if (lower.find(";pwd=") != std::string::npos) return false;
        std::error_code ec;
        if (fileName.empty() || std::filesystem::symlink_status(fileName, ec).type() !=
                                    std::filesystem::file_type::not_found)
            return false;
        m_pDb = store::OpenFile(fileName, true, false, false);
        return m_pDb != nullptr;
    });
}

bool CDbAccess::OpenDatabase(const std::filesystem::path& fileName, bool exclusive,
                             bool readOnly, const std::string& connect) {
    return store::Guarded(false, [&] {
        CloseAll();
        m_strPath = fileName;
        // A password travels as ";PWD=..." in the connect text. The files carry no password,
        // and a database without one opens whatever password is given.
        if (fileName.empty()) return false;
        m_pDb = store::OpenFile(fileName, false, exclusive, readOnly);
        return m_pDb != nullptr;
    });
}

bool CDbAccess::OpenTable(const std::filesystem::path& fileName, const std::string& tableName,
                          bool exclusive, bool readOnly, const std::string& connect) {
    return OpenDatabase(fileName, exclusive, readOnly, connect) && OpenTableDef(tableName) &&
           OpenRecordset(store::kDynaset, 0);
}

bool CDbAccess::BeginTrans() {
    return store::Guarded(false, [&] {
        if (!m_pDb || m_pDb->readOnly || !sqlite3_get_autocommit(m_pDb->db)) return false;
        store::ReleaseAllCursors();
        return store::Exec(m_pDb->db, "BEGIN IMMEDIATE");
    });
}

bool CDbAccess::CommitTrans() {
    return store::Guarded(false, [&] {
        if (!m_pDb || sqlite3_get_autocommit(m_pDb->db)) return false;
        store::ReleaseAllCursors();
        if (store::Exec(m_pDb->db, "COMMIT")) return true;
        store::Exec(m_pDb->db, "ROLLBACK");
        return false;
    });
}

bool CDbAccess::Rollback() {
    return store::Guarded(false, [&] {
        if (!m_pDb || sqlite3_get_autocommit(m_pDb->db)) return false;
        store::ReleaseAllCursors();
        m_pDb->rs.reset();
        m_pDb->defOpen = false;
        m_bAppendPending = false;
        return store::Exec(m_pDb->db, "ROLLBACK");
    });
}

bool CDbAccess::CreateTableDef(const std::string& tableName) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !CloseTableDef() || !store::ValidName(tableName)) return false;
        Connection& c = *m_pDb;
        c.defOpen = true;
        c.defIsNew = true;
        c.defName = tableName;
        c.newFields.clear();
        c.newIndexes.clear();
        return true;
    });
}

bool CDbAccess::OpenTableDef(const std::string& tableName) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !CloseTableDef() || !store::ValidName(tableName)) return false;
        Connection& c = *m_pDb;
        auto name = c.FindTable(tableName);
        if (!name) return false;
        c.defOpen = true;
        c.defIsNew = false;
        c.defName = *name;
        return true;
    });
}

bool CDbAccess::CloseTableDef() {
    return store::Guarded(false, [&] {
        if (!m_pDb) return false;
        Connection& c = *m_pDb;
        if (m_bAppendPending) {
            if (!store::AppendNewTable(c)) return false;
        }
        m_bAppendPending = false;
        c.defOpen = false;
        c.defIsNew = false;
        c.newFields.clear();
        c.newIndexes.clear();
        return true;
    });
}

bool CDbAccess::DeleteTableDef(const std::string& tableName) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !store::ValidName(tableName)) return false;
        Connection& c = *m_pDb;
        auto name = c.FindTable(tableName);
        if (!name) return false;
        if (c.rs && store::SameName(c.rs->table, *name)) c.rs.reset();
        if (c.defOpen && !c.defIsNew && store::SameName(c.defName, *name)) c.defOpen = false;
        store::ReleaseAllCursors();
        return store::Exec(c.db, "DROP TABLE " + store::Quote(*name));
    });
}

bool CDbAccess::CreateField(const std::string& fieldName, int size, int attributes) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->defOpen || !m_pDb->defIsNew) return false;
        Connection& c = *m_pDb;
        if (!store::ValidName(fieldName) || size < 1 || size > store::kTextSize) return false;
        for (const auto& f : c.newFields)
            if (store::SameName(f.name, fieldName)) return false;
        c.newFields.push_back({fieldName, size, false});
        m_bAppendPending = true;
        return true;
    });
}

bool CDbAccess::CreateIndex(const CDbIndexInfo& info) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->defOpen || !store::ValidName(info.m_strName)) return false;
        Connection& c = *m_pDb;
        const auto fields = store::IndexFields(info);
        if (fields.empty()) return false;
        for (const auto& f : fields)
            if (!store::ValidName(f)) return false;
        const bool required = info.m_bPrimary || info.m_bRequired;
        if (c.defIsNew) {
            for (const auto& existing : c.newIndexes)
                if (store::SameName(existing.m_strName, info.m_strName)) return false;
            for (const auto& f : fields) {
                auto it = std::find_if(c.newFields.begin(), c.newFields.end(),
                                       [&](const store::NewField& nf) {
                                           return store::SameName(nf.name, f);
                                       });
                if (it == c.newFields.end()) return false;
            }
            for (const auto& f : fields)
                for (auto& nf : c.newFields)
                    if (store::SameName(nf.name, f) && required) nf.required = true;
            c.newIndexes.push_back(info);
            return true;
        }
        store::ReleaseAllCursors();
        return store::Exec(c.db, store::IndexStatement(c.defName, info, fields));
    });
}

bool CDbAccess::OpenRecordset(int type, int options) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->defOpen || m_pDb->defIsNew) return false;
        Connection& c = *m_pDb;
        c.rs.reset();
        c.rs = store::MakeRecordset(c, c.defName, type == store::kSnapshot);
        return c.rs != nullptr;
    });
}

bool CDbAccess::AddNew() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs || m_pDb->rs->readOnly) return false;
        Recordset& rs = *m_pDb->rs;
        rs.mode = Recordset::EditMode::Add;
        for (std::size_t i = 0; i < rs.columns.size(); ++i) {
            rs.editValues[i].clear();
            rs.editNulls[i] = 1;
            rs.dirty[i] = 0;
        }
        return true;
    });
}

bool CDbAccess::Edit() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs || m_pDb->rs->readOnly) return false;
        Recordset& rs = *m_pDb->rs;
        rs.CancelEdit();
        // Edit starts from the row as it is now in the file.
        rs.ReleaseCursor();
        rs.loadedPos = -1;
        if (!rs.EnsureRow()) return false;
        rs.Settle();
        rs.mode = Recordset::EditMode::Edit;
        rs.editRowid = rs.KeyAt(rs.pos);
        rs.editValues = rs.values;
        rs.editNulls = rs.nulls;
        std::fill(rs.dirty.begin(), rs.dirty.end(), 0);
        return true;
    });
}

bool CDbAccess::Update() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs || m_pDb->rs->readOnly) return false;
        Recordset& rs = *m_pDb->rs;
        if (rs.mode == Recordset::EditMode::None) return false;
        std::vector<int> changed;
        // An edited field that still holds what it held is not written again, so indexes on
        // it are left alone.
        const bool editing = rs.mode == Recordset::EditMode::Edit && rs.loadedPos == rs.pos;
        for (std::size_t i = 0; i < rs.columns.size(); ++i) {
            if (!rs.dirty[i]) continue;
            if (editing && rs.editNulls[i] == rs.nulls[i] &&
                (rs.nulls[i] || rs.editValues[i] == rs.values[i]))
                continue;
            changed.push_back(static_cast<int>(i));
        }
        store::ReleaseAllCursors();
        store::Stmt s;
        if (rs.mode == Recordset::EditMode::Add) {
            std::string sql = "INSERT INTO " + store::Quote(rs.table);
            if (changed.empty()) {
                sql += " DEFAULT VALUES";
            } else {
                std::string names, params;
                for (std::size_t k = 0; k < changed.size(); ++k) {
                    if (k) names += ", ", params += ", ";
                    names += store::Quote(rs.columns[changed[k]]);
                    params += "?" + std::to_string(k + 1);
                }
                sql += " (" + names + ") VALUES (" + params + ")";
            }
            if (!s.Prepare(rs.db, sql)) return false;
        } else {
            if (changed.empty()) {
                rs.CancelEdit();
                return true;
            }
            std::string sql = "UPDATE " + store::Quote(rs.table) + " SET ";
            for (std::size_t k = 0; k < changed.size(); ++k) {
                if (k) sql += ", ";
                sql += store::Quote(rs.columns[changed[k]]) + " = ?" + std::to_string(k + 1);
            }
            sql += " WHERE " + rs.rowid + " = ?" + std::to_string(changed.size() + 1);
            if (!s.Prepare(rs.db, sql)) return false;
            s.BindInt(static_cast<int>(changed.size()) + 1, rs.editRowid);
        }
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const int col = changed[k];
            const int param = static_cast<int>(k) + 1;
            if (rs.editNulls[col]) sqlite3_bind_null(s.get(), param);
            else s.BindText(param, rs.editValues[col]);
        }
        if (s.Step() != SQLITE_DONE) return false;
        if (rs.mode == Recordset::EditMode::Add) {
            const sqlite3_int64 id = sqlite3_last_insert_rowid(rs.db);
            if (rs.dense && id == rs.denseCount + 1) {
                ++rs.denseCount;
            } else {
                if (rs.dense) rs.Materialize();
                rs.keys.push_back(id);
            }
            // Past the end before, the position now names the new record.
            if (rs.pos == rs.Count() - 1) rs.loadedPos = -1;
        } else {
            if (sqlite3_changes(rs.db) == 0) return false;
            if (rs.loadedPos == rs.pos) {
                rs.values = rs.editValues;
                rs.nulls = rs.editNulls;
            }
        }
        rs.CancelEdit();
        return true;
    });
}

bool CDbAccess::MoveNext() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Recordset& rs = *m_pDb->rs;
        if (rs.pos >= rs.Count()) return false;
        rs.CancelEdit();
        ++rs.pos;
        return true;
    });
}

bool CDbAccess::MoveLast() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs || m_pDb->rs->Count() == 0) return false;
        Recordset& rs = *m_pDb->rs;
        rs.CancelEdit();
        rs.pos = rs.Count() - 1;
        return true;
    });
}

bool CDbAccess::IsEOF() const {
    return !m_pDb || !m_pDb->rs || m_pDb->rs->pos >= m_pDb->rs->Count();
}

bool CDbAccess::GoTo(long position) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Recordset& rs = *m_pDb->rs;
        if (position < 0 || position >= rs.Count()) return false;
        rs.CancelEdit();
        rs.pos = position;
        return true;
    });
}

long CDbAccess::GetCount() {
    return store::Guarded(-1L, [&] {
        if (!m_pDb || !m_pDb->rs) return -1L;
        if (!IsEOF()) MoveLast();
        return m_pDb->rs->Count();
    });
}

long CDbAccess::GetPosition() const {
    if (!m_pDb || !m_pDb->rs || m_pDb->rs->Count() == 0) return -1;
    return m_pDb->rs->pos;
}

const char* CDbAccess::GetField(const std::string& fieldName) {
    return ReadField(fieldName, m_strFieldValue) ? m_strFieldValue.c_str() : nullptr;
}

bool CDbAccess::ReadField(const std::string& fieldName, std::string& out) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Recordset& rs = *m_pDb->rs;
        const int col = rs.Column(fieldName);
        if (col < 0) return false;
        const char* text = nullptr;
        std::size_t size = 0;
        if (rs.mode != Recordset::EditMode::None) {
            if (rs.editNulls[col]) return false;
            text = rs.editValues[col].data();
            size = rs.editValues[col].size();
        } else if (!rs.EnsureRow() || !rs.Value(col, text, size)) {
            return false;
        }
        out.assign(text, strnlen(text, size));
        return true;
    });
}

bool CDbAccess::SetField(const std::string& fieldName, const char* text) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Recordset& rs = *m_pDb->rs;
        if (rs.mode == Recordset::EditMode::None) return false;
        const int col = rs.Column(fieldName);
        if (col < 0) return false;
        if (text == nullptr || *text == '\0') {
            rs.editNulls[col] = 1;
            rs.editValues[col].clear();
        } else {
            const std::size_t len = std::strlen(text);
            if (len > rs.sizes[col]) return false;
            rs.editValues[col].assign(text, len);
            rs.editNulls[col] = 0;
        }
        rs.dirty[col] = 1;
        return true;
    });
}

bool CDbAccess::SetFieldNull(const std::string& fieldName) { return SetField(fieldName, nullptr); }

bool CDbAccess::FindFirst(const std::string& fieldName, const std::string& value,
                          bool ignoreCase) {
    return Find(fieldName, value, ignoreCase, false);
}

bool CDbAccess::FindLast(const std::string& fieldName, const std::string& value,
                         bool ignoreCase) {
    return Find(fieldName, value, ignoreCase, true);
}

bool CDbAccess::Find(const std::string& fieldName, const std::string& value, bool ignoreCase,
                     bool last) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Connection& c = *m_pDb;
        Recordset& rs = *c.rs;
        const std::string needle = value.substr(0, value.find('\0'));
        const int col = rs.Column(fieldName);
        if (col < 0) return false;
        // One statement per field and kind of search, prepared once the index is there.
        auto& s = rs.finds[std::to_string(col) + (ignoreCase ? "i" : "b") + (last ? "l" : "f")];
        if (!s) {
            const std::string collate = ignoreCase ? " COLLATE NOCASE" : " COLLATE BINARY";
            const std::string field = store::Quote(rs.columns[col]);
            const std::string index = store::IndexName(ignoreCase ? "find-nocase" : "find",
                                                       rs.table, rs.columns[col]);
            if (!c.HasIndex(index) && !rs.readOnly) {
                store::ReleaseAllCursors();
                // Without the index the search still works, by a walk of the table.
                store::Exec(c.db, "CREATE INDEX IF NOT EXISTS " + store::Quote(index) + " ON " +
                                      store::Quote(rs.table) + " (" + field + collate + ")");
            }
            s = std::make_unique<store::Stmt>(
                c.db, "SELECT " + rs.rowid + ", " + field + " FROM " + store::Quote(rs.table) +
                          " WHERE " + field + " = ?1" + collate + " AND " + rs.rowid +
                          " <= ?2 ORDER BY " + rs.rowid + (last ? " DESC" : ""));
        }
        if (needle.empty() || rs.Count() == 0) return false;
        if (!*s || !s->BindText(1, needle) || !s->BindInt(2, rs.MaxKey())) return false;
        struct ResetAfter {
            store::Stmt& s;
            ~ResetAfter() { s.Reset(); }
        } resetAfter{*s};
        while (s->Step() == SQLITE_ROW) {
            const long p = rs.PositionOf(s->Int(0));
            if (p < 0) continue;
            if (ignoreCase && !store::EqualIgnoringCase(s->Text(1), needle)) continue;
            rs.CancelEdit();
            rs.pos = p;
            return true;
        }
        return false;
    });
}
