#pragma once
// Recordset: a keyset over a table, the current record and the record being added or edited.
// Internal to kestro/store.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestro/store/DbStatement.h"

namespace store {

struct Recordset;

// Every recordset of the calling thread that may hold a read cursor. A write releases them all
// first, so no reader delays a writer and every walk sees what was written before it moves on.
std::vector<Recordset*>& OpenRecordsets();
void ReleaseAllCursors();

struct Recordset {
    enum class EditMode { None, Add, Edit };

    sqlite3* db = nullptr;
    std::string table;                 // the table's name as the file holds it
    std::string rowid;                 // how the row id is named in statements
    std::vector<std::string> columns;  // field names, in table order
    std::vector<std::size_t> sizes;    // field sizes in bytes
    bool readOnly = false;

    // Keyset: while dense, position i is row id i + 1 for i < denseCount; otherwise keys[i].
    bool dense = true;
    sqlite3_int64 denseCount = 0;
    std::vector<sqlite3_int64> keys;

    long pos = 0;          // current position; == Count() past the end
    long loadedPos = -1;   // position whose row is loaded
    bool haveRow = false;  // the loaded row exists
    bool live = false;     // its values are still those of the cursor's row
    std::vector<std::string> values;
    std::vector<char> nulls;

    Stmt cursor;  // rows from a row id on, in table order
    bool cursorActive = false;
    sqlite3_int64 cursorRowid = 0;  // row id of the row the cursor stands on

    std::map<std::string, std::unique_ptr<Stmt>> finds;   // FindFirst / FindLast statements
    std::map<std::string, std::unique_ptr<Stmt>> writes;  // Update's statements, by what they write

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

}  // namespace store
