#pragma once
// The per-group header database: header.mdb with the table "Header", and header.ini.
#include <filesystem>
#include <string>
#include <vector>

#include "kestro/store/CDbTable.h"
#include "kestro/store/GroupFiles.h"

// One row of the table "Header": nine text values, each at most 255 bytes, empty for Null.
struct HeaderRecord {
    std::string Num, MESID, FROM, SUB, DATE, REF, READ, MEDIA, HIDE;
};

namespace store {

inline constexpr const char* kHeaderTable = "Header";
// The nine fields in creation order: "Num", "MESID", "FROM", "SUB", "DATE", "REF", "READ",
// "MEDIA", "HIDE".
const std::vector<std::string>& HeaderFieldNames();

// CreateTableIn of "Header" with its nine fields (creates the file when missing); true also
// when the table exists already.
bool CreateHeaderTable(const std::filesystem::path& headerMdb);

// Stores headers into the group's header table, held open from the first Store to the end of
// the object's life. The rows stored since the last Commit form one transaction: they reach the
// file together at the next Commit (or at the end of the object's life), so a process killed in
// between loses those rows and no other.
class CHeaderRowWriter {
public:
    explicit CHeaderRowWriter(std::filesystem::path headerMdb);
    ~CHeaderRowWriter();  // commits
    CHeaderRowWriter(const CHeaderRowWriter&) = delete;
    CHeaderRowWriter& operator=(const CHeaderRowWriter&) = delete;

    // Adds the header, or updates in place the first row (table order) whose "MESID" equals
    // rec.MESID byte for byte; a header without message id updates the first row without one.
    // Writes "NUM", "MESID", "FROM", "SUB", "DATE", "MEDIA", "REF" in this order (empty: Null;
    // each cut to 255 bytes on a character boundary); "READ" and "HIDE" are left as they are.
    // With bWriteHide, "HIDE" = rec.HIDE too (the hide rules' mark of the header).
    // True when the row was stored; false when the table does not open (IsOpen() then tells).
    bool Store(const HeaderRecord& rec, bool bWriteHide = false);
    // Ends the open transaction. True when every row stored since the last Commit is in the file
    // (also when there was none); false when they are lost (the table then opens again at the
    // next Store).
    bool Commit();
    bool IsOpen() const { return m_table.IsOpen(); }

private:
    bool FindRow(const std::string& mesid);

    static constexpr long kUnknown = -2;
    static constexpr long kNone = -1;
    std::filesystem::path m_headerMdb;
    CDbTable m_table;
    long m_nEmptyRow = kUnknown;  // the first row without message id, once looked for
    bool m_bInTransaction = false;
};

// Every row in table order (an empty list when the file or the table does not open).
std::vector<HeaderRecord> ReadHeaders(const std::filesystem::path& headerMdb);

// The "MESID" of the first row (table order) whose "Num" equals the article number without
// regard to case, as the article display finds the article it opens; empty when there is none.
std::string MessageIdOfNumber(const GroupFiles& files, const std::string& articleNumber);

// Marks read the first row whose "Num" equals num exactly: "READ" = "YES". True when marked.
bool MarkRead(const std::filesystem::path& headerMdb, const std::string& num);

// header.ini, section "HEADER".
inline constexpr const char* kHeaderSection = "HEADER";
bool WriteHeaderCount(const std::filesystem::path& headerIni, long last);   // "count"
bool WriteHeaderMin(const std::filesystem::path& headerIni, long first);    // "MIN"
bool WriteLastHeader(const std::filesystem::path& headerIni, long number);  // "LASTHEADER"
// "LASTHEADER" (default "0", at most 127 characters) as a number; 0 when absent or not a number.
long ReadLastHeader(const std::filesystem::path& headerIni);

}  // namespace store

// The "MESID" (FindMessageId) or "REF" (FindReference) of the row of the group's header table
// whose "Num" equals the article number without regard to case; when several rows carry the
// number the last one wins. Null when there is none or the value is empty. The result stays
// valid until the next call of the same lookup.
const char* FindMessageId(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber);
const char* FindReference(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber);
