#pragma once
// CDbAccess: one database file with one table definition and one recordset, over SQLite.
//
// Files are SQLite databases in WAL mode; every write (a table append, an index, one Update) is
// a transaction of its own unless the caller runs one over several (BeginTrans), so a process
// killed at any moment leaves a sound file that holds every record whose Update (or, inside a
// transaction, whose CommitTrans) returned true. Table and field names are always quoted
// identifiers and values always bound parameters: no name or value can change what a statement
// does.
//
// Tables: every field is text (255 bytes at most); an empty value is stored as Null; table and
// field names compare without regard to (ASCII) case. Table order is insertion order.
//
// Recordsets behave as dynasets over a keyset taken when the recordset opens: position i is the
// i-th row in table order (0-based) and is reached in constant time; rows added through this
// recordset join its end; rows other objects add later are not part of it. Values are read once
// per move, so an object walking a table sees what another object (in this process) wrote to a
// row before the walk reaches it. Two objects may hold the same file open at once. A table whose
// row ids have gaps (rows removed by another program) walks correctly, but its count includes
// the missing rows until a walk or search reaches them.
//
// Closing keeps the file's connection idle for the next open of the same file in this process
// (a few at most), so opening is cheap; nothing written is held back by it.
//
// Nothing throws: every operation returns true on success and false on failure (counts -1).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "textcodec/CTextConverter.h"

// One field of an index description.
struct CDbIndexFieldInfo {
    std::string m_strName;
    bool m_bDescending = false;
};

// An index description for CreateIndex, in the engine's order. m_nFields of m_pFieldInfos are
// used (all of them when m_nFields is 0 or larger). On a new table m_bPrimary or m_bRequired make
// the fields required (Null refused); a unique index ignores Nulls (two Null values never collide).
// m_bClustered, m_bForeign and m_lDistinctCount are accepted and have no effect.
struct CDbIndexInfo {
    std::string m_strName;
    std::vector<CDbIndexFieldInfo> m_pFieldInfos;
    int m_nFields = 0;
    bool m_bPrimary = false;
    bool m_bUnique = false;
    bool m_bClustered = false;
    bool m_bIgnoreNulls = false;
    bool m_bRequired = false;
    bool m_bForeign = false;
    long m_lDistinctCount = 0;
};

namespace store {
// Field type number, size and attributes of every field the programs create.
inline constexpr int kTextType = 10;
inline constexpr int kTextSize = 255;
inline constexpr int kVariableField = 2;
// Recordset type of OpenRecordset; 4 (snapshot) opens read-only, every other type as a dynaset.
inline constexpr int kDynaset = 2;
inline constexpr int kSnapshot = 4;

// The text cut to at most size bytes without splitting a Shift-JIS double-byte character, so a
// caller can make any value fit a field before SetField.
std::string CutToFieldSize(const std::string& text, std::size_t size = kTextSize);

// Removes every "." from a table name (the name is first cut to 1023 bytes).
std::string RemoveDots(const std::string& name);

struct Connection;  // the open database, its table definition and recordset
}  // namespace store

class CDbAccess : public CTextConverter {
public:
    CDbAccess();
    ~CDbAccess() override;
    CDbAccess(const CDbAccess&) = delete;
    CDbAccess& operator=(const CDbAccess&) = delete;

    // Closes the recordset, the table definition (a pending new one is dropped) and the file.
    void CloseAll();

    // Creates a new database file; false when the file exists already. The locale text and
    // options are accepted and ignored, except that a locale text asking for a password
    // (";pwd=...") is refused: the files cannot be encrypted, so no password is stored.
    bool CreateDatabase(const std::filesystem::path& fileName, const std::string& locale,
                        int options);
    // Opens an existing database file (never creates one). Exclusive keeps other objects and
    // processes out while it is open. When m_strPassword is set, the connect text ";PWD=<it>"
    // is used instead of connect; a database without password opens with any password.
    bool OpenDatabase(const std::filesystem::path& fileName, bool exclusive, bool readOnly,
                      const std::string& connect);
    // OpenDatabase, OpenTableDef(tableName) and OpenRecordset(kDynaset, 0).
    bool OpenTable(const std::filesystem::path& fileName, const std::string& tableName,
                   bool exclusive, bool readOnly, const std::string& connect);

