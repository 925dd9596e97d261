#pragma once
// Connection: the open file, its table definition and its recordset; opening files, appending
// new tables, making recordsets. Internal to kestro/store.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestro/store/CDbAccess.h"
#include "kestro/store/DbRecordset.h"
#include "kestro/store/DbStatement.h"

namespace store {

struct NewField {
    std::string name;
    int size = kTextSize;
    bool required = false;
};

struct Connection {
    sqlite3* db = nullptr;
    bool readOnly = false;
    bool poolable = false;
    std::string poolKey;  // read-only flag and absolute path
    struct stat fileStat {};

    // Table definition: either a new one (pending its append) or an existing table.
    bool defOpen = false;
    bool defIsNew = false;
    std::string defName;
    std::vector<NewField> newFields;
    std::vector<CDbIndexInfo> newIndexes;

    std::unique_ptr<Recordset> rs;

    ~Connection();

    // The stored name of an existing table whose name matches, ignoring case.
    std::optional<std::string> FindTable(const std::string& name) const {
        Stmt s(db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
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
                           const std::vector<std::string>& fields);
// The fields an index description names (at most m_nFields of them).
std::vector<std::string> IndexFields(const CDbIndexInfo& info);
bool AppendNewTable(Connection& c);
// How long a connection waits for another's write lock before it gives up (SQLITE_BUSY).
inline constexpr int kBusyTimeoutMs = 5000;
std::unique_ptr<Connection> OpenFile(const std::filesystem::path& file, bool create, bool exclusive,
                                     bool readOnly);
std::unique_ptr<Recordset> MakeRecordset(Connection& c, const std::string& table, bool readOnly);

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
