#pragma once
// The per-group header database: group folder, header.mdb with the table "Header", header.ini.
#include <filesystem>
#include <string>
#include <vector>

// One row of the table "Header": nine text values, each at most 255 bytes, empty for Null.
struct HeaderRecord {
    std::string Num, MESID, FROM, SUB, DATE, REF, READ, MEDIA, HIDE;
};

namespace store {

inline constexpr const char* kHeaderTable = "Header";
// The nine fields in creation order: "Num", "MESID", "FROM", "SUB", "DATE", "REF", "READ",
// "MEDIA", "HIDE".
const std::vector<std::string>& HeaderFieldNames();

// Working folder / host / group, each outside name made one safe path component.
std::filesystem::path GroupFolder(const std::filesystem::path& workDir, const std::string& host,
                                  const std::string& group);
// GroupFolder, created level by level when missing.
std::filesystem::path MakeGroupFolder(const std::filesystem::path& workDir,
                                      const std::string& host, const std::string& group);
std::filesystem::path HeaderMdbPath(const std::filesystem::path& groupFolder);  // "header.mdb"
std::filesystem::path HeaderIniPath(const std::filesystem::path& groupFolder);  // "header.ini"

// CreateTableIn of "Header" with its nine fields (creates the file when missing); true also
// when the table exists already.
bool CreateHeaderTable(const std::filesystem::path& headerMdb);

// Adds the header, or updates in place the first row (table order) whose "MESID" equals
// rec.MESID byte for byte. Writes "NUM", "MESID", "FROM", "SUB", "DATE", "MEDIA", "REF" in this
// order (empty: Null; each cut to 255 bytes on a character boundary); "READ" and "HIDE" are
// left as they are. True when the row was stored.
bool StoreHeader(const std::filesystem::path& headerMdb, const HeaderRecord& rec);

// Every row in table order (an empty list when the file or the table does not open).
std::vector<HeaderRecord> ReadHeaders(const std::filesystem::path& headerMdb);

// Marks read the first row whose "Num" equals num exactly: "READ" = "YES". True when marked.
bool MarkRead(const std::filesystem::path& headerMdb, const std::string& num);

// header.ini, section "HEADER".
inline constexpr const char* kHeaderSection = "HEADER";
bool WriteHeaderCount(const std::filesystem::path& headerIni, long last);      // "count"
bool WriteHeaderMin(const std::filesystem::path& headerIni, long first);       // "MIN"
bool WriteLastHeader(const std::filesystem::path& headerIni, long number);     // "LASTHEADER"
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
