#pragma once
// The walk of a group's header table that the header tree shows: one entry per row with a
// message id, in table order, each under the first earlier entry carrying the id of its last
// reference, with its read and cached state; and the header index line of an entry. The window
// turns the entries into tree items.
//
//   store::CHeaderTreeWalk walk(files);
//   store::HeaderTreeRow row;
//   while (walk.Next(row)) { if (row.bShown) AddItem(row); }
#include <string>
#include <unordered_map>

#include "kestro/store/CDbTable.h"
#include "kestro/store/GroupFiles.h"

namespace store {

struct HeaderTreeRow {
    enum class Cache {
        None,     // the id has no brackets: there is no cache file to look for
        Cached,   // the article is in the cache
        Missing,  // not cached yet: the item is shown bold
    };

    long row = 0;           // position in table order
    bool bShown = false;    // false for a row without message id: it gets no entry
    long entry = -1;        // this entry's number, counted from 0 over the shown rows
    std::string messageId;  // as stored
    std::string label;      // "Num SUB"
    long parent = -1;       // the entry this one answers; -1 at the top level
    bool bRead = false;     // "READ" holds a value
    bool bHidden = false;   // "HIDE" holds a mark (shown only when the walk shows hidden rows)
    Cache cache = Cache::None;
    // The parent is shown expanded: this reply is not cached and the parent is not the first
    // top-level entry.
    bool bExpandParent = false;

    // Header tree images: 0/0 without cache file, 2/3 read, 0/1 unread.
    int NormalImage() const;
    int SelectedImage() const;
};

class CHeaderTreeWalk {
public:
    // A row whose "HIDE" holds a mark gets no entry, unless bShowHidden.
    explicit CHeaderTreeWalk(const GroupFiles& files, bool bShowHidden = false);
    CHeaderTreeWalk(const CHeaderTreeWalk&) = delete;
    CHeaderTreeWalk& operator=(const CHeaderTreeWalk&) = delete;

    // The rows of the table; 0 when the file or the table does not open.
    long RowCount() const { return m_nRows; }
    // Reads the next row of the table into row; false past the last one.
    bool Next(HeaderTreeRow& row);
    // The rows with a mark in "HIDE" read so far.
    long HiddenCount() const { return m_nHidden; }

private:
    GroupFiles m_files;
    CDbTable m_table;
    long m_nRows = 0;
    long m_nNext = 0;
    long m_nEntries = 0;
    long m_nFirstTop = -1;
    bool m_bShowHidden = false;
    long m_nHidden = 0;
    std::unordered_map<std::string, long> m_firstWithId;  // message id -> first entry with it
};

// The parent's id: the last of the leading non-empty blank-separated pieces of "REF".
std::string ParentId(const std::string& ref);

// Header index line "%d %s ,%d": row number, message id as stored, tree item handle.
std::string FormatIndexLine(long row, const std::string& messageId, long long handle);

// Reads an index line back: the handle after the last comma, the row number before the first
// blank, the message id between the first blank and the blank before the last comma. False for
// a line without a comma or a blank.
bool ParseIndexLine(const std::string& line, long* row, std::string* messageId, long long* handle);

}  // namespace store
