/*
 * Walks a group's header table once, front to back, turning each row into a HeaderTreeRow. Rows
 * without a message id, and hidden rows unless they are shown, still move the cursor and counters
 * but get no entry number. A reply's parent comes from a map of message id to the first entry that
 * carried it, so a parent must come earlier in table order. It also writes an entry's header index
 * line and reads one back.
 */
#include "kestro/store/HeaderTreeWalk.h"

#include <algorithm>
#include <cstdlib>

#include "kestro/store/HeaderDb.h"
#include "textcodec/CTextConverter.h"

namespace store {

// The cache state decides first: with no cache file the image is 0 whatever the read state.
int HeaderTreeRow::NormalImage() const { return cache != Cache::None && bRead ? 2 : 0; }

int HeaderTreeRow::SelectedImage() const {
    if (cache == Cache::None) return 0;
    return bRead ? 3 : 1;
}

CHeaderTreeWalk::CHeaderTreeWalk(const GroupFiles& files, bool bShowHidden)
    : m_files(files), m_bShowHidden(bShowHidden) {
    // When the file or the table fails to open, m_nRows stays 0 and the first Next returns false.
    if (m_table.Open(kHeaderTable, m_files.HeaderMdb())) m_nRows = std::max(0L, m_table.GetCount());
    m_table.GoTo(0);
    m_firstWithId.reserve(static_cast<std::size_t>(m_nRows));
}

bool CHeaderTreeWalk::Next(HeaderTreeRow& row) {
    if (m_nNext >= m_nRows) return false;
    row = HeaderTreeRow{};
    row.row = m_nNext++;
    char mesid[1024], num[128], sub[256], read[256], ref[2048], hide[256];
    m_table.GetFieldText("MESID", "", mesid, sizeof mesid);
    m_table.GetFieldText("HIDE", "", hide, sizeof hide);
    row.bHidden = *hide != '\0';
    // Counted whether or not the row is shown, so HiddenCount covers every hidden row read.
    if (row.bHidden) ++m_nHidden;
    if (!*mesid || (row.bHidden && !m_bShowHidden)) {
        // Skipped rows move the cursor and return true, which keeps the cursor in step with
        // m_nNext; the caller tells them apart by bShown.
        m_table.MoveNext();
        return true;
    }
    m_table.GetFieldText("NUM", "", num, sizeof num);
    m_table.GetFieldText("SUB", "", sub, sizeof sub);
    m_table.GetFieldText("READ", "", read, sizeof read);
    m_table.GetFieldText("REF", "", ref, sizeof ref);
    m_table.MoveNext();

    row.bShown = true;
    row.entry = m_nEntries++;
    row.messageId = mesid;
    row.label = std::string(num) + " " + sub;
    row.bRead = *read != '\0';
    if (*ref) {
        // Looked up before this row's id is added, so a row never becomes its own parent.
        const auto it = m_firstWithId.find(ParentId(ref));
        if (it != m_firstWithId.end()) row.parent = it->second;
    }
    if (row.parent < 0 && m_nFirstTop < 0) m_nFirstTop = row.entry;
    // emplace leaves an existing key alone, so a duplicate id keeps pointing at its first entry.
    m_firstWithId.emplace(row.messageId, row.entry);

    const std::filesystem::path cache = m_files.CacheFile(row.messageId);
    if (!cache.empty()) {
        row.cache =
            IsArticleCached(cache) ? HeaderTreeRow::Cache::Cached : HeaderTreeRow::Cache::Missing;
        row.bExpandParent = row.cache == HeaderTreeRow::Cache::Missing && row.parent >= 0 &&
                            row.parent != m_nFirstTop;
    }
    return true;
}

std::string ParentId(const std::string& ref) {
    std::string pieces[64];
    const int n = std::min(CTextConverter::SplitFields(ref, pieces, 64, ' '), 64);
    std::string wanted;
    // The loop stops at the first empty piece, so no piece after it can become the parent id.
    for (int i = 0; i < n && !pieces[i].empty(); ++i) wanted = pieces[i];
    return wanted;
}

std::string FormatIndexLine(long row, const std::string& messageId, long long handle) {
    // Row 5, id "<x@y>" and handle 77 give "5 <x@y> ,77".
    return std::to_string(row) + " " + messageId + " ," + std::to_string(handle);
}

bool ParseIndexLine(const std::string& line, long* row, std::string* messageId, long long* handle) {
    // The last comma is taken, so a comma inside the id does not cut it short.
    const auto comma = line.rfind(',');
    if (comma == std::string::npos) return false;
    const auto blank = line.find(' ');
    if (blank == std::string::npos || blank > comma) return false;
    if (handle) *handle = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
    if (row) *row = std::strtol(line.substr(0, blank).c_str(), nullptr, 10);
    if (messageId) {
        // The id ends at the blank written before the comma.
        std::size_t end = comma;
        // For "5 <x@y> ,77" the blank is at 1 and the comma at 8; end drops to 7 and the id is
        // "<x@y>". For "5 ,77" end stays at 2 and the id is empty.
        if (end > blank + 1 && line[end - 1] == ' ') --end;
        *messageId = end > blank ? line.substr(blank + 1, end - blank - 1) : std::string();
    }
    return true;
}

}  // namespace store
