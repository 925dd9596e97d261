#pragma once
// The table store's small SQL tools: name comparison and quoting, prepared statements, and
// running statements. Internal to kestro/store.
#include <sqlite3.h>

#include <string>
#include <vector>

namespace store {

unsigned char AsciiLower(unsigned char b);
// Equal ignoring the case of ASCII letters; the two bytes of a Shift-JIS character are
// compared as they are.
bool EqualIgnoringCase(const std::string& a, const std::string& b);
// Names compare as the engine compares identifiers: ASCII letters without regard to case, every
// other byte as it is.
bool SameName(const std::string& a, const std::string& b);
bool ValidName(const std::string& name);
// The name as a quoted identifier.
std::string Quote(const std::string& name);
// Index names are one namespace per file, so ours carry their table's name: "<kind>:<length of
// table name>:<table>:<name>" keeps every (table, name) pair distinct.
std::string IndexName(const char* kind, const std::string& table, const std::string& name);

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
        return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_p, nullptr) ==
               SQLITE_OK;
    }
    explicit operator bool() const { return m_p != nullptr; }
    sqlite3_stmt* get() const { return m_p; }
    bool BindText(int i, const std::string& v) {
        return sqlite3_bind_text(m_p, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    bool BindInt(int i, sqlite3_int64 v) { return sqlite3_bind_int64(m_p, i, v) == SQLITE_OK; }
    int Step() { return m_p ? sqlite3_step(m_p) : SQLITE_MISUSE; }
    // Runs a statement that yields nothing (or whose rows are not wanted) to its end.
    bool Run() {
        int rc;
        while ((rc = Step()) == SQLITE_ROW) {}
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

bool Exec(sqlite3* db, const std::string& sql);
// Runs the statements as one transaction; inside a transaction the caller began, as a savepoint
// of it.
bool ExecTransaction(sqlite3* db, const std::vector<std::string>& statements);

}  // namespace store
