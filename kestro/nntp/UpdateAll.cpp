/*
 * Updates the headers of many groups across servers with worker threads, each holding one NNTP
 * connection and taking groups from its server's queue. Run sorts the requested groups by host
 * into Server records, starts one worker per server, and waits on a condition variable until the
 * worker count falls to zero. A worker that connects may start one more worker for its server, up
 * to that server's limit, so connections grow only while they succeed. One mutex guards the
 * queues, counters and summary, and the view's GroupEnded is called with it held. A failed group
 * goes back in the queue until kTries tries are used; a completed update may then fetch the
 * group's articles through CSynchronise, which opens its own connection.
 */
#include "kestro/nntp/UpdateAll.h"

#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/HideMarking.h"
#include "platform/Profile.h"

namespace nntp {

namespace {

// " グループは更新できませんでした"
constexpr const char kGroupsFailed[] =
    " \x83\x4f\x83\x8b\x81\x5b\x83\x76\x82\xcd\x8d\x58\x90\x56\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
// "すべて更新中 "
constexpr const char kUpdatingAll[] = "\x82\xb7\x82\xd7\x82\xc4\x8d\x58\x90\x56\x92\x86 ";
// " グループ  ヘッダー "
constexpr const char kGroupsHeaders[] =
    " \x83\x4f\x83\x8b\x81\x5b\x83\x76  \x83\x77\x83\x62\x83\x5f\x81\x5b ";
// " 件"
constexpr const char kItems[] = " \x8c\x8f";
// "このグループは別の更新が実行中です"
constexpr const char kGroupBusy[] =
    "\x82\xb1\x82\xcc\x83\x4f\x83\x8b\x81\x5b\x83\x76\x82\xcd\x95\xca\x82\xcc\x8d\x58\x90\x56\x82"
    "\xaa\x8e\xc0\x8d\x73\x92\x86\x82\xc5\x82\xb7";

// A reason on one line.
std::string OneLine(std::string text) {
    // Carriage returns and line feeds both become spaces, so a multi-line reason stays on its
    // group's one line of the text.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

}  // namespace

// Reads key ARTICLES of section UPDATEALL in the group's header ini; only the value "1" turns the
// article phase on, and a missing key reads as "0".
bool FetchesArticles(const store::GroupFiles& files) {
    return platform::GetPrivateProfileString("UPDATEALL", "ARTICLES", "0", 8, files.HeaderIni()) ==
           "1";
}

bool SetFetchesArticles(const store::GroupFiles& files, bool bFetch) {
    // The group's folder is made before its ini file is written.
    files.MakeFolder();
    return platform::WritePrivateProfileString("UPDATEALL", "ARTICLES", bFetch ? "1" : "0",
                                               files.HeaderIni());
}

long UpdateAllSummary::Stored() const {
    long n = 0;
    for (const UpdateAllGroupResult& g : groups) n += g.stored;
    return n;
}

int UpdateAllSummary::FailedCount() const {
    return static_cast<int>(std::count_if(groups.begin(), groups.end(),
                                          [](const UpdateAllGroupResult& g) { return g.Failed(); }));
}

std::string FailedGroupsText(const std::vector<store::GroupFiles>& groups,
                             const UpdateAllSummary& summary) {
    const int failed = summary.FailedCount();
    // Empty text when no group failed, so callers can test for that.
    if (failed == 0) return {};
    std::string text = std::to_string(failed) + kGroupsFailed;
    // Both vectors are walked by the same index, since summary.groups is laid out like the
    // request's groups; the shorter one bounds the loop.
    for (std::size_t i = 0; i < summary.groups.size() && i < groups.size(); ++i) {
        const UpdateAllGroupResult& g = summary.groups[i];
        if (!g.Failed()) continue;
        text += "\n" + groups[i].Host() + " " + groups[i].Group();
        if (!g.reason.empty()) text += " : " + OneLine(g.reason);
    }
    return text;
}

// For done 3, total 10 and headers 250 this gives the prefix text, then "3/10", the middle text,
// "250" and the suffix.
std::string UpdateAllProgressText(int done, int total, long headers) {
    return kUpdatingAll + std::to_string(done) + "/" + std::to_string(total) + kGroupsHeaders +
           std::to_string(headers) + kItems;
}

const std::string& GroupBusyText() {
    static const std::string text = kGroupBusy;
    return text;
}

// ---------------------------------------------------------------------------------------------

struct CUpdateAll::Server {
    std::string host;
    std::deque<std::size_t> pending;  // groups not started yet, then those to try again
    // Clamped to 1..64 in Run; lowered to the number open when a connect is refused while others
    // are open.
    int limit = 1;                    // connections at once
    int workers = 0;                  // running
    int connected = 0;                // connections open now
    // Reset by each successful connect; reaching kTries fails every group left on the server.
    int failedConnects = 0;           // in a row, while none was open
};

// What a worker's header update shows: nothing; it counts the headers and stops with the run.
class CUpdateAll::CWorkerView final : public IHeaderUpdateView {
public:
    explicit CWorkerView(CUpdateAll& all) : m_all(all) {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    // Each progress step of a worker's update is counted as one header toward the run's total.
    void SetProgressPos(int) override { ++m_all.m_nHeaders; }
    // False once Stop has set m_bStop, which ends the header update.
    bool PumpMessages() override { return !m_all.m_bStop; }

private:
    CUpdateAll& m_all;
};

// The article phase's view: the header index made from the table (one line per row, in table
// order, each its own handle), nothing shown, the run's stop.
class CArticlesView final : public ISynchroniseView {
public:
    // Row i of the table becomes an index line with row i and handle i+1, so no handle is 0, which
    // the index reader would skip.
    CArticlesView(const store::GroupFiles& files, const std::atomic<bool>& stop) : m_stop(stop) {
        const std::vector<HeaderRecord> rows = store::ReadHeaders(files.HeaderMdb());
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_lines.push_back(store::FormatIndexLine(static_cast<long>(i), rows[i].MESID,
                                                     static_cast<long long>(i) + 1));
    }
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return !m_stop; }
    int GetIndexCount() override { return static_cast<int>(m_lines.size()); }
    std::string GetIndexLine(int i) override { return m_lines[static_cast<std::size_t>(i)]; }
    void SelectArticle(long long) override {}

private:
    // Refers to the run's stop flag, so this view must not outlive the CUpdateAll.
    const std::atomic<bool>& m_stop;
    std::vector<std::string> m_lines;
};

CUpdateAll::CUpdateAll(IUpdateAllView& view) : m_view(view) {}

// Stops the workers and joins any still running, so no thread uses the object after it is gone.
CUpdateAll::~CUpdateAll() {
    Stop();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
}

UpdateAllSummary CUpdateAll::Run(const UpdateAllRequest& request) {
    // Kept by pointer for the workers; it outlives them because Run waits for every worker before
    // returning.
    m_request = &request;
    m_summary = {};
    m_summary.groups.assign(request.groups.size(), {});
    // Held while the servers are built and the first workers start, so no worker reads a queue
    // before every group is in it.
    std::unique_lock lock(m_mutex);
    for (std::size_t i = 0; i < request.groups.size(); ++i) {
        const std::string& host = request.groups[i].Host();
        auto it = std::find_if(m_servers.begin(), m_servers.end(),
                               [&](const auto& s) { return s->host == host; });
        if (it == m_servers.end()) {
            auto server = std::make_unique<Server>();
            server->host = host;
            const int limit =
                request.connectionsFor ? request.connectionsFor(host) : kDefaultConnections;
            // At least one and at most 64 connections per server, whatever connectionsFor returns.
            server->limit = std::clamp(limit, 1, 64);
            m_servers.push_back(std::move(server));
            it = std::prev(m_servers.end());
        }
        (*it)->pending.push_back(i);
    }
    // One connection per server first; each one that is up opens the way for the next.
    for (auto& server : m_servers) StartWorker(*server);
    // Waits until every worker, including those started by other workers, has ended; the predicate
    // guards against spurious wakeups.
    m_ended.wait(lock, [this] { return m_nWorkers == 0; });
    lock.unlock();
    // Joined after the lock is released, because an ending worker still takes the mutex to lower
    // the counts.
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
    // Cleared only after the joins, since workers hold references to their Server.
    m_servers.clear();
    m_summary.bStopped = m_bStop;
    return m_summary;
}

void CUpdateAll::StartWorker(Server& server) {
    // Both counts rise before the thread exists, under the caller's lock, so Run's wait cannot see
    // zero while a worker is about to start.
    ++server.workers;
    ++m_nWorkers;
    try {
        // Worker threads also add to m_threads here; every caller holds m_mutex, which keeps these
        // additions in order.
        m_threads.emplace_back([this, &server] { Work(server); });
    } catch (const std::system_error&) {
        // No thread to be had: the running ones take the groups.
        --server.workers;
        --m_nWorkers;
    }
}

// Called with m_mutex held: records the group's final outcome and reason, counts it done and tells
// the view.
void CUpdateAll::EndGroup(std::size_t index, Outcome outcome, const std::string& reason) {
    UpdateAllGroupResult& result = m_summary.groups[index];
    result.outcome = outcome;
    result.reason = reason;
    ++m_nDone;
    m_view.GroupEnded(index, result);
}

void CUpdateAll::Work(Server& server) {
    // Background work: the window's thread goes first when the processors are busy.
    const auto self = static_cast<id_t>(::gettid());
    // getpriority can return -1 as a valid value, so errno is cleared first to tell that apart
    // from an error.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    // Niceness is only raised: a thread already at or above kWorkerNice keeps its value.
    if (errno == 0 && nice < kWorkerNice) ::setpriority(PRIO_PROCESS, self, kWorkerNice);
    const std::shared_ptr<ISenderCollector> senders =
        m_request->makeSenders ? m_request->makeSenders() : nullptr;
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            // A worker ends when the run is stopped or its server has no group left.
            if (m_bStop || server.pending.empty()) break;
        }
        CNntpClient client;
        client.SetPumpHook([this] { return !m_bStop; });
        std::string message;
        // Connecting happens outside the lock so other workers keep going meanwhile.
        const bool open = OpenConnection(client, server.host, NntpAction::HeaderUpdate, message);
        std::unique_lock lock(m_mutex);
        if (!open) {
            if (m_bStop) break;
            // A server that takes no more connections than those open gets no more.
            if (server.connected > 0) {
                server.limit = server.connected;
                break;
            }
            // With none open, connecting is tried again, up to kTries failures in a row.
            if (++server.failedConnects < kTries) continue;
            // None could be opened: every group left of the server fails with the reason.
            while (!server.pending.empty()) {
                const std::size_t index = server.pending.front();
                server.pending.pop_front();
                // Each group failed here counts one try.
                ++m_summary.groups[index].tries;
                EndGroup(index, Outcome::NotConnected, message);
            }
            break;
        }
        server.failedConnects = 0;
        ++server.connected;
        m_nMostConnections = std::max<int>(m_nMostConnections, server.connected);
        // One more worker starts only while under the limit and more groups wait than connections
        // are open: with 5 pending, 2 connected, 2 workers and limit 4, a third starts.
        if (server.workers < server.limit &&
            server.pending.size() > static_cast<std::size_t>(server.connected))
            StartWorker(server);
        bool bLive = true;
        // A group is taken under the lock and updated without it. A connection left unusable ends
        // this loop, and the outer loop reconnects if groups remain.
        while (bLive && !m_bStop && !server.pending.empty()) {
            const std::size_t index = server.pending.front();
            server.pending.pop_front();
            lock.unlock();
            bLive = UpdateGroup(server, client, index, senders.get());
            lock.lock();
        }
        // The count drops under the lock; the connection is closed after the lock is released.
        --server.connected;
        lock.unlock();
        CloseConnection(client);
    }
    const std::lock_guard lock(m_mutex);
    --server.workers;
    --m_nWorkers;
    m_ended.notify_all();
}

