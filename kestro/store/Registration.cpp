/*
 * Reads and writes the server registration: the host list and chosen groups go through profile
 * strings in the ini file, and each server's groups go into a table of its own in the database.
 * SaveRegistration stores every server table inside one database transaction first, and writes the
 * ini entries only after that commit succeeds, with the totals written last. FilesKey folds a host
 * to the name its files share, so that CollidingHost can find two hosts that would land on the
 * same table. The read functions walk the stored counts and rows back into the same structs that
 * SaveRegistration takes.
 */
#include "kestro/store/Registration.h"

#include <cstdlib>

#include "kestro/store/CDbAccess.h"
#include "kestro/store/CDbTable.h"
#include "platform/Profile.h"

namespace fs = std::filesystem;

namespace store {
namespace {

// The section holding the totals "Count" and "Selected"; ReadCount reads them and SaveRegistration
// writes them after everything else.
constexpr const char* kRegSection = "NNTPREG10";

int ReadCount(const fs::path& ini, const char* key) {
    // A missing or non-numeric value parses as 0, so the read loops that use this count run zero
    // times; a negative count also skips them.
    return std::atoi(platform::GetPrivateProfileString(kRegSection, key, "0", 1024, ini).c_str());
}

std::string ReadEntry(const fs::path& ini, const char* section, int i) {
    // A missing entry reads as "0": ReadServerList keeps that as a host, while ReadSelections
    // drops it because it has no comma.
    return platform::GetPrivateProfileString(section, std::to_string(i), "0", 1024, ini);
}

bool WriteEntry(const fs::path& ini, const std::string& section, const std::string& key,
                const std::string& value) {
    return platform::WritePrivateProfileString(section, key, value, ini);
}

// Drops the server's table and makes it anew with its groups, on the open database.
bool StoreServerTable(CDbAccess& db, const ServerGroups& server,
                      const std::function<void()>& onRow) {
    const std::string table = RemoveDots(server.host);
    // The drop's result is not checked, so a first save, with no table yet, goes straight on to
    // create one.
    db.DeleteTableDef(table);
    if (!db.CreateTableDef(table) || !db.CreateField("name", kTextSize, kVariableField) ||
        !db.CloseTableDef() || !db.OpenTableDef(table) || !db.OpenRecordset(kDynaset, 0))
        return false;
    for (const std::string& group : server.groups) {
        // Any failed row returns false at once, and StoreServerTables then rolls back the whole
        // transaction.
        if (!db.AddNew() || !db.SetField("name", group.c_str()) || !db.Update()) return false;
        if (onRow) onRow();
    }
    return true;
}

bool StoreServerTables(const fs::path& mdb, const std::vector<ServerGroups>& servers,
                       const std::function<void()>& onRow) {
    CDbAccess db;
    // An existing file is opened; only when opening fails is a new database created.
    if (!db.OpenDatabase(mdb, false, false, "") &&
        !db.CreateDatabase(mdb, ";LANGID=0x0409;CP=1252;COUNTRY=0", 0))
        return false;
    if (!db.BeginTrans()) return false;
    for (const ServerGroups& server : servers) {
        if (!StoreServerTable(db, server, onRow)) {
            // Rolling back also undoes the tables of the servers already stored in this loop, so
            // the old tables stay whole.
            db.Rollback();
            return false;
        }
    }
    return db.CommitTrans();
}

// The name under which a host's files are found: no dots, letter case folded.
std::string FilesKey(const std::string& host) {
    std::string key = RemoveDots(host);
    // Only ASCII A-Z are folded; other bytes, such as multibyte text, pass unchanged. For example,
    // "Host.A" and "hosta" both give "hosta".
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

std::string CollidingHost(const std::vector<std::string>& registered, const std::string& host) {
    const std::string key = FilesKey(host);
    for (const std::string& other : registered)
        if (other != host && FilesKey(other) == key) return other;
    return {};
}

bool IsUsableHost(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        // Because c is unsigned, c <= ' ' catches the space and every control byte, while bytes of
        // 0x80 and above pass.
        if (c <= ' ' || c == ',' || c == '[' || c == ']' || c == '=' || c == ';' || c == 0x7F)
            return false;
    }
    return true;
}

std::vector<std::string> ReadServerList(const fs::path& ini) {
    std::vector<std::string> hosts;
    const int n = ReadCount(ini, "Count");
    for (int i = 0; i < n; ++i) hosts.push_back(ReadEntry(ini, "ServerList", i));
    return hosts;
}

std::vector<SelectedGroup> ReadSelections(const fs::path& ini) {
    std::vector<SelectedGroup> selections;
    const int n = ReadCount(ini, "Selected");
    for (int i = 0; i < n; ++i) {
        const std::string value = ReadEntry(ini, "Selection", i);
        const auto comma = value.find(',');
        if (comma == std::string::npos) continue;
        // Only the first comma splits the entry, so "h,a,b" gives host "h" and group "a,b".
        selections.push_back({value.substr(0, comma), value.substr(comma + 1)});
    }
    return selections;
}

std::vector<std::string> ReadServerGroups(const fs::path& mdb, const std::string& host) {
    std::vector<std::string> groups;
    CDbTable table;
    // A table that does not open gives n = 0, so the loop adds no names.
    const long n = table.Open(host, mdb) ? table.GetCount() : 0;
    table.GoTo(0);
    std::string name;
    for (long i = 0; i < n; ++i) {
        table.GetField("name", "", name);
        groups.push_back(name);
        table.MoveNext();
    }
    table.Close();
    return groups;
}

bool SaveRegistration(const fs::path& ini, const fs::path& mdb,
                      const std::vector<ServerGroups>& servers,
                      const std::vector<SelectedGroup>& selections,
                      const std::function<void()>& onRow) {
    if (!StoreServerTables(mdb, servers, onRow)) return false;
    // Per server: its list entry, its chosen groups, its count; the totals last.
    std::vector<bool> written(selections.size(), false);
    std::size_t c = 0;
    auto writeSelection = [&](std::size_t i) {
        WriteEntry(ini, "SELECTION", std::to_string(c++),
                   selections[i].host + "," + selections[i].group);
        written[i] = true;
    };
    for (std::size_t s = 0; s < servers.size(); ++s) {
        WriteEntry(ini, "ServerList", std::to_string(s), servers[s].host);
        for (std::size_t i = 0; i < selections.size(); ++i)
            if (!written[i] && selections[i].host == servers[s].host) writeSelection(i);
        WriteEntry(ini, servers[s].host, "Count", std::to_string(servers[s].groups.size()));
    }
    for (std::size_t i = 0; i < selections.size(); ++i)
        if (!written[i]) writeSelection(i);
    // These totals come after every entry they count.
    WriteEntry(ini, kRegSection, "Count", std::to_string(servers.size()));
    WriteEntry(ini, kRegSection, "Selected", std::to_string(selections.size()));
    return true;
}

}  // namespace store