    // A transaction over the following writes of this object (tables dropped, appended and
    // filled): they reach the file together at CommitTrans, or not at all (Rollback, a failed
    // commit, CloseAll before the commit, or the process ending). Rollback also closes the
    // recordset and the table definition. False when no file is open or one is running already.
    bool BeginTrans();
    bool CommitTrans();
    bool Rollback();

    // Table definitions. A new table exists in the file only after CloseTableDef appended it.
    bool CreateTableDef(const std::string& tableName);
    bool OpenTableDef(const std::string& tableName);
    // Appends a pending new definition (false when that fails, e.g. the table exists; the
    // definition stays pending), then closes the definition and its recordset.
    bool CloseTableDef();
    bool DeleteTableDef(const std::string& tableName);
    // Adds a text field to a new definition; refused on an opened existing table, for a
    // duplicate name, and for a size outside 1..255.
    bool CreateField(const std::string& fieldName, int size, int attributes);
    // On a new definition the index is made when it is appended; on an existing table at once.
    bool CreateIndex(const CDbIndexInfo& info);
    bool OpenRecordset(int type, int options);

    // Record operations on the open recordset.
    bool AddNew();
    bool Edit();
    // Stores the record being added or edited (only the fields set since AddNew/Edit). False,
    // with nothing stored and the edit still pending, when the engine refuses it (a duplicate
    // in a unique index, a Null in a required field). Moving cancels a pending edit.
    bool Update();
    bool MoveNext();
    bool MoveLast();
    bool IsEOF() const;
    // Moves to an absolute position (0-based); out of range: false, current record unchanged.
    bool GoTo(long position);
    // Moves to the last record unless past the end, then the record count; -1 on failure.
    long GetCount();
    // The current absolute position; -1 when there is no recordset or on an empty table, the
    // record count when past the end.
    long GetPosition() const;

    // The field's text in the current record (the record being added or edited, while one is);
    // null when Null, not text, unknown or no current record. The text stays valid until the
    // next GetField of this object.
    const char* GetField(const std::string& fieldName);
    // The same text copied into out (left as it was and false when GetField would give null).
    bool ReadField(const std::string& fieldName, std::string& out);
    // Needs a pending AddNew or Edit. Null or empty sets the field to Null; a value longer than
    // the field size (255 bytes) is refused: false, the field keeps what it had (see
    // store::CutToFieldSize).
    bool SetField(const std::string& fieldName, const char* text);
    bool SetFieldNull(const std::string& fieldName);

    // Searches the recordset, in table order, for the first (FindFirst) or last (FindLast) row
    // whose field equals value: byte for byte, or ignoring ASCII case (a Shift-JIS double-byte
    // character is never folded). An empty value matches nothing. Found: the row becomes the
    // current record, true. Not found: false, current record unchanged. Runs on an index of the
    // field, which the first search makes (kept in the file), so it costs no walk of the table.
    bool FindFirst(const std::string& fieldName, const std::string& value, bool ignoreCase = false);
    bool FindLast(const std::string& fieldName, const std::string& value, bool ignoreCase = false);

    bool m_bShowErrors = false;       // never turned on; failures stay silent
    void* m_pWorkspace = nullptr;     // always null: the default workspace
    std::filesystem::path m_strPath;  // file of the last OpenDatabase / OpenTable
    std::string m_strPassword;        // empty; no database of the programs has one
    bool m_bAppendPending = false;    // a new table definition awaits its append

private:
    bool Find(const std::string& fieldName, const std::string& value, bool ignoreCase, bool last);
    std::unique_ptr<store::Connection> m_pDb;
    std::string m_strFieldValue;  // GetField's result
};
