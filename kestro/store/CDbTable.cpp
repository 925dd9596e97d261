/*
 * Wraps a CDbAccess with an open flag: Open and OpenRecordset set it, Close clears it, and the
 * record calls do nothing while it is false. OpenDatabase, OpenTableDef, CreateTable, CreateIndex
 * and CloseTableDef pass straight through and leave the flag alone, so a table built through them
 * needs OpenRecordset before rows can be added. The free functions after the class each use a
 * CDbAccess of their own, remove every "." from the table name, do one job and call CloseAll
 * before returning.
 */
#include "kestro/store/CDbTable.h"

#include <algorithm>
#include <cstring>

// Close returns at once when the flag is false, so destroying a table that was never opened, or
// was already closed, closes nothing.
CDbTable::~CDbTable() { Close(); }

bool CDbTable::Open(const std::string& tableName, const std::filesystem::path& databaseFile) {
    // The flag takes the result, so record calls after a failed open return false instead of
    // reaching the connection.
    m_bOpen = m_dbAccess.OpenTable(databaseFile, store::RemoveDots(tableName), false, false, "");
    return m_bOpen;
}

bool CDbTable::OpenDatabase(const std::filesystem::path& databaseFile) {
    return m_dbAccess.OpenDatabase(databaseFile, false, false, "");
}

bool CDbTable::OpenTableDef(const std::string& tableName) {
    return m_dbAccess.OpenTableDef(tableName);
}

bool CDbTable::CreateTable(const std::string& tableName,
                           const std::vector<std::string>& fieldNames) {
    if (!m_dbAccess.CreateTableDef(store::RemoveDots(tableName))) {
        m_dbAccess.CloseAll();
        return false;
    }
    bool result = true;
    for (const auto& name : fieldNames) {
        // Every field is text of kTextSize with kVariableField; an empty field list leaves result
        // true.
        result = m_dbAccess.CreateField(name, store::kTextSize, store::kVariableField);
        if (!result) break;
    }
    return result;
}

bool CDbTable::CreateIndex(const CDbIndexInfo& info) { return m_dbAccess.CreateIndex(info); }

bool CDbTable::CloseTableDef() { return m_dbAccess.CloseTableDef(); }

bool CDbTable::OpenRecordset() {
    if (!m_dbAccess.OpenRecordset(store::kDynaset, 0)) return false;
    m_bOpen = true;
    return true;
}

bool CDbTable::Close() {
    // Not open yields false and skips CloseAll.
    if (!m_bOpen) return false;
    m_dbAccess.CloseAll();
    m_bOpen = false;
    return true;
}

bool CDbTable::AddNew() { return m_bOpen && m_dbAccess.AddNew(); }
bool CDbTable::Edit() { return m_bOpen && m_dbAccess.Edit(); }
bool CDbTable::Update() { return m_bOpen && m_dbAccess.Update(); }
bool CDbTable::MoveNext() { return m_bOpen && m_dbAccess.MoveNext(); }
bool CDbTable::GoTo(long position) { return m_bOpen && m_dbAccess.GoTo(position); }
long CDbTable::GetCount() { return m_bOpen ? m_dbAccess.GetCount() : 0; }

bool CDbTable::SetField(const std::string& fieldName, const char* text) {
    if (!m_bOpen) return false;
    // A null pointer stores Null; any other text, even empty, goes to SetField.
    return text ? m_dbAccess.SetField(fieldName, text) : m_dbAccess.SetFieldNull(fieldName);
}

bool CDbTable::GetField(const std::string& fieldName, const char* defaultText, std::string& out) {
    if (!m_bOpen) return false;
    // A failed read gives the default, and a null default gives "", yet the call still returns
    // true.
    if (!m_dbAccess.ReadField(fieldName, out)) out = defaultText ? defaultText : "";
    return true;
}

