// "すべて更新" without the window: every group of the INN test set over several connections, a
// refused group, an unreachable server and a busy group told once each at the end, the stop and a
// kill with their resumes; and against the scripted server, a server that takes one connection
// only and a connection cut in the middle of a group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using namespace test_support;

constexpr int kAllGroups = 50;
constexpr long kArticlesEach = 3;

// Zero-pads to two digits, so AllGroup(5) is "kestro.test.all.05", the same number format Expected
// uses inside the message ids.
std::string AllGroup(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "kestro.test.all.%02d", n);
    return name;
}

// Records every group's end, as the window's adapter would; calls onEnd (on the worker) too.
class RecordingView : public nntp::IUpdateAllView {
public:
    // The lock is released before onEnd runs, so a callback that stops the run or writes to a pipe
    // never holds the mutex. Ends can come from several workers, so the index is recorded
    // alongside each outcome.
    void GroupEnded(std::size_t index, const nntp::UpdateAllGroupResult& result) override {
        {
            const std::lock_guard lock(mutex);
            ended.push_back(index);
            outcomes.push_back(result.outcome);
        }
        if (onEnd) onEnd();
    }
    std::mutex mutex;
    std::vector<std::size_t> ended;
    std::vector<nntp::Outcome> outcomes;
    // Empty by default. Tests set it to stop or to signal, and clear it before a later run so it
    // does not fire again.
    std::function<void()> onEnd;
};

class UpdateAllTest : public ::testing::Test {
protected:
    // An empty kestro.mdb is created first because the senders built by makeSenders collect into
    // that file. The lambda captures its path by value, so the path stays valid whatever happens
    // to m_dir.
    void SetUp() override {
        m_dir = m_temp.path();
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_dir / "kestro.mdb", "", 0));
        m_request.makeSenders = [mdb = m_dir / "kestro.mdb"] {
            return std::make_shared<AddressBookSenders>(mdb);
        };
        // Ignores the host and reads m_nConnections each time it is called, so a value a test sets
        // before Run applies to every server.
        m_request.connectionsFor = [this](const std::string&) { return m_nConnections; };
    }
    void AddGroup(const std::string& host, const std::string& group) {
        m_request.groups.emplace_back(m_dir, host, group);
    }
    void AddAllGroups(int count) {
        for (int n = 1; n <= count; ++n) AddGroup(kInnHost, AllGroup(n));
    }
    // The CUpdateAll lives only for this call. m_pAll points to it while it runs so a view
    // callback can call Stop, and it is nulled afterwards. MostConnections and HeadersRead are
    // copied out before the object goes away.
    nntp::UpdateAllSummary Run() {
        nntp::CUpdateAll all(m_view);
        m_pAll = &all;
        nntp::UpdateAllSummary summary = all.Run(m_request);
        m_nMost = all.MostConnections();
        m_nHeaders = all.HeadersRead();
        m_pAll = nullptr;
        return summary;
    }
    // The message ids stored for the group, each once.
    std::multiset<std::string> Stored(std::size_t index) const {
        // A multiset keeps duplicates, so a header stored twice makes the comparison with Expected
        // fail instead of being hidden.
        std::multiset<std::string> ids;
        for (const HeaderRecord& r : store::ReadHeaders(m_request.groups[index].HeaderMdb()))
            ids.insert(r.MESID);
        return ids;
    }
    static std::multiset<std::string> Expected(int n) {
        std::multiset<std::string> ids;
        char id[64];
        for (long k = 1; k <= kArticlesEach; ++k) {
            std::snprintf(id, sizeof id, "<all-%02d-%ld@kestro.test>", n, k);
            ids.insert(id);
        }
        return ids;
    }
    // Relies on group n sitting at index n-1, which holds only when the request was filled by
    // AddAllGroups alone.
    void ExpectAllGroupsWhole(int count) {
        for (int n = 1; n <= count; ++n)
            EXPECT_EQ(Stored(static_cast<std::size_t>(n - 1)), Expected(n)) << AllGroup(n);
    }

    TempFolder m_temp;
    fs::path m_dir;
    nntp::UpdateAllRequest m_request;
    RecordingView m_view;
    nntp::CUpdateAll* m_pAll = nullptr;
    // A test may lower this before Run; connectionsFor reads it at call time.
    int m_nConnections = nntp::CUpdateAll::kDefaultConnections;
    int m_nMost = 0;
    long m_nHeaders = 0;
};

