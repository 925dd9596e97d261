/*
 * Implements CDbAccess over SQLite through the store helpers. Each operation runs inside
 * store::Guarded together with its failure value. One store::Connection in m_pDb carries the open
 * file, the table-definition state (defOpen, defIsNew, defName, newFields, newIndexes) and the
 * recordset rs. A new definition collects fields and indexes in memory and reaches the file only
 * when CloseTableDef runs store::AppendNewTable. Records follow the order OpenTableDef,
 * OpenRecordset, AddNew or Edit, SetField, Update. Every statement that writes is preceded by
 * store::ReleaseAllCursors, and writes and searches reuse prepared statements cached in the
 * recordset.
 */
#include "kestro/store/CDbAccess.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "kestro/store/DbConnection.h"
#include "platform/SjisExt.h"

using store::Connection;
using store::Recordset;

namespace store {

// Text after an embedded NUL is dropped first. For example, with size 3 and "a" followed by two
// double-byte characters (5 bytes): "a" brings i to 1, the first pair brings it to 3, and the
// second pair would reach 5, so the loop stops and 3 bytes are returned.
std::string CutToFieldSize(const std::string& text, std::size_t size) {
    std::string s = text.substr(0, text.find('\0'));
    if (s.size() <= size) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A character outside code page 932 (extension units) is cut whole, like any other.
        const std::size_t len = platform::IsSjisExtLead(c) ? platform::DecodeSjisExt(s, i).length
                                : CTextConverter::IsLeadByte(c) ? 2
                                                                : 1;
        if (i + len > size) break;
        i += len;
    }
    return s.substr(0, i);
}

std::string RemoveDots(const std::string& name) {
    // The 1023-byte cut happens before the dots are removed, so the result can be shorter than
    // 1023 bytes.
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
        // Lowercasing lets ";PWD=" be refused in any letter case.
        for (char& ch : lower) ch = static_cast<char>(store::AsciiLower(ch));
        if (lower.find(";pwd=") != std::string::npos) return false;
        std::error_code ec;
        // symlink_status treats even a dangling link as present. Any status error other than
        // absence gives a type other than not_found, so it is refused too.
        if (fileName.empty() || std::filesystem::symlink_status(fileName, ec).type() !=
                                    std::filesystem::file_type::not_found)
            return false;
        // This is the same call OpenDatabase makes, except for the second argument; the new file
        // is opened neither exclusive nor read-only.
        m_pDb = store::OpenFile(fileName, true, false, false);
        return m_pDb != nullptr;
    });
}

