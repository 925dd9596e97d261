#pragma once
// The header tree's rows, held compactly: every row of a group's header table read in one pass
// into flat arrays, threaded by "REF" (a reply goes under the first earlier entry carrying its
// parent's id), with its read, hidden and cached state. Rows stored later are appended without
// reading the others again. The window shows these entries through a model; nothing here is made
// per row but the entry itself and its text.
//
//   store::CHeaderThreads threads;
//   threads.Load(files, bShowHidden);
//   for (int e : threads.Children(-1)) Show(threads.Label(e));
//   ... after an update:  if (!threads.Append(&added)) threads.Load(files, bShowHidden);
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/store/GroupFiles.h"

namespace store {

class CHeaderThreads {
public:
    // Listed: the file was there when the folder was listed; Verify tells whether it holds the
    // article (an empty one counts as none and is removed).
    enum class Cache : std::uint8_t { None, Cached, Missing, Listed };
    // Column a sort goes by; Thread is the order the table gives (the default).
    enum class SortKey { Thread, Sender, Date, Lines, Bytes };

    struct Entry {
        const char* text = nullptr;  // "MESID\0NUM\0SUB\0FROM\0DATE\0", stable for the life
        std::int64_t bytes = -1;     // the stored size; -1 when none
        std::int32_t row = 0;        // position in table order
        std::int32_t parent = -1;    // the entry this one answers; -1 at the top level
        std::int32_t pos = 0;        // its place among its parent's children (or the top level)
        std::int32_t lines = -1;     // the stored line count; -1 when none
        bool bRead = false;
        bool bHidden = false;        // a mark in "HIDE" (present only when hidden rows are shown)
        Cache cache = Cache::None;
        bool bExpandParent = false;  // a reply not cached whose parent is not the first top entry
    };

    CHeaderThreads();
    ~CHeaderThreads();
    CHeaderThreads(const CHeaderThreads&) = delete;
    CHeaderThreads& operator=(const CHeaderThreads&) = delete;

    // Reads the whole table again; a row with a mark in "HIDE" gets no entry unless bShowHidden.
    // False (and no entries) when the file or the table does not open.
    // At most firstRows rows are read; Append reads the others (IsComplete tells when all are).
    bool Load(const GroupFiles& files, bool bShowHidden, long firstRows = LONG_MAX);
    // Adds the rows stored after the last Load or Append (at most maxRows of them), threaded
    // among the others; their entries go to *added in order. False when the table changed in
    // another way (rows gone, another file): nothing is changed then and a Load is needed.
    bool Append(std::vector<int>* added, long maxRows = LONG_MAX);
    // Every row of the table read (until it grows again).
    bool IsComplete() const { return !m_bLoading; }
    void Clear();

    const GroupFiles& Files() const { return m_files; }
    bool ShowsHidden() const { return m_bShowHidden; }
    int Count() const { return int(m_entries.size()); }
    const Entry& At(int e) const { return m_entries[std::size_t(e)]; }
    Entry& At(int e) { return m_entries[std::size_t(e)]; }
    // Rows of the table read so far, and those of them with a mark in "HIDE".
    long RowCount() const { return m_nRows; }
    long HiddenCount() const { return m_nHidden; }
    bool HasLines() const { return m_bHasLines; }
    bool HasBytes() const { return m_bHasBytes; }

    std::string_view MessageId(int e) const;
    std::string_view Number(int e) const;
    std::string_view Subject(int e) const;
    std::string_view From(int e) const;
    std::string_view DateText(int e) const;
    // The cache state, the file asked for when it was only listed.
    Cache Verify(int e);
    // "NUM SUB".
    std::string Label(int e) const;
    // Seconds since the epoch of "DATE"; 0 when it does not read as a date.
    std::int64_t Date(int e) const;
    // Header tree images: 0/0 without cache file, 2/3 read, 0/1 unread.
    int NormalImage(int e) const;
    int SelectedImage(int e) const;

    // The children of e in their shown order; -1 gives the top level.
    const std::vector<int>& Children(int e) const;
    int TopOf(int e) const;
    // The entry after / before e in tree order (depth first, as the tree lists them); -1 past
    // either end. Next(-1) is the first entry, Previous(-1) the last.
    int Next(int e) const;
    int Previous(int e) const;
    // e and every entry under it, in tree order.
    std::vector<int> Subtree(int e) const;

    // Orders the top level by key (a thread by its newest article for dates and sizes, by its
    // first article otherwise), ties in table order; Thread gives the table's order back.
    void Sort(SortKey key, bool bDescending);
    SortKey SortedBy() const { return m_sortKey; }
    bool SortedDescending() const { return m_bDescending; }

private:
    struct Pool;
    struct Source;
    bool ReadRows(std::vector<int>* added, long maxRows, bool& finished);
    void AddRow(const Source& src, long row, std::vector<int>* added);
    int FindId(std::string_view id) const;
    void RememberId(int e);
    void Rehash(std::size_t slots);
    std::int64_t SortValue(int e) const;

    GroupFiles m_files;
    bool m_bShowHidden = false;
    std::unique_ptr<Pool> m_pool;
    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_children;  // per entry; empty for most
    std::vector<int> m_top;
    struct Slot {
        int entry = -1;
        std::size_t hash = 0;
    };
    std::vector<Slot> m_hashSlots;  // open addressing over message ids
    std::size_t m_nIds = 0;
    long m_nRows = 0;
    long m_nHidden = 0;
    std::int64_t m_lastRowId = 0;
    int m_nFirstTop = -1;
    bool m_bHasLines = false;
    bool m_bHasBytes = false;
    bool m_bLoading = false;               // a Load has rows left to read
    std::vector<std::size_t> m_listed;     // hashes of the cache files listed at the Load
    mutable std::vector<std::int64_t> m_dates;  // parsed on first use; INT64_MIN unknown
    SortKey m_sortKey = SortKey::Thread;
    bool m_bDescending = false;
};

}  // namespace store
