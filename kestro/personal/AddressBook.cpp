/*
 * Holds the address book's column names and entry key, and implements CSenderCollector. Collect
 * checks each key against m_known and queues a fitted entry in m_pending. Commit takes the whole
 * queue, opens the file (creating the table and its unique index when it is missing) and writes
 * every entry, inside one transaction when one can begin. When the open or the commit fails, the
 * lost keys are dropped from m_known, so a later Collect queues them again. The destructor
 * commits, so CollectSender's temporary collector writes its one entry as soon as it is made.
 */
#include "kestro/personal/AddressBook.h"

#include "kestro/store/CDbTable.h"

namespace personal {

const std::vector<std::string>& MailFieldNames() {
    // Built once, on the first call; this order is the column order CreateTable gets.
    static const std::vector<std::string> names{
        "Name",
        "Mail",
        "Server",
        "Group",
        "\x96\xbc\x91\x4f",                  // 名前
        "\x81\xa7",                          // 〒
        "\x8f\x5a\x8f\x8a",                  // 住所
        "\x83\x41\x83\x70\x81\x5b\x83\x67",  // アパート
        "\x93\x64\x98\x62\x94\xd4\x8d\x86",  // 電話番号
        "FAX",
        "\x8c\x67\x91\xd1",  // 携帯
        "HP",
        "REM1",
        "REM2",
        "REM3",
        "REM4",
        "REM5",
        "BOLD",
    };
    return names;
}

std::string MailKey(const std::string& address, const std::string& server) {
    const std::string tail = "," + server;
    const std::size_t size = store::kTextSize;
    // When ",server" alone fills the field, the joined text is cut as a whole and the server may
    // lose its end; otherwise the address is cut first, so the key never exceeds the field and
    // always ends in the whole ",server".
    if (tail.size() >= size) return store::CutToFieldSize(address + tail);
    return store::CutToFieldSize(address, size - tail.size()) + tail;
}

}  // namespace personal

namespace {

// The unique index on "Mail" alone is what makes Write refuse a key the table already holds.
CDbIndexInfo MailIndex() {
    CDbIndexInfo info;
    info.m_strName = personal::kMailIndex;
    info.m_pFieldInfos = {{"Mail", false}};
    info.m_nFields = 1;
    info.m_bPrimary = true;
    info.m_bUnique = true;
    info.m_bRequired = true;
    info.m_bIgnoreNulls = true;
    info.m_bClustered = false;
    info.m_bForeign = false;
    info.m_lDistinctCount = 0;
    return info;
}

}  // namespace

bool CSenderCollector::Open() {
    if (m_table.IsOpen()) return true;
    if (!m_table.OpenDatabase(m_mdbFile)) return false;
    // The table is probed by one spelling and created under the other. The index is made only if
    // the create succeeded, and the table def is closed so that the reopen below runs the same way
    // for a new table and an existing one.
    if (!m_table.OpenTableDef(personal::kMailTableProbe)) {
        if (m_table.CreateTable(personal::kMailTable, personal::MailFieldNames()))
            m_table.CreateIndex(MailIndex());
        m_table.CloseTableDef();
    }
    if (!m_table.OpenTableDef(personal::kMailTableProbe) || !m_table.OpenRecordset()) {
        // Closes the whole database so the next Open starts again from OpenDatabase.
        m_table.m_dbAccess.CloseAll();
        return false;
    }
    return true;
}

CSenderCollector::~CSenderCollector() { Commit(); }

bool CSenderCollector::Write(const Entry& entry) {
    // Only these four columns are set; the details stay empty until the dialog edits them.
    if (!m_table.AddNew()) return false;
    m_table.SetField("Name", entry.name.c_str());
    m_table.SetField("Mail", entry.key.c_str());
    m_table.SetField("Server", entry.server.c_str());
    m_table.SetField("Group", entry.group.c_str());
    // A known address is refused here by the unique index.
    return m_table.Update();
}

bool CSenderCollector::Commit() {
    if (m_pending.empty()) return true;
    std::vector<Entry> entries;
    // m_pending is empty from here whatever happens; the batch now lives only in entries.
    entries.swap(m_pending);
    const auto forget = [&] {
        for (const Entry& entry : entries) m_known.erase(entry.key);
        return false;
    };
    if (!Open()) return forget();
    // Without a transaction (the file is busy) every entry is one of its own.
    const bool transaction = m_table.m_dbAccess.BeginTrans();
    // Write's result is ignored, so one refused duplicate does not stop the rest of the batch.
    for (const Entry& entry : entries) Write(entry);
    if (!transaction || m_table.m_dbAccess.CommitTrans()) return true;
    // A failed commit closes the table, so the next Commit reopens it.
    m_table.Close();
    return forget();
}

void CSenderCollector::Collect(const std::string& name, const std::string& address,
                               const std::string& server, const std::string& group) {
    const auto fit = [](const std::string& value) { return store::CutToFieldSize(value); };
    std::string key = personal::MailKey(address, server);
    // Deduplication is by the fitted key, and the first Collect of a key fixes its name and group.
    if (!m_known.insert(key).second) return;
    m_pending.push_back({fit(name), std::move(key), fit(server), fit(group)});
}

void CollectSender(const std::filesystem::path& mdbFile, const std::string& name,
                   const std::string& address, const std::string& server,
                   const std::string& group) {
    CSenderCollector(mdbFile).Collect(name, address, server, group);
}
