/*
 * Builds an in-memory thread tree of a group's headers by reading header.mdb directly with a
 * read-only SQLite connection. Load lists the folder's cache files, then Append reads rows in
 * rowid order in batches of at most maxRows. AddRow packs each kept row's five texts into a Pool
 * of fixed chunks and links the row to its parent by message id through an open-addressing hash
 * table. Children vectors and m_top form the tree; Next, Previous and Subtree walk it in
 * pre-order, and Sort reorders only the top-level threads. Before each later batch, ReadRows
 * checks that the rows already read are unchanged.
 */
#include "kestro/store/HeaderThreads.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>

#include "kestro/store/DbStatement.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/ForeignFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"

namespace store {

namespace {

// Each chunk holds 4,194,304 bytes (1 << 22).
constexpr std::size_t kChunk = std::size_t(1) << 22;
// Marks a date not parsed yet; a date that fails to parse is stored as 0, so it is parsed only
// once.
constexpr std::int64_t kUnparsed = INT64_MIN;

// The field names as the table stores them, found without regard to case.
std::optional<std::string> StoredName(const std::vector<std::string>& names, const char* wanted) {
    // Returns the first stored name that SameName accepts, spelled as the table has it, so it can
    // be quoted into SQL.
    for (const std::string& n : names)
        if (SameName(n, wanted)) return n;
    return std::nullopt;
}

}  // namespace

// The entries' text: chunks that never move, so a view into one stays valid.
struct CHeaderThreads::Pool {
    std::vector<std::unique_ptr<char[]>> chunks;
    // used equals size at the start, so the first Take always allocates a chunk.
    std::size_t used = kChunk;
    std::size_t size = kChunk;

