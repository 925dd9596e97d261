#pragma once
// Synchronise ("同期"), the part after the header update: every article of the header index that
// has no cache file yet is downloaded over one connection into the article cache. The window
// supplies the header index, the status line, the progress bar, the pump and the header tree's
// selection, which walks down the list to show which article is being fetched.
//
//   CSynchronise sync(view);
//   std::string message;
//   if (sync.Run(request, message) == SynchroniseResult::NotConnected && !message.empty())
//       ShowMessage(message);
//
// ARTICLE commands are sent ahead of the replies being read (the same commands in the same
// order as one by one). The number in flight starts small and doubles each time the next reply
// has not arrived yet, up to kMaxDepth, so it grows until it covers the round trip and the
// server's work; only the articles in flight are remembered.
#include <string>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"
#include "textcodec/Utf8.h"

namespace nntp {

class ISynchroniseView : public IHeaderUpdateView {
public:
    // The header index: lines "%d %s ,%d" (row, message id, tree item handle), Shift-JIS.
    virtual int GetIndexCount() = 0;
    virtual std::string GetIndexLine(int i) = 0;
    // Selects the header tree item of the handle without showing its article.
    virtual void SelectArticle(long long handle) = 0;

protected:
    ~ISynchroniseView() = default;
};

struct SynchroniseRequest {
    store::GroupFiles files;  // the current server and group (dotted) and their files
    textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On;  // UTF-8 text parts shown
};

// Completed: every article of the index was cached or asked for; Stopped: ended after the last
// whole article; ConnectionLost: the server went away, and what arrived whole is cached.
using SynchroniseResult = Outcome;

// "現在記事を読み取り中" in Shift-JIS.
const std::string& ReadingArticlesText();

class CSynchronise {
public:
    explicit CSynchronise(ISynchroniseView& view) : m_view(view) {}

    // Walks the index line by line. A line's article is fetched when its message id names a cache
    // file that does not exist (an empty one is removed first); the article number is the "Num"
    // of the table row the line names. An article is cached only once it arrived whole.
    SynchroniseResult Run(const SynchroniseRequest& request, std::string& strMessage);

    long FetchedCount() const { return m_nFetched; }
    long MissingCount() const { return m_nMissing; }  // asked for but not had (423 and others)
    int DeepestPipeline() const { return m_nDeepest; }

    static constexpr int kFirstDepth = 4;
    static constexpr int kMaxDepth = 1024;

private:
    class CPipeline;
    ISynchroniseView& m_view;
    long m_nFetched = 0;
    long m_nMissing = 0;
    int m_nDeepest = 0;
};

}  // namespace nntp
