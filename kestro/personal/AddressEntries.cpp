/*
 * Reads the address book rows into the dialog's server tree, reads one row's values and writes
 * edited ones back, each call opening a CDbTable of its own and closing it. Rows are addressed by
 * their position in table order as ReadTree counts them, so ReadEntry and SaveEntry find the row
 * that was listed only while the table keeps that order. The detail column names are a slice of
 * MailFieldNames, and hosts are sorted with a byte comparison that folds ASCII case outside
 * double-byte characters.
 */
#include "kestro/personal/AddressEntries.h"

#include <algorithm>
#include <unordered_map>

#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "platform/SjisBytes.h"

namespace {

// Skips "Name", "Mail", "Server" and "Group"; 13 names from here cover indices 4 to 16 and stop
// before "BOLD".
constexpr std::size_t kFirstDetail = 4;  // "名前" in MailFieldNames()
constexpr const char* kBold = "BOLD";
constexpr const char* kBoldValue = "YES";

}  // namespace

namespace personal {

namespace {

unsigned char Folded(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

const std::vector<std::string>& DetailFieldNames() {
    static const std::vector<std::string> names(
        MailFieldNames().begin() + kFirstDetail,
        MailFieldNames().begin() + kFirstDetail + kDetailCount);
    return names;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    // Tracked from a's bytes alone: the bytes compared so far are equal, and a lead byte only
    // folds to itself, so it is a lead byte in b too.
    bool trail = false;  // the byte at i is the second byte of a double-byte character
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        const unsigned char fa = trail ? ca : Folded(ca);
        const unsigned char fb = trail ? cb : Folded(cb);
        // Example: a lead byte then "A" against the same lead byte then "a": the second bytes are
        // compared raw, and 0x41 < 0x61 puts a first.
        if (fa != fb) return fa < fb;
        trail = !trail && platform::IsSjisLeadByte(ca);
    }
    return a.size() < b.size();  // one is the start of the other
}

}  // namespace personal

std::vector<AddressServerItem> CAddressEntries::ReadTree() const {
    std::vector<AddressServerItem> servers;
    CDbTable table;
    if (!table.Open(personal::kMailTable, m_mdbFile)) return servers;

    std::unordered_map<std::string, std::size_t> serverIndex;
    std::vector<std::unordered_map<std::string, std::size_t>> entryIndex;
    std::string server, mail, bold;
    const long count = table.GetCount();
    table.GoTo(0);
    // The loop counter is the row's position, the same count ReadEntry and SaveEntry move to with
    // GoTo.
    for (long row = 0; row < count; ++row, table.MoveNext()) {
        table.GetField("Server", "", server);
        if (server.empty()) continue;
        // A new host gets the next index in servers, and entryIndex grows with it so both stay
        // parallel.
        auto [found, added] = serverIndex.try_emplace(server, servers.size());
        if (added) {
            servers.push_back({server, {}});
            entryIndex.emplace_back();
        }
        const std::size_t s = found->second;

        table.GetField("Mail", "", mail);
        // The last comma, as MailKey appends ",server"; a comma inside the address stays in it.
        const std::size_t comma = mail.rfind(',');
        if (comma == std::string::npos) continue;
        table.GetField(kBold, "", bold);
        std::string address = mail.substr(0, comma);
        // Entries are matched by address within their own server; a repeat moves the entry to the
        // later row and ORs its bold.
        auto [entry, isNew] = entryIndex[s].try_emplace(address, servers[s].entries.size());
        if (isNew) {
            servers[s].entries.push_back({std::move(address), row, !bold.empty()});
        } else {
            AddressEntryItem& item = servers[s].entries[entry->second];
            item.nPosition = row;
            item.bBold = item.bBold || !bold.empty();
        }
    }
    table.Close();

    // Stable, so hosts equal ignoring case keep the order of their first row.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const AddressServerItem& a, const AddressServerItem& b) {
                         return personal::LessIgnoringCase(a.strHost, b.strHost);
                     });
    return servers;
}

bool CAddressEntries::ReadEntry(long position, AddressEntry& entry) const {
    CDbTable table;
    if (!table.Open(personal::kMailTable, m_mdbFile) || !table.GoTo(position)) return false;
    // Read into a local and moved out only at the end, so a failed Open or GoTo leaves the
    // caller's entry untouched.
    AddressEntry read;
    table.GetField("Name", "", read.strName);
    const auto& names = personal::DetailFieldNames();
    for (std::size_t i = 0; i < personal::kDetailCount; ++i)
        table.GetField(names[i], "", read.details[i]);
    std::string bold;
    table.GetField(kBold, "", bold);
    // Any text in "BOLD" counts, not only the value SaveEntry writes.
    read.bBold = !bold.empty();
    table.Close();
    entry = std::move(read);
    return true;
}

AddressSaveResult CAddressEntries::SaveEntry(long position, AddressEntry& entry) const {
    CDbTable table;
    if (!table.Open(personal::kMailTable, m_mdbFile)) return AddressSaveResult::NotOpened;
    if (!table.GoTo(position)) return AddressSaveResult::NoEntry;
    if (!table.Edit()) return AddressSaveResult::Refused;

    // An unchecked box passes nullptr, storing no value.
    bool set = table.SetField(kBold, entry.bBold ? kBoldValue : nullptr);
    auto fitted = entry.details;
    const auto& names = personal::DetailFieldNames();
    for (std::size_t i = 0; i < personal::kDetailCount; ++i) {
        fitted[i] = store::CutToFieldSize(fitted[i]);
        // SetField comes first in the && so every column is still tried after one fails.
        set = table.SetField(names[i], fitted[i].c_str()) && set;
    }
    // A value the store did not take would leave the old one beside the new ones: store none.
    if (!set || !table.Update()) return AddressSaveResult::Refused;
    table.Close();
    // The caller sees the cut values only once they were stored.
    entry.details = std::move(fitted);
    return AddressSaveResult::Saved;
}