    char* Take(std::size_t n) {
        if (used + n > size) {
            // A request larger than kChunk gets a chunk of exactly its size; whatever the previous
            // chunk had left is never used. Chunks are never reallocated, so earlier pointers stay
            // valid.
            size = std::max(kChunk, n);
            chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
            used = 0;
        }
        char* p = chunks.back().get() + used;
        used += n;
        return p;
    }
};

// The open table: the read-only connection and the one statement over it.
struct CHeaderThreads::Source {
    sqlite3* db = nullptr;
    std::optional<Stmt> select;
    int colLines = -1, colBytes = -1;
    ~Source() {
        // The statement is finalized before the connection closes; sqlite3_close refuses to close
        // a connection that still has unfinalized statements.
        select.reset();
        sqlite3_close(db);
    }
};

CHeaderThreads::CHeaderThreads() : m_pool(std::make_unique<Pool>()) {}
CHeaderThreads::~CHeaderThreads() = default;

void CHeaderThreads::Clear() {
    // A new pool frees every text, so the entries that point into it are cleared along with it.
    m_pool = std::make_unique<Pool>();
    m_entries = {};
    m_children = {};
    m_top = {};
    m_hashSlots = {};
    m_dates = {};
    m_nIds = 0;
    m_nRows = m_nHidden = 0;
    m_lastRowId = 0;
    m_nFirstTop = -1;
    m_bHasLines = m_bHasBytes = false;
    m_bLoading = false;
    m_listed = {};
    m_sortKey = SortKey::Thread;
    m_bDescending = false;
}

bool CHeaderThreads::Load(const GroupFiles& files, bool bShowHidden, long firstRows) {
    // Key and direction survive Clear, so a reload keeps the chosen order.
    const SortKey key = m_sortKey;
    const bool descending = m_bDescending;
    Clear();
    m_files = files;
    m_bShowHidden = bShowHidden;
    m_sortKey = key;
    m_bDescending = descending;
    // The folder is listed once instead of asking for each article's file.
    std::error_code ec;
    // A listing error ends the loop quietly; the unlisted articles then count as Missing.
    for (std::filesystem::directory_iterator it(m_files.Folder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ntx") == 0)
            m_listed.push_back(std::hash<std::string>{}(name));
    }
    std::sort(m_listed.begin(), m_listed.end());
    m_bLoading = true;
    // The first batch reads at most firstRows rows; later Append calls read the rest.
    return Append(nullptr, firstRows);
}

bool CHeaderThreads::Append(std::vector<int>* added, long maxRows) {
    bool finished = true;
    const long before = m_nRows;
    const bool ok = ReadRows(added, maxRows, finished);
    // Once every row is read, loading ends and the listing is dropped; rows added later are
    // checked on disk.
    if (finished && m_bLoading) {
        m_bLoading = false;
        m_listed = {};
    }
    // Thread order is row order, so only other keys need a re-sort, and only after loading ends
    // and something was added.
    if (!m_bLoading && m_sortKey != SortKey::Thread && m_nRows > before)
        Sort(m_sortKey, m_bDescending);
    return ok;
}

bool CHeaderThreads::ReadRows(std::vector<int>* added, long maxRows, bool& finished) {
    const std::filesystem::path mdb = m_files.HeaderMdb();
    // Anything but a SQLite file is not opened. An empty tree counts as success; a tree that
    // already holds rows reports failure.
    if (mdb.empty() || ProbeDbFile(mdb) != DbFileKind::Ours) return m_nRows == 0;
    Source src;
    if (sqlite3_open_v2(mdb.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return m_nRows == 0;
    // Waits up to 5000 ms for a writer's lock before a step fails.
    sqlite3_busy_timeout(src.db, 5000);

    std::string table;
    {
        Stmt s(src.db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
               "COLLATE NOCASE");
        // The table's stored name is looked up without regard to case; without it there is nothing
        // to read.
        if (!s || !s.BindText(1, kHeaderTable) || s.Step() != SQLITE_ROW) return m_nRows == 0;
        table = s.Text(0);
    }
    std::vector<std::string> names;
    {
        Stmt s(src.db, "SELECT name FROM pragma_table_info(?1)");
        if (s && s.BindText(1, table))
            while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
    }
    std::string select = "SELECT rowid";
    // Column order is fixed for AddRow: 0 rowid, 1 MESID, 2 NUM, 3 SUB, 4 FROM, 5 DATE, 6 READ, 7
    // REF, 8 HIDE; a field the table lacks reads as NULL.
    for (const char* field : {"MESID", "NUM", "SUB", "FROM", "DATE", "READ", "REF", "HIDE"}) {
        const auto name = StoredName(names, field);
        select += ", " + (name ? Quote(*name) : std::string("NULL"));
    }
    // LINES and BYTES follow from column 9 only when present: with BYTES alone, colBytes is 9 and
    // colLines stays -1.
    int col = 9;
    for (const char* field : {"LINES", "BYTES"}) {
        const auto name = StoredName(names, field);
        if (!name) continue;
        select += ", " + Quote(*name);
        (std::strcmp(field, "LINES") == 0 ? src.colLines : src.colBytes) = col++;
    }
    m_bHasLines = src.colLines >= 0;
    m_bHasBytes = src.colBytes >= 0;

    // Only rows were added since the last read: those before keep their count.
    if (m_nRows > 0 && !m_bLoading) {
        // and as many of them hidden.
        const auto hide = StoredName(names, "HIDE");
        // count() skips NULL and NULLIF turns '' into NULL, so the second count is the number of
        // rows with a non-empty HIDE. A deleted row or a changed hide mark makes Append fail
        // without reading anything.
        Stmt count(src.db, "SELECT count(*), " +
                               (hide ? "count(NULLIF(" + Quote(*hide) + ", ''))" : std::string("0")) +
                               " FROM " + Quote(table) + " WHERE rowid <= ?1");
        if (!count || !count.BindInt(1, m_lastRowId) || count.Step() != SQLITE_ROW ||
            count.Int(0) != m_nRows || count.Int(1) != m_nHidden)
            return false;
    }
    src.select.emplace();
    // Only rows after the last one read, in rowid order.
    if (!src.select->Prepare(src.db, select + " FROM " + Quote(table) +
                                         " WHERE rowid > ?1 ORDER BY rowid") ||
        !src.select->BindInt(1, m_lastRowId))
        return m_nRows == 0;

    if (m_nRows == 0) {
        // Room for the rows there are now.
        Stmt rows(src.db, "SELECT max(rowid) FROM " + Quote(table));
        // max(rowid) serves as a size estimate; values of 2^28 or more, and empty tables, skip the
        // reserve.
        if (rows && rows.Step() == SQLITE_ROW && rows.Int(0) > 0 && rows.Int(0) < (1 << 28)) {
            const auto n = std::size_t(rows.Int(0));
            m_entries.reserve(n);
            m_children.reserve(n);
            std::size_t slots = 1024;
            while (slots < 2 * n + 2) slots *= 2;
            Rehash(slots);
        }
    }

    long read = 0;
    int rc = SQLITE_DONE;
    // read is tested before Step, so no row is stepped over and lost when the batch is full.
    while (read < maxRows && (rc = src.select->Step()) == SQLITE_ROW) {
        AddRow(src, m_nRows, added);
        m_lastRowId = src.select->Int(0);
        ++m_nRows;
        ++read;
    }
    // A batch stopped by maxRows leaves rc at SQLITE_ROW and is not finished; SQLITE_DONE or an
    // error finishes it.
    finished = rc != SQLITE_ROW;
    return true;
}

void CHeaderThreads::AddRow(const Source& src, long row, std::vector<int>* added) {
    sqlite3_stmt* s = src.select->get();
    auto text = [s](int c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return t ? std::string_view(t, std::size_t(sqlite3_column_bytes(s, c)))
                 : std::string_view();
    };
    const std::string_view mesid = text(1), hide = text(8);
    const bool hidden = !hide.empty();
    // Hidden rows are counted even when they are not kept, because the next batch's check compares
    // against this count.
    if (hidden) ++m_nHidden;
    // A skipped row still advances m_nRows, so entry.row is the row's position among all rows
    // read.
    if (mesid.empty() || (hidden && !m_bShowHidden)) return;

    Entry entry;
    entry.row = std::int32_t(row);
    entry.bHidden = hidden;
    entry.bRead = !text(6).empty();
    if (src.colLines >= 0 && sqlite3_column_type(s, src.colLines) != SQLITE_NULL)
        entry.lines = std::int32_t(sqlite3_column_int64(s, src.colLines));
    if (src.colBytes >= 0 && sqlite3_column_type(s, src.colBytes) != SQLITE_NULL)
        entry.bytes = sqlite3_column_int64(s, src.colBytes);

    // The text as the fields are read into their buffers (a field longer than its buffer is cut).
    const std::string_view fields[] = {mesid.substr(0, 1023), text(2).substr(0, 127),
                                       text(3).substr(0, 255), text(4), text(5)};
    // The five texts lie one after another, each ending in a zero: "<a@b>", "12", "Hi", "x", "d"
    // take 5+2+2+1+1+5 = 16 bytes. The accessors below step over the zeros.
    std::size_t size = 0;
    for (const auto& f : fields) size += f.size() + 1;
    char* p = m_pool->Take(size);
    entry.text = p;
    for (const auto& f : fields) {
        std::memcpy(p, f.data(), f.size());
        p += f.size();
        *p++ = '\0';
    }

    const int e = int(m_entries.size());
    const std::string_view ref = text(7).substr(0, 2047);
    if (!ref.empty()) {
        // A parent is found only among entries already added, so a reply read before its parent
        // becomes a top entry.
        const std::string parentId = ParentId(std::string(ref));
        if (!parentId.empty()) entry.parent = FindId(parentId);
    }
    // m_nFirstTop is the first entry without a parent.
    if (entry.parent < 0 && m_nFirstTop < 0) m_nFirstTop = e;

    const std::string name = CacheFileName(std::string(fields[0]));
    if (!name.empty()) {
        // A file listed at the load is taken as there; whether it holds anything is asked when
        // the entry is shown (Verify).
        bool cached;
        if (m_bLoading) {
            cached = std::binary_search(m_listed.begin(), m_listed.end(),
                                        std::hash<std::string>{}(name));
            entry.cache = cached ? Cache::Listed : Cache::Missing;
        } else {
            cached = IsArticleCached(m_files.Folder() / name);
            entry.cache = cached ? Cache::Cached : Cache::Missing;
        }
        // Only an article that is not cached and sits under a parent other than the first top
        // entry asks for its parent to be expanded.
        entry.bExpandParent = !cached && entry.parent >= 0 && entry.parent != m_nFirstTop;
    }

    // pos is the entry's index among its siblings, which Next and Previous rely on.
    std::vector<int>& siblings = entry.parent >= 0 ? m_children[std::size_t(entry.parent)] : m_top;
    entry.pos = std::int32_t(siblings.size());
    siblings.push_back(e);
    m_entries.push_back(entry);
    // m_children keeps one vector per entry, with the same index as the entry.
    m_children.emplace_back();
    // m_dates is either empty (no date asked for yet) or as long as m_entries; the new entry
    // starts unparsed.
    if (!m_dates.empty()) m_dates.push_back(kUnparsed);
    RememberId(e);
    if (added) added->push_back(e);
}

// Message ids by open addressing: per slot the entry (-1 free) and its id's hash, the id itself
// read from the entry's text only when the hashes agree.
int CHeaderThreads::FindId(std::string_view id) const {
    // Nothing is remembered before the first RememberId or Rehash.
    if (m_hashSlots.empty()) return -1;
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const std::size_t mask = m_hashSlots.size() - 1;
    // Linear probing; the loop always ends because RememberId keeps the table at most half full,
    // so a free slot is always met.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_hashSlots[i];
        if (slot.entry < 0) return -1;
        // The hash is compared first, so the id text is read only for a likely match.
        if (slot.hash == hash && MessageId(slot.entry) == id) return slot.entry;
    }
}

void CHeaderThreads::RememberId(int e) {
    // Grows before an insert would pass half full: the first insert makes 1024 slots, which hold
    // 512 ids, and the 513th id doubles them to 2048.
    if ((m_nIds + 1) * 2 > m_hashSlots.size())
        Rehash(std::max<std::size_t>(1024, m_hashSlots.size() * 2));
    const std::string_view id = MessageId(e);
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const std::size_t mask = m_hashSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_hashSlots[i];
        if (slot.entry < 0) {
            slot = {e, hash};
            ++m_nIds;
            return;
        }
        // Replies attach to the first entry with the id.
        if (slot.hash == hash && MessageId(slot.entry) == id) return;
    }
}

void CHeaderThreads::Rehash(std::size_t slots) {
    // The stored hashes are reused, so no id text is read again; every size passed here is a power
    // of two.
    std::vector<Slot> old(slots);
    old.swap(m_hashSlots);
    const std::size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.entry < 0) continue;
        std::size_t i = slot.hash & mask;
        while (m_hashSlots[i].entry >= 0) i = (i + 1) & mask;
        m_hashSlots[i] = slot;
    }
}