bool CDbAccess::OpenDatabase(const std::filesystem::path& fileName, bool exclusive, bool readOnly,
                             const std::string& connect) {
    return store::Guarded(false, [&] {
        CloseAll();
        // The path is recorded before any check, so it names the file of the last attempt even
        // when that attempt fails.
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
    // The calls stop at the first failure, so a missing table leaves the file open without a
    // definition or recordset.
    return OpenDatabase(fileName, exclusive, readOnly, connect) && OpenTableDef(tableName) &&
           OpenRecordset(store::kDynaset, 0);
}

bool CDbAccess::BeginTrans() {
    return store::Guarded(false, [&] {
        // The call is refused on a read-only file, and while autocommit is off, which means a
        // transaction is already running. BEGIN IMMEDIATE takes the write lock at once rather than
        // at the first write.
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
        // After a failed commit, the rollback ensures no transaction is left open on the
        // connection.
        store::Exec(m_pDb->db, "ROLLBACK");
        return false;
    });
}

bool CDbAccess::Rollback() {
    return store::Guarded(false, [&] {
        if (!m_pDb || sqlite3_get_autocommit(m_pDb->db)) return false;
        store::ReleaseAllCursors();
        // The recordset and the definition are dropped because they may name a table appended
        // inside the transaction that is being undone.
        m_pDb->rs.reset();
        m_pDb->defOpen = false;
        m_bAppendPending = false;
        return store::Exec(m_pDb->db, "ROLLBACK");
    });
}

bool CDbAccess::CreateTableDef(const std::string& tableName) {
    return store::Guarded(false, [&] {
        // Closing the current definition appends any pending new table first; if that append
        // fails, the new definition is refused.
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
        // defName takes the file's own spelling of the name, so later statements use it whatever
        // case the caller gave.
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
        // A recordset or opened definition on the dropped table is closed first, with names
        // compared without regard to case.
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
        // The attributes argument is not used; every field is text of 1 to kTextSize bytes.
        if (!store::ValidName(fieldName) || size < 1 || size > store::kTextSize) return false;
        for (const auto& f : c.newFields)
            if (store::SameName(f.name, fieldName)) return false;
        c.newFields.push_back({fieldName, size, false});
        // Only a field makes the append pending, so CreateTableDef followed directly by
        // CloseTableDef creates no table.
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
        // On an existing table the required flag has no effect; only the index statement runs.
        const bool required = info.m_bPrimary || info.m_bRequired;
        if (c.defIsNew) {
            for (const auto& existing : c.newIndexes)
                if (store::SameName(existing.m_strName, info.m_strName)) return false;
            for (const auto& f : fields) {
                auto it = std::find_if(
                    c.newFields.begin(), c.newFields.end(),
                    [&](const store::NewField& nf) { return store::SameName(nf.name, f); });
                if (it == c.newFields.end()) return false;
            }
            // Only the fields named in the index become required, never the other fields of the
            // table.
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
        // A recordset needs an existing table, not a definition still waiting for its append.
        if (!m_pDb || !m_pDb->defOpen || m_pDb->defIsNew) return false;
        Connection& c = *m_pDb;
        c.rs.reset();
        // Only kSnapshot makes the recordset read-only; every other type number gives a writable
        // one.
        c.rs = store::MakeRecordset(c, c.defName, type == store::kSnapshot);
        return c.rs != nullptr;
    });
}

bool CDbAccess::AddNew() {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs || m_pDb->rs->readOnly) return false;
        Recordset& rs = *m_pDb->rs;
        // Every field starts as Null and not dirty, so an Update with no SetField inserts DEFAULT
        // VALUES.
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
        // Clearing loadedPos makes EnsureRow read the row again from the file. Past the end,
        // EnsureRow fails and no edit begins.
        rs.loadedPos = -1;
        if (!rs.EnsureRow()) return false;
        rs.Settle();
        rs.mode = Recordset::EditMode::Edit;
        // The row's key is kept so that the UPDATE binds it in its WHERE clause.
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
            // A field is skipped when both values are Null, or when both are non-Null with equal
            // text.
            if (editing && rs.editNulls[i] == rs.nulls[i] &&
                (rs.nulls[i] || rs.editValues[i] == rs.values[i]))
                continue;
            changed.push_back(static_cast<int>(i));
        }
        // An Edit that changes nothing succeeds without writing, while an Add with no fields still
        // inserts a row.
        if (rs.mode == Recordset::EditMode::Edit && changed.empty()) {
            rs.CancelEdit();
            return true;
        }
        store::ReleaseAllCursors();
        // One statement per kind of write and set of fields, prepared the first time: a header
        // update writes thousands of rows the same way.
        std::string key = rs.mode == Recordset::EditMode::Add ? "a" : "e";
        for (int col : changed) key += "," + std::to_string(col);
        auto& stmt = rs.writes[key];
        if (!stmt) {
            std::string sql;
            if (rs.mode == Recordset::EditMode::Add) {
                sql = "INSERT INTO " + store::Quote(rs.table);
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
            } else {
                sql = "UPDATE " + store::Quote(rs.table) + " SET ";
                for (std::size_t k = 0; k < changed.size(); ++k) {
                    if (k) sql += ", ";
                    sql += store::Quote(rs.columns[changed[k]]) + " = ?" + std::to_string(k + 1);
                }
                // The key goes into the last parameter: for columns 0 and 3 the statement reads
                // SET ... = ?1, ... = ?2 WHERE rowid = ?3.
                sql += " WHERE " + rs.rowid + " = ?" + std::to_string(changed.size() + 1);
            }
            stmt = std::make_unique<store::Stmt>(rs.db, sql);
            if (!*stmt) {
                // A statement that failed to prepare is removed from the cache, so the next Update
                // tries to prepare it again.
                rs.writes.erase(key);
                return false;
            }
        }
        store::Stmt& s = *stmt;
        // The statement is reset on every exit, so the cached statement can be reused and holds no
        // read on the file.
        struct ResetAfter {
            store::Stmt& s;
            ~ResetAfter() { s.Reset(); }
        } resetAfter{s};
        if (rs.mode == Recordset::EditMode::Edit)
            s.BindInt(static_cast<int>(changed.size()) + 1, rs.editRowid);
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const int col = changed[k];
            const int param = static_cast<int>(k) + 1;
            if (rs.editNulls[col])
                sqlite3_bind_null(s.get(), param);
            else
                s.BindText(param, rs.editValues[col]);
        }
        if (s.Step() != SQLITE_DONE) return false;
        if (rs.mode == Recordset::EditMode::Add) {
            const sqlite3_int64 id = sqlite3_last_insert_rowid(rs.db);
            // A dense keyset maps positions directly to row ids 1..denseCount. With 10 rows, a new
            // id of 11 keeps it dense with denseCount 11; any other id turns it into an explicit
            // key list first.
            if (rs.dense && id == rs.denseCount + 1) {
                ++rs.denseCount;
            } else {
                if (rs.dense) rs.Materialize();
                rs.keys.push_back(id);
            }
            // Past the end before, the position now names the new record.
            if (rs.pos == rs.Count() - 1) rs.loadedPos = -1;
        } else {
            // No changed row means the row with the kept key is no longer in the table.
            if (sqlite3_changes(rs.db) == 0) return false;
            // The cached values are refreshed only while they belong to the current row, so later
            // reads need no reload.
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
        // The move may go from the last row to one past the end (pos equal to Count), but no
        // further.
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
        // Moving to the last row cancels any pending edit. On an empty table IsEOF is already
        // true, so no move happens and 0 is returned.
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
            // During AddNew or Edit, reads come from the edit buffer, so a field just set reads
            // back at once.
            if (rs.editNulls[col]) return false;
            text = rs.editValues[col].data();
            size = rs.editValues[col].size();
        } else if (!rs.EnsureRow() || !rs.Value(col, text, size)) {
            return false;
        }
        // strnlen stops at an embedded NUL, so the copy holds the text only up to that byte.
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
        // Both a null pointer and an empty string store Null, which keeps empty values out of the
        // file.
        if (text == nullptr || *text == '\0') {
            rs.editNulls[col] = 1;
            rs.editValues[col].clear();
        } else {
            const std::size_t len = std::strlen(text);
            // The limit is the field's own declared size, which may be below kTextSize.
            if (len > rs.sizes[col]) return false;
            rs.editValues[col].assign(text, len);
            rs.editNulls[col] = 0;
        }
        rs.dirty[col] = 1;
        return true;
    });
}

