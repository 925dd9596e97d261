#pragma once
// Reading and editing the entries of the address book ("@Mail" of kestro.mdb) for the address
// book dialog: the servers with their entries as the dialog's tree lists them, one entry's
// values, and saving the values a user typed into an entry.
//
//   CAddressEntries book(mdb);
//   for (const AddressServerItem& server : book.ReadTree()) ...   // sorted, entries in table order
//   AddressEntry entry;
//   if (book.ReadEntry(position, entry)) ...                       // show it
//   if (book.SaveEntry(position, entry) != AddressSaveResult::Saved) ...  // tell the user
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace personal {

// The columns a user edits, in the order they are saved: "名前", "〒", "住所", "アパート",
// "電話番号", "FAX", "携帯", "HP", "REM1" to "REM5" (Shift-JIS). "BOLD" is saved before them.
inline constexpr std::size_t kDetailCount = 13;
const std::vector<std::string>& DetailFieldNames();

// Whether a is before b with ASCII letters compared without regard to case (the bytes of a
// double-byte character are compared as they are); equal texts are neither.
bool LessIgnoringCase(const std::string& a, const std::string& b);

}  // namespace personal

// One entry under its server: the "Mail" value up to its last ",", and the row's position in
// table order (counted from 0 when the tree was read; valid until the table changes).
struct AddressEntryItem {
    std::string strAddress;
    long nPosition = 0;
    bool bBold = false;  // "BOLD" holds text
};

// A server host and its entries in table order. A server may have none (rows without a usable
// "Mail" value still name their server).
struct AddressServerItem {
    std::string strHost;
    std::vector<AddressEntryItem> entries;
};

// One row's values as the dialog shows them.
struct AddressEntry {
    std::string strName;                                      // "Name", shown only
    std::array<std::string, personal::kDetailCount> details;  // DetailFieldNames() order
    bool bBold = false;
};

enum class AddressSaveResult {
    Saved,
    NotOpened,  // no database or no "@Mail" table
    NoEntry,    // no row at that position
    Refused,    // the store did not take the values; the row is as it was
};

class CAddressEntries {
public:
    explicit CAddressEntries(std::filesystem::path mdbFile) : m_mdbFile(std::move(mdbFile)) {}

    // The servers of all rows, sorted by host ignoring case (equal hosts keep their order), each
    // with its entries in table order. A row without "Server" is passed over; a row whose "Mail"
    // is empty or holds no "," names its server only. Two rows with the same server and address
    // make one entry: at the later row's position, bold when either is. Empty when the table
    // cannot be opened.
    std::vector<AddressServerItem> ReadTree() const;

    // The values of the row at position; false (entry untouched) when there is none.
    bool ReadEntry(long position, AddressEntry& entry) const;

    // Writes "BOLD" ("YES" or no value) and the details into the row at position; an empty value
    // writes no value, a value longer than a field is cut to fit at a character boundary, and the
    // entry's details become the text stored. "Name", "Mail", "Server" and "Group" are not
    // written. Anything but Saved leaves the row as it was.
    AddressSaveResult SaveEntry(long position, AddressEntry& entry) const;

private:
    std::filesystem::path m_mdbFile;
};
