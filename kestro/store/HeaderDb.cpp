/*
 * Reads and writes a group's header table in header.mdb through CDbTable, and its counters in
 * header.ini through profile calls. The free functions each open their own table and close it
 * before returning. CHeaderRowWriter keeps one table open across Store calls, groups rows into a
 * transaction until Commit, and remembers where the first row without a message id lies.
 * FindMessageId and FindReference hand back pointers into a static string kept per lookup.
 */
#include "kestro/store/HeaderDb.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/Profile.h"

namespace store {

const std::vector<std::string>& HeaderFieldNames() {
    // Column order at creation; the ReadHeaders fields and CreateHeaderTable follow it.
    static const std::vector<std::string> names{"Num", "MESID", "FROM",  "SUB", "DATE",
                                                "REF", "READ",  "MEDIA", "HIDE"};
    return names;
}

bool CreateHeaderTable(const std::filesystem::path& headerMdb) {
    return CreateTableIn(kHeaderTable, HeaderFieldNames(), headerMdb);
}

CHeaderRowWriter::CHeaderRowWriter(std::filesystem::path headerMdb)
    : m_headerMdb(std::move(headerMdb)) {}

// Commit's result is dropped: a destructor has no one to report a lost batch to.
CHeaderRowWriter::~CHeaderRowWriter() { Commit(); }

bool CHeaderRowWriter::Store(const HeaderRecord& rec, bool bWriteHide) {
    // The table opens at the first Store, and again after a failed Commit has closed it.
    if (!m_table.IsOpen() && !m_table.Open(kHeaderTable, m_headerMdb)) return false;
    // Without a transaction (the file is busy) every row is one of its own.
    if (!m_bInTransaction) m_bInTransaction = m_table.m_dbAccess.BeginTrans();
    // The key is cut like the stored value, so an id longer than 255 bytes still finds the row it
    // was first stored as.
    const std::string mesid = CutToFieldSize(rec.MESID);
    const bool found = FindRow(mesid);
    // A found row is made current and edited; otherwise a new row is added at the end.
    if (found ? !m_table.Edit() : !m_table.AddNew()) return false;
    const std::pair<const char*, const std::string*> fields[] = {
        {"NUM", &rec.Num},   {"MESID", &mesid},     {"FROM", &rec.FROM}, {"SUB", &rec.SUB},
        {"DATE", &rec.DATE}, {"MEDIA", &rec.MEDIA}, {"REF", &rec.REF}};
    for (const auto& [name, value] : fields) m_table.SetField(name, CutToFieldSize(*value).c_str());
    if (bWriteHide) m_table.SetField("HIDE", CutToFieldSize(rec.HIDE).c_str());
    // On failure the transaction stays open; the rows before it still reach the file at the next
    // Commit.
    if (!m_table.Update()) return false;
    // A new row without message id is the one later ones without it find; it joined the end of
    // the recordset.
    if (mesid.empty() && !found) m_nEmptyRow = m_table.GetCount() - 1;
    return true;
}

bool CHeaderRowWriter::Commit() {
    // No transaction means every row was written on its own, so nothing is pending.
    if (!m_bInTransaction) return true;
    // Cleared before CommitTrans, so a failed commit does not leave the writer believing a
    // transaction is still open.
    m_bInTransaction = false;
    if (m_table.m_dbAccess.CommitTrans()) return true;
    // The rows of the transaction are gone, and with them what the recordset knew of them.
    m_table.Close();
    m_nEmptyRow = kUnknown;
    return false;
}

// Makes the article's row current; false when there is none.
bool CHeaderRowWriter::FindRow(const std::string& mesid) {
    // An id is matched byte for byte; FindFirst is called without the case flag.
    if (!mesid.empty()) return m_table.FindFirst("MESID", mesid);
    // A header without message id finds the first row without one (an empty value equals an
    // empty value); looked for once by a walk, then remembered.
    if (m_nEmptyRow == kUnknown) {
        // Set before the walk, so a table with no such row is not walked again.
        m_nEmptyRow = kNone;
        const long n = m_table.GetCount();
        m_table.GoTo(0);
        std::string value;
        for (long i = 0; i < n; ++i) {
            m_table.GetField("MESID", "", value);
            if (value.empty()) {
                m_nEmptyRow = i;
                break;
            }
            m_table.MoveNext();
        }
    }
    // kNone (-1) fails the test, so FindRow is false and Store adds a row.
    return m_nEmptyRow >= 0 && m_table.GoTo(m_nEmptyRow);
}

std::vector<HeaderRecord> ReadHeaders(const std::filesystem::path& headerMdb) {
    std::vector<HeaderRecord> rows;
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return rows;
    const long n = table.GetCount();
    // max guards the reserve against a negative count.
    rows.reserve(static_cast<std::size_t>(std::max(0L, n)));
    // Rows are visited by GoTo(0) and then MoveNext, exactly n times.
    table.GoTo(0);
    for (long i = 0; i < n; ++i) {
        HeaderRecord r;
        table.GetField("Num", "", r.Num);
        table.GetField("MESID", "", r.MESID);
        table.GetField("FROM", "", r.FROM);
        table.GetField("SUB", "", r.SUB);
        table.GetField("DATE", "", r.DATE);
        table.GetField("REF", "", r.REF);
        table.GetField("READ", "", r.READ);
        table.GetField("MEDIA", "", r.MEDIA);
        table.GetField("HIDE", "", r.HIDE);
        rows.push_back(std::move(r));
        table.MoveNext();
    }
    table.Close();
    return rows;
}

std::string MessageIdOfNumber(const GroupFiles& files, const std::string& articleNumber) {
    std::string messageId;
    CDbTable table;
    // The third argument makes the comparison ignore case, unlike MarkRead's exact match.
    if (table.Open(kHeaderTable, files.HeaderMdb()) && table.FindFirst("Num", articleNumber, true))
        table.GetField("MESID", "", messageId);
    table.Close();
    return messageId;
}

bool MarkRead(const std::filesystem::path& headerMdb, const std::string& num) {
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return false;
    // The chain stops at the first step that fails; the table is closed in every case.
    const bool marked = table.FindFirst("Num", num) && table.Edit() &&
                        table.SetField("READ", "YES") && table.Update();
    table.Close();
    return marked;
}

namespace {
bool WriteNumber(const std::filesystem::path& headerIni, const char* key, long value) {
    // The number is stored as its decimal text, e.g. 1234 as "1234".
    return platform::WritePrivateProfileString(kHeaderSection, key, std::to_string(value),
                                               headerIni);
}
}  // namespace

bool WriteHeaderCount(const std::filesystem::path& headerIni, long last) {
    return WriteNumber(headerIni, "count", last);
}

bool WriteHeaderMin(const std::filesystem::path& headerIni, long first) {
    return WriteNumber(headerIni, "MIN", first);
}

bool WriteLastHeader(const std::filesystem::path& headerIni, long number) {
    return WriteNumber(headerIni, "LASTHEADER", number);
}

long ReadLastHeader(const std::filesystem::path& headerIni) {
    const std::string text =
        platform::GetPrivateProfileString(kHeaderSection, "LASTHEADER", "0", 128, headerIni);
    // strtol reads leading digits: "12x" gives 12, "abc" gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace store

namespace {

// The wanted field of the last row whose "Num" equals the number, ignoring case.
const char* LookUp(std::string& result, const char* field, const std::filesystem::path& workDir,
                   const std::string& host, const std::string& group,
                   const std::string& articleNumber) {
    // Cleared first, so a lookup that finds nothing returns null and not the previous result.
    result.clear();
    CDbTable table;
    if (table.Open(store::kHeaderTable, store::GroupFiles(workDir, host, group).HeaderMdb()) &&
        table.FindLast("Num", articleNumber, true)) {
        // Longer values are cut to what fits in the 4096-byte buffer.
        char buffer[4096];
        table.GetFieldText(field, "", buffer, sizeof buffer);
        result = buffer;
    }
    table.Close();
    // An empty value is null; otherwise the pointer points into the caller's string, which the
    // next call of the same lookup overwrites.
    return result.empty() ? nullptr : result.c_str();
}

}  // namespace

const char* FindMessageId(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber) {
    // One string per lookup for the whole process, so a FindMessageId result survives a
    // FindReference call.
    static std::string result;
    return LookUp(result, "MESID", workDir, host, group, articleNumber);
}

const char* FindReference(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber) {
    static std::string result;
    return LookUp(result, "REF", workDir, host, group, articleNumber);
}