bool CDbAccess::SetFieldNull(const std::string& fieldName) { return SetField(fieldName, nullptr); }

bool CDbAccess::FindFirst(const std::string& fieldName, const std::string& value, bool ignoreCase) {
    return Find(fieldName, value, ignoreCase, false);
}

bool CDbAccess::FindLast(const std::string& fieldName, const std::string& value, bool ignoreCase) {
    return Find(fieldName, value, ignoreCase, true);
}

bool CDbAccess::Find(const std::string& fieldName, const std::string& value, bool ignoreCase,
                     bool last) {
    return store::Guarded(false, [&] {
        if (!m_pDb || !m_pDb->rs) return false;
        Connection& c = *m_pDb;
        Recordset& rs = *c.rs;
        // The value is cut at its first NUL before any comparison.
        const std::string needle = value.substr(0, value.find('\0'));
        const int col = rs.Column(fieldName);
        if (col < 0) return false;
        // One statement per field and kind of search, prepared once the index is there.
        auto& s = rs.finds[std::to_string(col) + (ignoreCase ? "i" : "b") + (last ? "l" : "f")];
        if (!s) {
            const std::string collate = ignoreCase ? " COLLATE NOCASE" : " COLLATE BINARY";
            const std::string field = store::Quote(rs.columns[col]);
            const std::string index =
                store::IndexName(ignoreCase ? "find-nocase" : "find", rs.table, rs.columns[col]);
            // A read-only recordset never creates the index, and its search walks the table
            // instead.
            if (!c.HasIndex(index) && !rs.readOnly) {
                store::ReleaseAllCursors();
                // Without the index the search still works, by a walk of the table.
                store::Exec(c.db, "CREATE INDEX IF NOT EXISTS " + store::Quote(index) + " ON " +
                                      store::Quote(rs.table) + " (" + field + collate + ")");
            }
            // The second parameter is bound to MaxKey, so rows whose ids lie above the recordset's
            // keyset are not returned.
            s = std::make_unique<store::Stmt>(
                c.db, "SELECT " + rs.rowid + ", " + field + " FROM " + store::Quote(rs.table) +
                          " WHERE " + field + " = ?1" + collate + " AND " + rs.rowid +
                          " <= ?2 ORDER BY " + rs.rowid + (last ? " DESC" : ""));
        }
        // This check comes after the preparation, so even an empty value leaves the statement and
        // the index in place.
        if (needle.empty() || rs.Count() == 0) return false;
        if (!*s || !s->BindText(1, needle) || !s->BindInt(2, rs.MaxKey())) return false;
        struct ResetAfter {
            store::Stmt& s;
            ~ResetAfter() { s.Reset(); }
        } resetAfter{*s};
        while (s->Step() == SQLITE_ROW) {
            const long p = rs.PositionOf(s->Int(0));
            // Rows the recordset does not hold are passed over.
            if (p < 0) continue;
            // NOCASE folds ASCII bytes, and a Shift-JIS trail byte can fall in the letter range.
            // Checking again with EqualIgnoringCase keeps double-byte characters from matching
            // once folded.
            if (ignoreCase && !store::EqualIgnoringCase(s->Text(1), needle)) continue;
            rs.CancelEdit();
            rs.pos = p;
            return true;
        }
        return false;
    });
}
