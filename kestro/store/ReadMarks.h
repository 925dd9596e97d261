#pragma once
// The read marks of a group's header table, both ways, and the group's unread count.
//
// An article is unread while its row's "READ" is empty (Null); it counts only when the row has a
// message id and no "HIDE" mark (the header tree offers no other row). Every change here is one
// transaction: a process killed on the way leaves every mark as it was before, or every mark made.
//
// The read article numbers are kept apart from the rows too, as ranges (the table "@Read" beside
// "Header", kept by triggers in the same transactions as the rows, whoever writes them): a row
// that expiry removed and an update stores again comes back read.
//
//   store::SetRead(files.HeaderMdb(), "12", false);          // "M" on a read article
//   store::MarkNumbersRead(files.HeaderMdb(), {"12", "13"});  // a thread
//   const long unread = store::CountUnread(files.HeaderMdb());  // -1: no header database
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace store {

// The number of unread articles; -1 when the file or its table "Header" does not open. The
// count is kept in the file beside the table (the table "@Unread", kept in step with the rows by
// triggers, in the same transactions): the first count of a file counts its rows once and keeps
// the count from then on; a file that cannot take it is counted row by row each time.
long CountUnread(const std::filesystem::path& headerMdb);

// Makes sure the file keeps its read numbers and its count (they are made once, from the rows,
// for a file of an earlier version). Expiry calls it before it removes rows. False when the file
// or its table does not open, or the file cannot be written.
bool KeepReadMarks(const std::filesystem::path& headerMdb);

// The read article numbers, as ranges first..last in ascending order; empty when none are kept.
std::vector<std::pair<long long, long long>> ReadRanges(const std::filesystem::path& headerMdb);

// Sets "READ" of the first row (table order) whose "Num" equals num exactly to "YES" (read) or
// Null (unread). True when the row was found and stored.
bool SetRead(const std::filesystem::path& headerMdb, const std::string& num, bool read);

// Marks read the first row of each number (as SetRead), all in one transaction. The number of
// rows marked; 0 when nothing could be stored.
long MarkNumbersRead(const std::filesystem::path& headerMdb, const std::vector<std::string>& nums);

// Marks every row of the table read, in one transaction. False when the file or the table does
// not open or the change could not be stored.
bool MarkAllRead(const std::filesystem::path& headerMdb);

}  // namespace store
