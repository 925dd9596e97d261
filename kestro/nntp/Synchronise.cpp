#include "kestro/nntp/Synchronise.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"

namespace nntp {

namespace fs = std::filesystem;

namespace {

// "現在記事を読み取り中"
constexpr const char kReadingArticles[] =
    "\x8c\xbb\x8d\xdd\x8b\x4c\x8e\x96\x82\xf0\x93\xc7\x82\xdd\x8e\xe6\x82\xe8\x92\x86";

// One line of the header index, when it names an article: a handle other than 0 and a message id
// with its angle brackets (only such an id has a cache file).
struct IndexEntry {
    long nRow = 0;
    long long nHandle = 0;
    std::string strMessageId;
};

bool ReadIndexEntry(const std::string& line, IndexEntry& entry) {
    return store::ParseIndexLine(line, &entry.nRow, &entry.strMessageId, &entry.nHandle) &&
           entry.nHandle != 0 && !store::MessageIdCore(entry.strMessageId).empty();
}

}  // namespace

const std::string& ReadingArticlesText() {
    static const std::string text = kReadingArticles;
    return text;
}

// The ARTICLE commands sent and not yet answered, in order, and the index lines looked at ahead
// of the one being shown.
class CSynchronise::CPipeline {
public:
    CPipeline(ISynchroniseView& view, CNntpClient& client, const store::GroupFiles& files,
              int count)
        : m_view(view), m_client(client), m_files(files), m_nCount(count) {
        m_table.Open(store::kHeaderTable, files.HeaderMdb());
    }

    // Sends ARTICLE for the next articles to fetch, in one write, until depth are in flight.
    // lineShown is the line the walk has reached: every line up to it has been looked at after.
    void TopUp(int depth, int lineShown) {
        if (static_cast<int>(m_inFlight.size()) > depth / 2 && m_nNextLine > lineShown) return;
        std::string commands;
        while (m_nNextLine < m_nCount && static_cast<int>(m_inFlight.size()) < depth) {
            IndexEntry entry;
            if (!ReadIndexEntry(m_view.GetIndexLine(m_nNextLine), entry)) {
                ++m_nNextLine;
                continue;
            }
            fs::path cache = m_files.CacheFile(entry.strMessageId);
            // A second line of the same article waits until the first one's reply is in: it is
            // then cached, or asked for again as it would be one by one.
            if (m_pending.contains(cache.string())) break;
            ++m_nNextLine;
            if (store::IsArticleCached(cache)) continue;
            std::string number;
            if (!m_table.GoTo(entry.nRow)) continue;
            // A hidden article (shown greyed) is not fetched.
            m_table.GetField("HIDE", "", number);
            if (!number.empty()) continue;
            m_table.GetField("Num", "", number);
            const std::string command = ArticleCommand(number);
            if (command.empty()) continue;
            commands += command;
            m_pending.insert(cache.string());
            m_inFlight.push_back({m_nNextLine - 1, entry.strMessageId, number, cache.string()});
        }
        if (!commands.empty()) m_client.Send(commands);
    }

    struct Sent {
        int nLine;
        std::string strMessageId;
        std::string strNumber;
        std::string strCache;
    };
    // Line's article when its ARTICLE is the next reply to read.
    const Sent* NextReplyFor(int line) const {
        return !m_inFlight.empty() && m_inFlight.front().nLine == line ? &m_inFlight.front()
                                                                       : nullptr;
    }
    void ReplyRead() {
        m_pending.erase(m_inFlight.front().strCache);
        m_inFlight.pop_front();
    }
    int InFlight() const { return static_cast<int>(m_inFlight.size()); }
    // The replies to the commands in flight were read and dropped (the server asked for a login
    // among them): the commands go out again, in the same order.
    void SendAgain() {
        std::string commands;
        for (const Sent& sent : m_inFlight) commands += ArticleCommand(sent.strNumber);
        m_client.Send(commands);
    }

private:
    ISynchroniseView& m_view;
    CNntpClient& m_client;
    const store::GroupFiles& m_files;
    int m_nCount;
    CDbTable m_table;
    int m_nNextLine = 0;  // the first line not looked at yet
    std::deque<Sent> m_inFlight;
    std::unordered_set<std::string> m_pending;  // their cache files
};

SynchroniseResult CSynchronise::Run(const SynchroniseRequest& request, std::string& strMessage) {
    strMessage.clear();
    m_nFetched = m_nMissing = 0;
    m_nDeepest = 0;
    m_view.SetStatusText(ReadingArticlesText());
    const int n = std::max(0, m_view.GetIndexCount());

    CNntpClient client;
    client.SetPumpHook([this] { return m_view.PumpMessages(); });
    if (!OpenConnection(client, request.files.Host(), NntpAction::Synchronise, strMessage))
        return SynchroniseResult::NotConnected;
    long first = 0, last = 0;
    if (!SelectGroup(client, request.files.Group(), first, last)) {
        const bool bLogin = LoginFailed(client, strMessage);
        CloseConnection(client);
        return bLogin ? SynchroniseResult::NotConnected : SynchroniseResult::GroupRefused;
    }

    RemoveStalePartialCacheFiles(request.files);
    SynchroniseResult result = SynchroniseResult::Completed;
    m_view.SetProgressRange(0, n);
    CPipeline pipeline(m_view, client, request.files, n);
    int depth = kFirstDepth;
    for (int i = 0; i < n; ++i) {
        m_view.SetProgressPos(i);
        IndexEntry entry;
        if (!ReadIndexEntry(m_view.GetIndexLine(i), entry)) continue;
        m_view.SelectArticle(entry.nHandle);

        pipeline.TopUp(depth, i);
        const CPipeline::Sent* sent = pipeline.NextReplyFor(i);
        if (!sent) continue;
        // Closing the window stops before the next article, however many replies are held.
        if (!m_view.PumpMessages()) {
            result = SynchroniseResult::Stopped;
            break;
        }
        // The reply is not here yet: more commands in flight would have covered the wait.
        if (!client.HasInput() && depth < kMaxDepth) {
            depth = std::min(depth * 2, kMaxDepth);
            pipeline.TopUp(depth, i);
        }
        m_nDeepest = std::max(m_nDeepest, pipeline.InFlight());
        bool askAgain = false;
        const auto receive = [&] {
            return ReceiveArticle(client, request.files, sent->strMessageId, sent->strNumber,
                                  pipeline.InFlight() - 1, askAgain, request.utf8);
        };
        CacheResult cached = receive();
        // A login was made among the replies: everything in flight goes out again. Only one
        // login is made, so a second request for one ends the run.
        if (askAgain) {
            pipeline.SendAgain();
            cached = receive();
        }
        pipeline.ReplyRead();
        if (!client.ResponseComplete()) {
            result =
                client.Abandoned() ? SynchroniseResult::Stopped : SynchroniseResult::ConnectionLost;
            break;
        }
        // A login asked for and not made: the replies in flight were dropped, so the run ends
        // here (and tells why below).
        if (!client.LoginFailure().empty()) break;
        ++(cached == CacheResult::Fetched ? m_nFetched : m_nMissing);
    }
    if (LoginFailed(client, strMessage)) result = SynchroniseResult::NotConnected;
    if (result == SynchroniseResult::Completed) m_view.SetProgressPos(0);
    CloseConnection(client);
    return result;
}

}  // namespace nntp
