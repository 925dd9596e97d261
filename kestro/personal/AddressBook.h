#pragma once
// The address book: the table "@Mail" of kestro.mdb, one entry per sender address and server.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "kestro/store/CDbTable.h"

namespace personal {

// The name the table is looked for by, and the name it is created and opened as.
inline constexpr const char* kMailTableProbe = "@MAIL";
inline constexpr const char* kMailTable = "@Mail";
inline constexpr const char* kMailIndex = "Mail";

// The 18 columns of "@Mail" in creation order: "Name", "Mail", "Server", "Group", "名前", "〒",
// "住所", "アパート", "電話番号", "FAX", "携帯", "HP", "REM1" to "REM5", "BOLD" (Shift-JIS).
const std::vector<std::string>& MailFieldNames();

// The key of an entry: the address, ",", the server host, fitting a field. An address too long
// for it is cut so that ",server" stays whole (the key still names its server).
std::string MailKey(const std::string& address, const std::string& server);

}  // namespace personal

// Collects many senders into one kestro.mdb (a header update's worth). An address already met
// for a server during this object's life is not offered to the table again. The entries collected
// since the last Commit are held here and written by Commit in one transaction that begins and
// ends inside it: they reach the file together at the next Commit or at the end of the object's
// life, and between two Commits no write of this object is open on the file, so whatever the
// caller lets run meanwhile (a dialog saving into the same file) never waits for it.
class CSenderCollector {
public:
    explicit CSenderCollector(std::filesystem::path mdbFile) : m_mdbFile(std::move(mdbFile)) {}
    ~CSenderCollector();  // commits
    CSenderCollector(const CSenderCollector&) = delete;
    CSenderCollector& operator=(const CSenderCollector&) = delete;
    void Collect(const std::string& name, const std::string& address, const std::string& server,
                 const std::string& group);
    // Writes the entries collected since the last Commit; false when they are lost (they are
    // then offered to the table again when met again).
    bool Commit();

private:
    struct Entry {
        std::string name, key, server, group;  // each fitting its field
    };
    bool Open();
    bool Write(const Entry& entry);
    std::filesystem::path m_mdbFile;
    CDbTable m_table;
    std::unordered_set<std::string> m_known;
    std::vector<Entry> m_pending;  // collected since the last Commit
};

// Adds the sender to "@Mail" of mdbFile (kestro.mdb), creating the table with its unique "Mail"
// index when it is missing. An address already known for this server is refused by the index
// and the entry stays as it was; nothing is reported either way. Values longer than a field are
// cut to fit, never inside a double-byte character.
void CollectSender(const std::filesystem::path& mdbFile, const std::string& name,
                   const std::string& address, const std::string& server, const std::string& group);