class UpdateAllInn : public UpdateAllTest {
protected:
    void SetUp() override {
        // Fails instead of skipping, so a missing server is never mistaken for a pass.
        if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
        long first = 0, last = 0;
        // Only the last group, kestro.test.all.50, is checked for at least three articles; it
        // stands for the whole set.
        if (!InnGroupRange(AllGroup(kAllGroups), first, last) || last < kArticlesEach)
            GTEST_FAIL() << "the groups kestro.test.all.NN are missing: run scripts/inn-start";
        UpdateAllTest::SetUp();
    }
};

TEST_F(UpdateAllInn, EveryGroupIsStoredOverSeveralConnections) {
    AddAllGroups(kAllGroups);
    const nntp::UpdateAllSummary summary = Run();
    EXPECT_FALSE(summary.bStopped);
    EXPECT_EQ(summary.FailedCount(), 0)
        << nntp::FailedGroupsText(m_request.groups, summary);
    // 50 groups of 3 articles gives 150 headers stored on a first run into an empty folder.
    EXPECT_EQ(summary.Stored(), kAllGroups * kArticlesEach);
    EXPECT_EQ(m_nHeaders, kAllGroups * kArticlesEach);
    EXPECT_EQ(m_view.ended.size(), static_cast<std::size_t>(kAllGroups));
    // With 50 groups the run must open more than one connection, but never more than the default.
    EXPECT_GE(m_nMost, 2);
    EXPECT_LE(m_nMost, nntp::CUpdateAll::kDefaultConnections);
    ExpectAllGroupsWhole(kAllGroups);
    // LASTHEADER names the last article, so the next run asks for that one only.
    EXPECT_EQ(platform::GetPrivateProfileString("HEADER", "LASTHEADER", "", 32,
                                                m_request.groups[0].HeaderIni()),
              "3");
    const nntp::UpdateAllSummary again = Run();
    EXPECT_EQ(again.Stored(), kAllGroups);  // the last header of each group, updated in place
    ExpectAllGroupsWhole(kAllGroups);
}

TEST_F(UpdateAllInn, FailedGroupsAreTriedTwiceAndToldOnceEachAtTheEnd) {
    AddGroup(kInnHost, AllGroup(1));
    AddGroup(kInnHost, "kestro.test.nosuch.group");
    AddGroup("127.0.0.2", AllGroup(2));  // nothing listens there
    AddGroup(kInnHost, AllGroup(3));
    // Names the same files as the fifth group added below, so the lock taken on it holds back that
    // group.
    const store::GroupFiles busy(m_dir, kInnHost, AllGroup(4));
    AddGroup(kInnHost, AllGroup(4));
    // Held until the end of the test, which covers the whole of Run.
    const store::GroupUpdateLock other(busy);  // as another kestro process would hold it
    // The lock must be taken here rather than found busy; otherwise a busy result would prove
    // nothing about this process.
    ASSERT_FALSE(other.Busy());

    const nntp::UpdateAllSummary summary = Run();
    ASSERT_EQ(summary.groups.size(), 5u);
    EXPECT_EQ(summary.groups[0].outcome, nntp::Outcome::Completed);
    EXPECT_EQ(summary.groups[3].outcome, nntp::Outcome::Completed);
    EXPECT_EQ(summary.groups[1].outcome, nntp::Outcome::GroupRefused);
    // A refused group is tried twice before it is reported.
    EXPECT_EQ(summary.groups[1].tries, 2);
    EXPECT_EQ(summary.groups[2].outcome, nntp::Outcome::NotConnected);
    EXPECT_FALSE(summary.groups[2].reason.empty());
    // Groups 2 and 4 fail too, so three of the five groups are reported.
    EXPECT_EQ(summary.groups[4].reason, nntp::GroupBusyText());
    EXPECT_TRUE(store::ReadHeaders(busy.HeaderMdb()).empty());
    EXPECT_EQ(Stored(0), Expected(1));
    EXPECT_EQ(Stored(3), Expected(3));

    const std::string text = nntp::FailedGroupsText(m_request.groups, summary);
    // rfind with position 0 is a starts-with test: the text opens with the count of failed groups.
    EXPECT_EQ(text.rfind("3" + Sjis(" グループは更新できませんでした"), 0), 0u) << text;
    for (const char* group : {"kestro.test.nosuch.group", "kestro.test.all.02", "kestro.test.all.04"})
        EXPECT_NE(text.find(group), std::string::npos) << group;
    // Three newlines in all means each failed group appears once, not once per try.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST_F(UpdateAllInn, StopEndsEveryWorkerAndTheNextRunCompletes) {
    AddAllGroups(kAllGroups);
    // Stop comes from inside the worker's callback while other workers may be in the middle of a
    // group. m_pAll is valid here because Run sets it before all.Run.
    m_view.onEnd = [this] { m_pAll->Stop(); };  // after the first group's end
    const nntp::UpdateAllSummary stopped = Run();
    EXPECT_TRUE(stopped.bStopped);
    EXPECT_LT(m_view.ended.size(), static_cast<std::size_t>(kAllGroups));
    // A stop counts as no failure, even for groups it cut short.
    EXPECT_EQ(stopped.FailedCount(), 0);

    m_view.onEnd = nullptr;
    const nntp::UpdateAllSummary summary = Run();
    EXPECT_FALSE(summary.bStopped);
    EXPECT_EQ(summary.FailedCount(), 0);
    ExpectAllGroupsWhole(kAllGroups);
}

