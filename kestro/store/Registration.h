#pragma once
// The server registration: the servers and chosen groups in kestro.ini, and each server's group
// table (field "name") in kestro.mdb. Read by the group tree and the registration dialog; written
// by the registration dialog's "登録".
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace store {

// One entry of kestro.ini's selection list.
struct SelectedGroup {
    std::string host;
    std::string group;
    bool operator==(const SelectedGroup&) const = default;
};

// One server with every group of its list, in list order.
struct ServerGroups {
    std::string host;
    std::vector<std::string> groups;
};

// A host that can be kept in kestro.ini: the selection entries are "host,group" and the host
// also names a section, so it holds no blank, control byte, ',', '[', ']', '=' or ';'.
bool IsUsableHost(const std::string& host);

// The registered host whose files a new host would share: kestro.mdb's table is named by the
// host without dots and neither the table names nor kestro.ini's sections tell letter case
// apart, so "News.Example.com" and "news.example.com", or "a.bc" and "ab.c", would overwrite
// each other. Empty when host is new or registered under exactly this name.
std::string CollidingHost(const std::vector<std::string>& registered, const std::string& host);

// "ServerList" entries 0 ... "NNTPREG10"/"Count" - 1 (each "0" when missing).
std::vector<std::string> ReadServerList(const std::filesystem::path& ini);

// "Selection" entries 0 ... "NNTPREG10"/"Selected" - 1, each "host,group" split at its first
// comma; an entry without comma is left out.
std::vector<SelectedGroup> ReadSelections(const std::filesystem::path& ini);

// The "name" of every row of the server's table (its host without dots) in table order; empty
// when the table does not open.
std::vector<std::string> ReadServerGroups(const std::filesystem::path& mdb,
                                          const std::string& host);

// Stores every server's table (dropped and made anew, one row per group) in ONE transaction, so
// a process killed during the save leaves the old tables whole; then, once the tables are
// stored, kestro.ini, server by server: "ServerList" entry i = servers[i].host, the selection
// entries of that host in their order, "<host>"/"Count" = its number of groups; then a selection
// of a host not in servers, "NNTPREG10"/"Count" and "Selected". onRow runs after each group row.
// False (and kestro.ini untouched) when the tables could not be stored.
bool SaveRegistration(const std::filesystem::path& ini, const std::filesystem::path& mdb,
                      const std::vector<ServerGroups>& servers,
                      const std::vector<SelectedGroup>& selections,
                      const std::function<void()>& onRow = {});

}  // namespace store
