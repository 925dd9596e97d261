#include "kestro/personal/AddressBook.h"

#include "kestro/store/CDbTable.h"

namespace personal {

const std::vector<std::string>& MailFieldNames() {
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
    if (tail.size() >= size) return store::CutToFieldSize(address + tail);
    return store::CutToFieldSize(address, size - tail.size()) + tail;
}

}  // namespace personal

namespace {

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
    if (!m_table.OpenTableDef(personal::kMailTableProbe)) {
        if (m_table.CreateTable(personal::kMailTable, personal::MailFieldNames()))
            m_table.CreateIndex(MailIndex());
        m_table.CloseTableDef();
    }
    if (!m_table.OpenTableDef(personal::kMailTableProbe) || !m_table.OpenRecordset()) {
        m_table.m_dbAccess.CloseAll();
        return false;
    }
    return true;
}

CSenderCollector::~CSenderCollector() { Commit(); }

bool CSenderCollector::Commit() {
    if (!m_bInTransaction) return true;
    m_bInTransaction = false;
    std::vector<std::string> keys;
    keys.swap(m_uncommitted);
    if (m_table.m_dbAccess.CommitTrans()) return true;
    for (const std::string& key : keys) m_known.erase(key);
    m_table.Close();
    return false;
}

void CSenderCollector::Collect(const std::string& name, const std::string& address,
                               const std::string& server, const std::string& group) {
    const auto fit = [](const std::string& value) { return store::CutToFieldSize(value); };
    const std::string key = personal::MailKey(address, server);
    if (m_known.contains(key) || !Open()) return;
    // Without a transaction (the file is busy) every entry is one of its own.
    if (!m_bInTransaction) m_bInTransaction = m_table.m_dbAccess.BeginTrans();
    if (m_bInTransaction) m_uncommitted.push_back(key);
    if (m_table.AddNew()) {
        m_table.SetField("Name", fit(name).c_str());
        m_table.SetField("Mail", key.c_str());
        m_table.SetField("Server", fit(server).c_str());
        m_table.SetField("Group", fit(group).c_str());
        // A known address is refused here by the unique index.
        m_table.Update();
    }
    m_known.insert(key);
}

void CollectSender(const std::filesystem::path& mdbFile, const std::string& name,
                   const std::string& address, const std::string& server,
                   const std::string& group) {
    CSenderCollector(mdbFile).Collect(name, address, server, group);
}