TEST_F(UpdateAllInn, KillAtAnyMomentLeavesGroupsThatTheNextRunCompletes) {
    AddAllGroups(kAllGroups);
    // The three kill points accumulate on one folder: each child starts from what the previous
    // kill left behind. With 0, the kill comes right after fork, possibly before any connection is
    // made.
    for (const int killAfter : {0, 5, 20}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        // The child writes one int to the pipe per group end. It leaves with _exit so the parent's
        // test state and exit handlers are not run a second time.
        if (pid == 0) {
            ::close(fds[0]);
            m_view.onEnd = [fd = fds[1]] {
                const int one = 1;
                (void)!::write(fd, &one, sizeof one);
            };
            Run();
            ::_exit(0);
        }
        ::close(fds[1]);
        int value = 0;
        for (int seen = 0; seen < killAfter && ::read(fds[0], &value, sizeof value) > 0;) ++seen;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        // Whatever was stored is sound, and header.ini never names a header not stored.
        for (std::size_t i = 0; i < m_request.groups.size(); ++i) {
            const std::multiset<std::string> ids = Stored(i);
            // A set smaller than the multiset means some message id was stored twice.
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
            const long lastHeader = store::ReadLastHeader(m_request.groups[i].HeaderIni());
            // Articles are numbered from 1, so LASTHEADER may not exceed the count stored. After
            // two headers are stored it must be at most 2, or the next run would skip a header
            // that is not there.
            EXPECT_LE(lastHeader, static_cast<long>(ids.size())) << AllGroup(int(i) + 1);
        }
    }
    const nntp::UpdateAllSummary summary = Run();
    EXPECT_EQ(summary.FailedCount(), 0) << nntp::FailedGroupsText(m_request.groups, summary);
    ExpectAllGroupsWhole(kAllGroups);
}

TEST_F(UpdateAllInn, GroupSetToFetchArticlesHasThemCachedAfterItsHeaders) {
    AddGroup(kInnHost, AllGroup(5));
    AddGroup(kInnHost, AllGroup(6));
    // Only the first group (kestro.test.all.05) is set to fetch articles; the second keeps the
    // default.
    ASSERT_TRUE(nntp::SetFetchesArticles(m_request.groups[0], true));
    EXPECT_FALSE(nntp::FetchesArticles(m_request.groups[1]));
    const nntp::UpdateAllSummary summary = Run();
    EXPECT_EQ(summary.FailedCount(), 0) << nntp::FailedGroupsText(m_request.groups, summary);
    // The three articles are fetched once the headers are in, and the second group fetches none.
    EXPECT_EQ(summary.groups[0].fetched, kArticlesEach);
    EXPECT_EQ(summary.groups[1].fetched, 0);
    for (const std::string& id : Expected(5))
        EXPECT_TRUE(store::IsArticleCached(m_request.groups[0].CacheFile(id))) << id;
    for (const std::string& id : Expected(6))
        EXPECT_FALSE(fs::exists(m_request.groups[1].CacheFile(id))) << id;
    // Cached articles are not fetched again.
    EXPECT_EQ(Run().groups[0].fetched, 0);
}

// ---------------------------------------------------------------------------------------------

const std::string kGreeting = "200 scripted ready\r\n";

// The count field is derived as last - first + 1. For example, GroupReply("fj.a", 1, 2) gives "211
// 2 1 2 fj.a\r\n".
std::string GroupReply(const std::string& group, long first, long last) {
    return "211 " + std::to_string(last - first + 1) + " " + std::to_string(first) + " " +
           std::to_string(last) + " " + group + "\r\n";
}