CHeaderThreads::Cache CHeaderThreads::Verify(int e) {
    Entry& entry = At(e);
    // Listed is settled on first use; IsArticleCached also removes an empty file, which then
    // counts as Missing.
    if (entry.cache == Cache::Listed)
        entry.cache = IsArticleCached(m_files.CacheFile(std::string(MessageId(e)))) ? Cache::Cached
                                                                                  : Cache::Missing;
    return entry.cache;
}

std::string_view CHeaderThreads::MessageId(int e) const { return At(e).text; }

std::string_view CHeaderThreads::Number(int e) const {
    const char* p = At(e).text;
    // Steps over the message id and its terminating zero.
    return p + std::strlen(p) + 1;
}

std::string_view CHeaderThreads::Subject(int e) const {
    const std::string_view n = Number(e);
    return n.data() + n.size() + 1;
}

std::string_view CHeaderThreads::From(int e) const {
    const std::string_view s = Subject(e);
    return s.data() + s.size() + 1;
}

std::string_view CHeaderThreads::DateText(int e) const {
    const std::string_view f = From(e);
    return f.data() + f.size() + 1;
}

std::string CHeaderThreads::Label(int e) const {
    std::string label(Number(e));
    label += ' ';
    label += Subject(e);
    return label;
}

std::int64_t CHeaderThreads::Date(int e) const {
    // The cache is sized to all entries on the first Date call.
    if (m_dates.size() != m_entries.size()) m_dates.assign(m_entries.size(), kUnparsed);
    std::int64_t& d = m_dates[std::size_t(e)];
    if (d == kUnparsed) {
        std::chrono::system_clock::time_point when;
        // An unparsable date becomes 0 and sorts as the oldest.
        d = ParseHeaderDate(std::string(DateText(e)), when)
                ? std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count()
                : 0;
    }
    return d;
}