bool CDbTable::GetFieldText(const std::string& fieldName, const char* defaultText, char* buffer,
                            std::size_t size) {
    std::string value;
    const bool result = GetField(fieldName, defaultText, value);
    // Example: size 4 and value "hello" give n = 3 and a buffer of "hel" plus a zero. When not
    // open, value stays empty and the buffer is cleared; a null buffer or size 0 is left
    // untouched.
    if (buffer && size > 0) {
        std::memset(buffer, 0, size);
        const std::size_t n = std::min(value.size(), size - 1);
        std::memcpy(buffer, value.data(), n);
    }
    return result;
}

bool CDbTable::FindFirst(const std::string& fieldName, const std::string& value, bool ignoreCase) {
    return m_bOpen && m_dbAccess.FindFirst(fieldName, value, ignoreCase);
}

bool CDbTable::FindLast(const std::string& fieldName, const std::string& value, bool ignoreCase) {
    return m_bOpen && m_dbAccess.FindLast(fieldName, value, ignoreCase);
}

long CDbTable::GetPosition() const { return m_bOpen ? m_dbAccess.GetPosition() : -1; }

// A closed table counts as at the end, so loops that test IsEOF stop.
bool CDbTable::IsEOF() const { return !m_bOpen || m_dbAccess.IsEOF(); }

// ---------------------------------------------------------------------------------------------

bool DropTable(const std::string& tableName, const std::filesystem::path& databaseFile) {
    CDbAccess db;
    if (!db.OpenDatabase(databaseFile, false, false, "")) return false;
    // The delete's result is ignored: once the database opens, the call reports success.
    db.DeleteTableDef(store::RemoveDots(tableName));
    db.CloseAll();
    return true;
}

bool CreateTableIn(const std::string& tableName, const std::vector<std::string>& fieldNames,
                   const std::filesystem::path& databaseFile) {
    CDbAccess db;
    // A file that does not open is created with the given connect string.
    if (!db.OpenDatabase(databaseFile, false, false, "") &&
        !db.CreateDatabase(databaseFile, ";LANGID=0x0409;CP=1252;COUNTRY=0", 0))
        return false;
    bool result = db.CreateTableDef(store::RemoveDots(tableName));
    for (const auto& name : fieldNames) {
        if (!result) break;
        result = db.CreateField(name, store::kTextSize, store::kVariableField);
    }
    // An existing table counts as made; any other failed append does not.
    if (result && !db.CloseTableDef()) {
        // A failed append means success only if the table can be opened afterwards, that is, it
        // already exists.
        db.CloseAll();
        result = db.OpenDatabase(databaseFile, false, false, "") &&
                 db.OpenTableDef(store::RemoveDots(tableName));
    }
    db.CloseAll();
    return result;
}

bool ReadFieldAt(const std::string& tableName, const std::string& fieldName, long position,
                 const char* defaultText, std::string& out,
                 const std::filesystem::path& databaseFile) {
    // Setting the default first leaves out defined on every return path, including a failed open.
    out = defaultText ? defaultText : "";
    CDbAccess db;
    if (!db.OpenTable(databaseFile, store::RemoveDots(tableName), false, false, "")) return false;
    if (db.GoTo(position)) {
        // A null from GetField, as for a Null field, keeps the default.
        if (const char* value = db.GetField(fieldName)) out = value;
    }
    db.CloseAll();
    return true;
}

bool AppendRecord(const std::string& tableName, const std::string& fieldName, const char* text,
                  const std::filesystem::path& databaseFile) {
    CDbAccess db;
    if (!db.OpenTable(databaseFile, store::RemoveDots(tableName), false, false, "")) return false;
    db.AddNew();
    // Null and empty text both store Null.
    const bool result = (text && *text) ? db.SetField(fieldName, text) : db.SetFieldNull(fieldName);
    // Update runs even when setting the field failed; both must succeed for true.
    const bool stored = db.Update();
    db.CloseAll();
    return result && stored;
}

long CountRecords(const std::string& tableName, const std::filesystem::path& databaseFile) {
    CDbAccess db;
    // -1 tells a table that did not open apart from an empty one.
    if (!db.OpenTable(databaseFile, store::RemoveDots(tableName), false, false, "")) return -1;
    const long n = db.GetCount();
    db.CloseAll();
    return n;
}
