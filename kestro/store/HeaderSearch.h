#pragma once
// The header search ("検索"): walks the header index from a given line to its end and finds the
// first article whose text holds the search text. An article's text is its subject (the "SUB" of
// its row in the header database, so an article is found by its subject whether or not it is
// cached), then, from its cache file, the header lines ("ヘッダー") and the lines of the first
// body block ("本文"), all joined without separators and never cut. Qt-free.
//
//   CHeaderSearch search(view);
//   const HeaderSearchResult r = search.Run(request, currentLine + 1);
//   if (r.outcome == HeaderSearchResult::Found) Select(r.nHandle);
#include <chrono>
#include <string>
#include <string_view>

#include "kestro/store/GroupFiles.h"

class IHeaderSearchView {
public:
    // The header index: lines "%d %s ,%d" (row, message id, tree item handle), Shift-JIS.
    virtual int GetIndexCount() = 0;
    virtual std::string GetIndexLine(int i) = 0;
    // Lets the window handle its events; false once the window is closing.
    virtual bool PumpMessages() = 0;

protected:
    ~IHeaderSearchView() = default;
};

struct HeaderSearchRequest {
    std::string strText;      // Shift-JIS; an empty text finds nothing
    bool bHeader = true;      // search the cached article's header lines
    bool bBody = true;        // search its first body block
    store::GroupFiles files;  // header.mdb and the cache files
};

struct HeaderSearchResult {
    enum Outcome { Found, End, Stopped } outcome = End;
    int nLine = -1;         // Found: the matching index line
    long long nHandle = 0;  // and its tree item's handle (never 0)
};

class CHeaderSearch {
public:
    explicit CHeaderSearch(IHeaderSearchView& view) : m_view(view) {}

    // Tests the index lines from nStart on; stops at the first match whose handle is not 0.
    // Lines that name no row or handle, message ids without ">", and rows marked hidden
    // ("HIDE") are passed over.
    HeaderSearchResult Run(const HeaderSearchRequest& request, int nStart);

    // The window is pumped at most this often while the search runs.
    static constexpr std::chrono::milliseconds kPumpInterval{50};

private:
    IHeaderSearchView& m_view;
};

// True when key occurs in text at the start of a character: a match of the bytes that begins on
// the second byte of a double-byte Shift-JIS character is none.
bool ContainsAtCharacter(std::string_view text, std::string_view key);
