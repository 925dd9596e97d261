#include "kestro/store/DbConnection.h"

#include "kestro/store/ForeignFiles.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace store {
namespace {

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
        const std::lock_guard lock(m_mutex);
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
        const std::lock_guard lock(m_mutex);
        Forget();
        if (m_idle.size() >= kSize) {
            sqlite3_close_v2(m_idle.front().db);
            m_idle.erase(m_idle.begin());
        }
        m_idle.push_back({key, st.st_dev, st.st_ino, db});
    }

    // Closes every idle connection to the file (before it is opened exclusively).
    void Drop(const std::string& path) {
        const std::lock_guard lock(m_mutex);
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
    // Threads that update groups in the background open and close their own connections.
    std::mutex m_mutex;
    std::vector<Entry> m_idle;
    pid_t m_pid = getpid();
};

ConnectionPool& Pool() {
    static ConnectionPool pool;
    return pool;
}

}  // namespace

Connection::~Connection() {
    rs.reset();
    if (!db) return;
    struct stat st {};
    if (poolable && !g_poolClosed && sqlite3_get_autocommit(db) &&
        sqlite3_next_stmt(db, nullptr) == nullptr && ::stat(poolKey.c_str() + 1, &st) == 0 &&
        st.st_dev == fileStat.st_dev && st.st_ino == fileStat.st_ino)
        Pool().Give(poolKey, st, db);
    else
        sqlite3_close_v2(db);
}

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

namespace {

std::unique_ptr<Connection> Open(const std::filesystem::path& file, bool create, bool exclusive,
                                 bool readOnly) {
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
    sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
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

}  // namespace

std::unique_ptr<Connection> OpenFile(const std::filesystem::path& file, bool create, bool exclusive,
                                     bool readOnly) {
    auto c = Open(file, create, exclusive, readOnly);
    // A file that is not one of ours is left as it is (nothing above was written to it) and
    // noted, so the user can be told why it is not used.
    if (!c && !create) NoteFailedOpen(file);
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

}  // namespace store
