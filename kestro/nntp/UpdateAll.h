#pragma once
// "すべて更新": the header update of every chosen group of every registered server, run off the
// window's thread. Each server gets up to its number of connections at once (one more is opened
// each time one is up, so a server that refuses more simply gets fewer), and each connection
// takes the server's groups one after another, running CHeaderUpdate on it. A group that fails
// (refused, cut, timed out) goes to the end of the queue once, and is told in the summary the
// second time. Every group is updated under its GroupUpdateLock.
//
//   CUpdateAll all(view);                      // view: called on the workers' threads
//   std::thread worker([&] { summary = all.Run(request); });
//   ... all.Stop();                            // from any thread: ends after whole headers
//   worker.join();
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HideRules.h"
#include "textcodec/Utf8.h"

namespace nntp {

struct UpdateAllRequest {
    std::vector<store::GroupFiles> groups;  // every group to update, in the order to start them
    // The most connections a server is given at once (at least 1).
    std::function<int(const std::string& host)> connectionsFor;
    // A collector of senders for one worker (each has its own, with its own database
    // connection); none when null.
    std::function<std::shared_ptr<ISenderCollector>()> makeSenders;
    bool bLatestOnly = true;
    textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On;
    std::vector<store::HideRule> hideRules;
};

// How one group's update ended: its last try's outcome, the headers stored by its tries, and
// why it failed (Shift-JIS; empty when it did not).
struct UpdateAllGroupResult {
    Outcome outcome = Outcome::Stopped;  // Stopped also for a group never started
    long stored = 0;
    long fetched = 0;  // articles cached, for a group that fetches them
    int tries = 0;
    std::string reason;
    bool Failed() const {
        return outcome != Outcome::Completed && outcome != Outcome::Stopped;
    }
};

struct UpdateAllSummary {
    std::vector<UpdateAllGroupResult> groups;  // by the place of the group in the request
    bool bStopped = false;
    long Stored() const;
    int FailedCount() const;
};

// Called on the workers' threads: the implementation hands what it is told to its own thread.
class IUpdateAllView {
public:
    // A group's update ended (every try of it); done groups so far of total.
    virtual void GroupEnded(std::size_t index, const UpdateAllGroupResult& result) = 0;

protected:
    ~IUpdateAllView() = default;
};

// Whether "すべて更新" also fetches the group's articles not yet cached, as "同期" does: key
// "ARTICLES" = "1" of section "UPDATEALL" in the group's header.ini (off when absent).
bool FetchesArticles(const store::GroupFiles& files);
bool SetFetchesArticles(const store::GroupFiles& files, bool bFetch);

// "n グループは更新できませんでした" and a line for each failed group, "group : reason"
// (Shift-JIS); empty when none failed.
std::string FailedGroupsText(const std::vector<store::GroupFiles>& groups,
                             const UpdateAllSummary& summary);
// "すべて更新中 n/m グループ  ヘッダー k 件" (Shift-JIS).
std::string UpdateAllProgressText(int done, int total, long headers);
// Why a group was not updated: another update holds it (Shift-JIS).
const std::string& GroupBusyText();

class CUpdateAll {
public:
    explicit CUpdateAll(IUpdateAllView& view);
    ~CUpdateAll();
    CUpdateAll(const CUpdateAll&) = delete;
    CUpdateAll& operator=(const CUpdateAll&) = delete;

    // Runs every group on the workers and returns when all of them have ended.
    UpdateAllSummary Run(const UpdateAllRequest& request);
    // From any thread: the workers end after the header they are storing; what was stored stays.
    void Stop() { m_bStop = true; }

    // From any thread, while Run runs: the groups ended, and the headers read so far.
    int GroupsDone() const { return m_nDone; }
    long HeadersRead() const { return m_nHeaders; }
    // The most connections that were open at once to one server.
    int MostConnections() const { return m_nMostConnections; }

    static constexpr int kDefaultConnections = 4;
    static constexpr int kTries = 2;
    static constexpr int kWorkerNice = 10;  // the workers' threads' nice value

private:
    struct Server;
    class CWorkerView;
    void Work(Server& server);
    void StartWorker(Server& server);  // with m_mutex held
    // Runs the group at index on the open connection; false when the connection is gone.
    bool UpdateGroup(Server& server, CNntpClient& client, std::size_t index,
                     ISenderCollector* senders);
    // The articles of the group not yet cached, over a connection of their own; false when
    // that ended short.
    bool FetchArticles(const store::GroupFiles& files, long& fetched, std::string& reason);
    void EndGroup(std::size_t index, Outcome outcome, const std::string& reason);  // m_mutex held

    IUpdateAllView& m_view;
    const UpdateAllRequest* m_request = nullptr;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDone{0};
    std::atomic<long> m_nHeaders{0};
    std::atomic<int> m_nMostConnections{0};

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<std::unique_ptr<Server>> m_servers;
    std::vector<std::thread> m_threads;
    int m_nWorkers = 0;  // running
    UpdateAllSummary m_summary;
};

}  // namespace nntp