class UpdateAllScripted : public UpdateAllTest {
protected:
    // The server is started before the redirect so its port is known. The redirect lasts through
    // Run, and afterwards the server must have finished its script with no failure recorded.
    nntp::UpdateAllSummary RunOn(ScriptedServer& server) {
        server.Start();
        const ScopedPortRedirect redirect(server.Port());
        nntp::UpdateAllSummary summary = Run();
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        return summary;
    }
};

TEST_F(UpdateAllScripted, ServerThatTakesOneConnectionGetsEveryGroupOverIt) {
    for (const char* greeting : {"502 too many connections\r\n", "400 no more readers\r\n"}) {
        SCOPED_TRACE(greeting);
        // The loop reuses one fixture, so groups from the previous greeting are cleared first.
        m_request.groups.clear();
        for (const char* group : {"fj.a", "fj.b", "fj.c"}) AddGroup("127.0.0.1", group);
        ScriptedServer server;
        server.Greet(kGreeting);
        for (const char* group : {"fj.a", "fj.b", "fj.c"}) {
            server.Expect(std::string("GROUP ") + group, GroupReply(group, 1, 1))
                .Expect("HEAD 1", HeadReply(1));
        }
        // The second connection, asked for while the first works, is refused at its greeting.
        server.Connection().Greet(greeting, Delivery::Whole(), After::Close);
        const nntp::UpdateAllSummary summary = RunOn(server);
        // A refused extra connection is not a group failure. All three groups go over the first
        // connection, so at most one connection worked while two were accepted.
        EXPECT_EQ(summary.FailedCount(), 0) << nntp::FailedGroupsText(m_request.groups, summary);
        EXPECT_EQ(summary.Stored(), 3);
        EXPECT_EQ(m_nMost, 1);
        EXPECT_EQ(server.Accepted(), 2u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Stored(i).size(), 1u);
    }
}

TEST_F(UpdateAllScripted, GroupCutShortIsTriedAgainOnANewConnectionFromItsLastHeader) {
    m_nConnections = 1;
    AddGroup("127.0.0.1", "fj.a");
    AddGroup("127.0.0.1", "fj.b");
    ScriptedServer server;
    // Kept whole so the first connection can send only its first 20 bytes and then close.
    const std::string head2 = HeadReply(2);
    server.Greet(kGreeting)
        .Expect("GROUP fj.a", GroupReply("fj.a", 1, 2))
        .Expect("HEAD 1", HeadReply(1))
        .Expect("HEAD 2", head2.substr(0, 20), Delivery::Whole(), After::Close);
    // On the new connection fj.b comes first and fj.a is asked again from HEAD 1, its stored last
    // header. HEAD 1 is updated in place, so fj.a ends with 2 headers, not 3.
    server.Connection()
        .Greet(kGreeting)
        .Expect("GROUP fj.b", GroupReply("fj.b", 1, 1))
        .Expect("HEAD 1", HeadReply(1))
        .Expect("GROUP fj.a", GroupReply("fj.a", 1, 2))
        .Expect("HEAD 1", HeadReply(1))
        .Expect("HEAD 2", head2);
    const nntp::UpdateAllSummary summary = RunOn(server);
    EXPECT_EQ(summary.FailedCount(), 0) << nntp::FailedGroupsText(m_request.groups, summary);
    EXPECT_EQ(summary.groups[0].outcome, nntp::Outcome::Completed);
    EXPECT_EQ(summary.groups[0].tries, 2);
    EXPECT_EQ(Stored(0).size(), 2u);
    EXPECT_EQ(Stored(1).size(), 1u);
}

TEST_F(UpdateAllScripted, GroupCutTwiceIsToldWithTheReason) {
    m_nConnections = 1;
    AddGroup("127.0.0.1", "fj.a");
    ScriptedServer server;
    for (int i = 0; i < 2; ++i) {
        // The first pass scripts the default connection; the second pass opens a script for a
        // second connection.
        if (i) server.Connection();
        // Both connections close inside the HEAD 1 reply, so each of the two tries ends
        // mid-header.
        server.Greet(kGreeting)
            .Expect("GROUP fj.a", GroupReply("fj.a", 1, 1))
            .Expect("HEAD 1", "221 1 <h1@example.jp> head\r\nSubj", Delivery::Whole(), After::Close);
    }
    const nntp::UpdateAllSummary summary = RunOn(server);
    ASSERT_EQ(summary.FailedCount(), 1);
    EXPECT_EQ(summary.groups[0].outcome, nntp::Outcome::ConnectionLost);
    EXPECT_EQ(summary.groups[0].tries, 2);
    EXPECT_FALSE(summary.groups[0].reason.empty());
    // The partial header from either try is not stored.
    EXPECT_TRUE(Stored(0).empty());
}

}  // namespace