int CHeaderThreads::NormalImage(int e) const {
    // 2 for a read entry whose cache state is not None, otherwise 0.
    return At(e).cache != Cache::None && At(e).bRead ? 2 : 0;
}

int CHeaderThreads::SelectedImage(int e) const {
    // Selected image: 0 with no cache state, otherwise 3 for a read entry and 1 for an unread one.
    if (At(e).cache == Cache::None) return 0;
    return At(e).bRead ? 3 : 1;
}

const std::vector<int>& CHeaderThreads::Children(int e) const {
    // -1 stands for the root, whose children are the top entries.
    return e < 0 ? m_top : m_children[std::size_t(e)];
}

int CHeaderThreads::TopOf(int e) const {
    while (e >= 0 && At(e).parent >= 0) e = At(e).parent;
    return e;
}

int CHeaderThreads::Next(int e) const {
    // From -1, the walk starts at the first top entry.
    if (e < 0) return m_top.empty() ? -1 : m_top.front();
    if (!Children(e).empty()) return Children(e).front();
    // With no children, take the next sibling of the entry or of its nearest ancestor that has
    // one; past the last entry of the last thread, -1.
    for (; e >= 0; e = At(e).parent) {
        const std::vector<int>& siblings = Children(At(e).parent);
        if (std::size_t(At(e).pos) + 1 < siblings.size()) return siblings[std::size_t(At(e).pos) + 1];
    }
    return -1;
}