bool CUpdateAll::UpdateGroup(Server& server, CNntpClient& client, std::size_t index,
                             ISenderCollector* senders) {
    const store::GroupFiles& files = m_request->groups[index];
    // Held for the whole update; when another update holds the group, Busy is true and the group
    // ends as refused with GroupBusyText as its reason.
    const store::GroupUpdateLock updating(files);
    Outcome outcome = Outcome::GroupRefused;
    std::string reason = GroupBusyText();
    long stored = 0;
    bool bLive = true;
    if (!updating.Busy()) {
        HeaderUpdateRequest request;
        request.files = files;
        request.senders = senders;
        request.bLatestOnly = m_request->bLatestOnly;
        request.utf8 = m_request->utf8;
        request.hideRules = m_request->hideRules;
        request.connection = &client;
        CWorkerView view(*this);
        CHeaderUpdate update(view);
        std::string message;
        outcome = update.Run(request, message);
        stored = update.StoredCount();
        // NotConnected carries the connection's message; other outcomes carry the update's reason,
        // or the standard outcome text when it gave none.
        reason = outcome == Outcome::NotConnected ? message : update.Reason();
        if (reason.empty()) reason = OutcomeText(NntpAction::HeaderUpdate, outcome, stored);
        // The replies below articles the update hid go too.
        store::MarkHiddenRowsAfterUpdate(files, request.hideRules);
        // Only these two outcomes leave the connection fit for the next group.
        bLive = outcome == Outcome::Completed || outcome == Outcome::GroupRefused;
        if (outcome == Outcome::Completed && FetchesArticles(files)) {
            long fetched = 0;
            // A failed article phase becomes Stopped when the run was stopped and ConnectionLost
            // otherwise, so the group is tried again unless the run was stopped.
            if (!FetchArticles(files, fetched, reason)) outcome = m_bStop ? Outcome::Stopped
                                                                          : Outcome::ConnectionLost;
            // Added under the lock because other workers write the summary too.
            const std::lock_guard lock(m_mutex);
            m_summary.groups[index].fetched += fetched;
        }
    }

    const std::lock_guard lock(m_mutex);
    UpdateAllGroupResult& result = m_summary.groups[index];
    result.stored += stored;
    ++result.tries;
    // Completed and Stopped end the group at once with no reason; any other outcome sends it to
    // the back of the queue until kTries tries are used.
    if (outcome == Outcome::Completed || outcome == Outcome::Stopped) {
        EndGroup(index, outcome, {});
    } else if (result.tries < kTries && !m_bStop) {
        server.pending.push_back(index);
    } else {
        // After a stop the group ends as Stopped with no reason; otherwise it ends with the last
        // failure's outcome and reason.
        EndGroup(index, m_bStop ? Outcome::Stopped : outcome, m_bStop ? std::string() : reason);
    }
    // A refused group (or a busy one) leaves the connection in step; anything else ends it.
    return bLive;
}

bool CUpdateAll::FetchArticles(const store::GroupFiles& files, long& fetched,
                               std::string& reason) {
    // The view reads the header table now, after the update stored its rows, and shares the run's
    // stop flag.
    CArticlesView view(files, m_bStop);
    CSynchronise sync(view);
    std::string message;
    const Outcome outcome = sync.Run({files, m_request->utf8}, message);
    fetched = sync.FetchedCount();
    // A group refused in the article phase does not fail the group, since its headers were already
    // stored.
    if (outcome == Outcome::Completed || outcome == Outcome::GroupRefused) return true;
    reason = outcome == Outcome::NotConnected ? message
                                              : OutcomeText(NntpAction::Synchronise, outcome,
                                                            fetched);
    return false;
}

}  // namespace nntp
