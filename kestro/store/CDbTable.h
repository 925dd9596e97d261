#pragma once
// CDbTable: a CDbAccess with an open flag that gates the record operations. This is the object
// the header database, the header tree, article display, synchronise and the address book use.
//
// Walk in order:   t.Open("Header", mdb); n = t.GetCount(); t.GoTo(0);
//                  for (i < n) { t.GetField("SUB", "", s); ...; t.MoveNext(); } t.Close();
// Find a row:      t.Open(...); if (t.FindFirst("MESID", id)) t.Edit(); else t.AddNew();
//                  t.SetField(...); t.Update(); t.Close();
// New table with a unique index ("@Mail"):
//                  t.OpenDatabase(mdb); if (!t.OpenTableDef("@MAIL")) { t.CreateTable(...);
//                  t.CreateIndex(info); t.CloseTableDef(); } t.OpenTableDef("@MAIL");
//                  t.OpenRecordset(); t.AddNew(); t.SetField(...); t.Update(); t.Close();
#include <filesystem>
#include <string>
#include <vector>

#include "kestro/store/CDbAccess.h"

class CDbTable {
public:
    CDbTable() = default;
    ~CDbTable();
    CDbTable(const CDbTable&) = delete;
    CDbTable& operator=(const CDbTable&) = delete;

    // Removes every "." from the table name, then OpenTable (shared, read-write). The open flag
    // becomes the result.
    bool Open(const std::string& tableName, const std::filesystem::path& databaseFile);
    // OpenDatabase (shared, read-write).
    bool OpenDatabase(const std::filesystem::path& databaseFile);
    // OpenTableDef with the name as given (dots kept).
    bool OpenTableDef(const std::string& tableName);
    // Removes every "." from the table name, CreateTableDef (on failure CloseAll and false),
    // then CreateField(name, 255, 2) for each field in order up to the first failure; the
    // result of the last step. The table joins the file at the next CloseTableDef.
    bool CreateTable(const std::string& tableName, const std::vector<std::string>& fieldNames);
    bool CreateIndex(const CDbIndexInfo& info);
    bool CloseTableDef();
    // OpenRecordset as a dynaset; on success the table counts as open.
    bool OpenRecordset();

    // Gated: these do nothing and return false (GetCount 0) while the table is not open.
    bool Close();
    bool AddNew();
    bool Edit();
    bool Update();
    bool MoveNext();
    bool GoTo(long position);
    long GetCount();
    // Null text gives SetFieldNull; otherwise SetField (empty: Null; over 255 bytes: refused).
    bool SetField(const std::string& fieldName, const char* text);
    // out = the field's text, or defaultText when it is Null; true when open.
    bool GetField(const std::string& fieldName, const char* defaultText, std::string& out);
    // The field's text (or the default) into buffer, cut to size - 1 bytes and zero-terminated
    // (cleared to empty when not open); returns GetField's result.
    bool GetFieldText(const std::string& fieldName, const char* defaultText, char* buffer,
                      std::size_t size);
    // Gated CDbAccess::FindFirst / FindLast: a search in table order through an index.
    bool FindFirst(const std::string& fieldName, const std::string& value, bool ignoreCase = false);
    bool FindLast(const std::string& fieldName, const std::string& value, bool ignoreCase = false);
    // Gated: the current absolute position, -1 when none (or not open).
    long GetPosition() const;
    bool IsEOF() const;
    bool IsOpen() const { return m_bOpen; }

    CDbAccess m_dbAccess;

private:
    bool m_bOpen = false;
};

// One-call utilities: each opens the file with a CDbAccess of its own, removes every "." from
// the table name, does one thing and closes everything again.

// False only when the database did not open.
bool DropTable(const std::string& tableName, const std::filesystem::path& databaseFile);
// Opens the file, or creates it when it does not open; creates the table with text fields of
// 255 bytes. The result is that of the last field creation: true also when the table existed
// already (its rows are left untouched).
bool CreateTableIn(const std::string& tableName, const std::vector<std::string>& fieldNames,
                   const std::filesystem::path& databaseFile);
// out = defaultText first; false when the table does not open; out = the field's text of the
// row at position when that row exists and the field is not Null; true.
bool ReadFieldAt(const std::string& tableName, const std::string& fieldName, long position,
                 const char* defaultText, std::string& out,
                 const std::filesystem::path& databaseFile);
// Appends one record with one field set (null or empty: Null); returns the field-setting result.
bool AppendRecord(const std::string& tableName, const std::string& fieldName, const char* text,
                  const std::filesystem::path& databaseFile);
// The number of records; -1 when the table does not open.
long CountRecords(const std::string& tableName, const std::filesystem::path& databaseFile);