int CHeaderThreads::Previous(int e) const {
    int last;
    if (e < 0) {
        if (m_top.empty()) return -1;
        last = m_top.back();
    } else {
        // A first child steps back to its parent; otherwise to the deepest last descendant of the
        // previous sibling. From -1 that is the last entry of the whole tree.
        if (At(e).pos == 0) return At(e).parent;
        last = Children(At(e).parent)[std::size_t(At(e).pos) - 1];
    }
    while (!Children(last).empty()) last = Children(last).back();
    return last;
}

std::vector<int> CHeaderThreads::Subtree(int e) const {
    std::vector<int> out;
    std::vector<int> stack{e};
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        out.push_back(x);
        const std::vector<int>& c = Children(x);
        // Children are pushed in reverse, so they pop in order and out lists the subtree in the
        // same pre-order as Next.
        stack.insert(stack.end(), c.rbegin(), c.rend());
    }
    return out;
}

std::int64_t CHeaderThreads::SortValue(int e) const {
    switch (m_sortKey) {
    case SortKey::Date:
        return Date(e);
    case SortKey::Lines:
        return At(e).lines;
    case SortKey::Bytes:
        return At(e).bytes;
    default:
        // Thread and Sender have no numeric value.
        return 0;
    }
}

void CHeaderThreads::Sort(SortKey key, bool bDescending) {
    m_sortKey = key;
    m_bDescending = bDescending;
    auto byRow = [this](int a, int b) { return At(a).row < At(b).row; };
    if (key == SortKey::Thread) {
        // Thread order is row order, which is read order, reversed when descending.
        std::sort(m_top.begin(), m_top.end(), byRow);
        if (bDescending) std::reverse(m_top.begin(), m_top.end());
    } else if (key == SortKey::Sender) {
        // Sorting by row first and then stable-sorting by sender keeps equal senders in row order;
        // senders are compared as bytes.
        std::stable_sort(m_top.begin(), m_top.end(), byRow);
        std::stable_sort(m_top.begin(), m_top.end(), [&](int a, int b) {
            return bDescending ? From(b) < From(a) : From(a) < From(b);
        });
    } else {
        // A thread goes by its newest (largest) article.
        std::vector<std::int64_t> value(m_entries.size(), INT64_MIN);
        for (int t : m_top)
            for (int e : Subtree(t)) value[std::size_t(t)] = std::max(value[std::size_t(t)], SortValue(e));
        std::stable_sort(m_top.begin(), m_top.end(), byRow);
        std::stable_sort(m_top.begin(), m_top.end(), [&](int a, int b) {
            return bDescending ? value[std::size_t(b)] < value[std::size_t(a)]
                               : value[std::size_t(a)] < value[std::size_t(b)];
        });
    }
    // pos is refreshed for the top entries because Next and Previous index their siblings by it;
    // children are never reordered.
    for (std::size_t i = 0; i < m_top.size(); ++i) m_entries[std::size_t(m_top[i])].pos = std::int32_t(i);
}

}  // namespace store
