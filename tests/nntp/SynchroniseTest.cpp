// Synchronise's article phase without widgets: against the scripted server for the command
// sequence, missing articles, broken connections and a closed window, and against INN for real
// articles posted to a group of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/HeaderIndex.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ReadBytes;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

// The window's side: the header index, and what the run showed.
class IndexView : public nntp::ISynchroniseView {
public:
    // IndexView keeps only what the assertions need: the last status text and the upper bound of
    // the progress range; positions are ignored.
    void SetStatusText(const std::string& text) override { status = text; }
    void SetProgressRange(int, int upper) override { rangeUpper = upper; }
    void SetProgressPos(int) override {}
    // Returning false once closing is set is how a test makes the run see a closed window on its
    // next pump.
    bool PumpMessages() override { return !closing; }
    int GetIndexCount() override { return static_cast<int>(lines.size()); }
    std::string GetIndexLine(int i) override { return lines.at(static_cast<std::size_t>(i)); }
    // The handle is recorded before onSelect runs, so a test can react to the very selection that
    // is happening, as the closing-window test does for handle 2.
    void SelectArticle(long long handle) override {
        selected.push_back(handle);
        if (onSelect) onSelect(handle);
    }

    std::vector<std::string> lines;
    std::vector<long long> selected;
    std::function<void(long long)> onSelect;
    std::string status;
    // Stays -1 unless SetProgressRange was called.
    int rangeUpper = -1;
    bool closing = false;
};

struct Row {
    std::string num, mesid;
};

class SynchroniseTest : public ::testing::Test {
protected:
    // Removing the server folder first means no header table, cache file or partial file from an
    // earlier run survives. SetUp is also called again per case in the nothing-to-fetch test.
    void SetUp() override {
        m_files = store::GroupFiles(m_temp.path(), "127.0.0.1", "fj.test");
        fs::remove_all(m_files.ServerFolder());
        m_files.MakeFolder();
        m_folder = m_files.Folder();
    }

    // The header table, and the index the header tree makes of it: rows without a message id
    // get no line; row r's item has the handle r + 1.
    void Rows(const std::vector<Row>& rows) {
        const fs::path mdb = m_files.HeaderMdb();
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
        CDbTable table;
        ASSERT_TRUE(table.Open(store::kHeaderTable, mdb));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_TRUE(table.AddNew());
            table.SetField("Num", rows[r].num.c_str());
            table.SetField("MESID", rows[r].mesid.c_str());
            ASSERT_TRUE(table.Update());
            // Only rows with a message id get a line, so the line number and the row number drift
            // apart. For example, rows {"10",""} and {"11","<a@x>"} give a single line that names
            // row 1 with handle 2.
            if (!rows[r].mesid.empty())
                m_view.lines.push_back(store::FormatIndexLine(static_cast<long>(r), rows[r].mesid,
                                                              static_cast<long long>(r) + 1));
        }
    }
    fs::path Cache(const std::string& id) const { return m_files.CacheFile(id); }
    // Files of the group folder other than header.mdb (and its journal) and the cache files.
    std::vector<std::string> Strays() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_folder)) {
            const std::string name = e.path().filename().string();
            // header.* and *.ntx names are filtered out, so anything left, such as a temporary
            // file a fetch left behind, counts as a stray.
            if (!name.starts_with("header.") && !name.ends_with(".ntx")) names.push_back(name);
        }
        return names;
    }
    // The counters are copied off the CSynchronise before it goes out of scope, so tests can check
    // them after Run returns.
    nntp::SynchroniseResult Run(std::string* message = nullptr) {
        nntp::CSynchronise sync(m_view);
        std::string text;
        const nntp::SynchroniseResult result = sync.Run({m_files}, text);
        m_nFetched = sync.FetchedCount();
        m_nMissing = sync.MissingCount();
        m_nDeepest = sync.DeepestPipeline();
        if (message) *message = text;
        return result;
    }

    // The server's side of an article phase up to GROUP, answered with groupReply.
    static ScriptedServer& Phase(ScriptedServer& server, const std::string& groupReply) {
        return server.Greet("200 ready\r\n").Expect("GROUP fj.test", groupReply);
    }
    // QUIT gets no reply; the server closes the connection right after it.
    static void Quit(ScriptedServer& server) { server.Expect("QUIT", "", {}, After::Close); }
    // Runs the article phase against the server; with bWhole, every step of the script must
    // have been played.
    nntp::SynchroniseResult RunScript(ScriptedServer& server, bool bWhole = true,
                                      std::string* message = nullptr) {
        // The server must be listening before the redirect is made. The redirect takes the
        // server's port and lives for the whole Run, so the client reaches this server.
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        const nntp::SynchroniseResult result = Run(message);
        // WaitDone is always checked, but Failure only with bWhole, since a stopped run leaves
        // later steps of the script unplayed.
        EXPECT_TRUE(server.WaitDone());
        if (bWhole) {
            EXPECT_EQ(server.Failure(), "");
        }
        return result;
    }

    test_support::TempFolder m_temp{"sync"};
    store::GroupFiles m_files;
    fs::path m_folder;
    IndexView m_view;
    long m_nFetched = 0, m_nMissing = 0;
    int m_nDeepest = 0;
};

// Builds a 220 reply. The cache keeps only the lines between the status line and the closing dot:
// Article("1","<a@x>","one") is cached as "Subject: one\r\n\r\none\r\n".
std::string Article(const std::string& number, const std::string& id, const std::string& body) {
    return "220 " + number + " " + id + "\r\nSubject: " + body + "\r\n\r\n" + body + "\r\n.\r\n";
}

TEST_F(SynchroniseTest, FetchesEveryArticleNotCachedInIndexOrder) {
    Rows({{"1", "<a@x>"}, {"2", "<b@x>"}, {"3", "<c@x>"}, {"4", "<d@x>"}, {"5", "<e@x>"}});
    std::ofstream(Cache("<b@x>"), std::ios::binary) << "cached\r\n";
    // <b@x> has content and is skipped. <d@x> is an empty file, which does not count as cached.
    std::ofstream(Cache("<d@x>")).close();  // empty: fetched again
    ScriptedServer server;
    // ARTICLE 2 is never asked for because <b@x> is cached. ARTICLE 3's 423 counts as missing, and
    // 1, 4 and 5 are fetched, giving 3 fetched and 1 missing. Article 1 arrives in three pieces
    // and article 5 is cut at three offsets, so replies split over several reads must be joined.
    Phase(server, "211 5 1 5 fj.test\r\n")
        .Expect("ARTICLE 1", Article("1", "<a@x>", "one"), Delivery::Pieces(3, 0ms))
        .Expect("ARTICLE 3", "423 no such article\r\n")
        .Expect("ARTICLE 4", Article("4", "<d@x>", "four"))
        .Expect("ARTICLE 5", Article("5", "<e@x>", "five"), Delivery::CutAt({4, 20, 21}));
    Quit(server);

    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(m_nFetched, 3);
    EXPECT_EQ(m_nMissing, 1);
    EXPECT_EQ(ReadBytes(Cache("<a@x>")), "Subject: one\r\n\r\none\r\n");
    EXPECT_EQ(ReadBytes(Cache("<b@x>")), "cached\r\n");
    EXPECT_FALSE(fs::exists(Cache("<c@x>")));
    EXPECT_EQ(ReadBytes(Cache("<d@x>")), "Subject: four\r\n\r\nfour\r\n");
    EXPECT_EQ(ReadBytes(Cache("<e@x>")), "Subject: five\r\n\r\nfive\r\n");
    // Every line is selected, including the cached <b@x> and the missing <c@x>.
    EXPECT_EQ(m_view.selected, (std::vector<long long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m_view.rangeUpper, 5);
    EXPECT_EQ(m_view.status, nntp::ReadingArticlesText());
    EXPECT_TRUE(Strays().empty());
}

TEST_F(SynchroniseTest, EachLineTakesTheNumberOfItsOwnRow) {
    // A row without message id has no index line: line 0 is row 1. Lines that name no article
    // are passed over without a selection.
    Rows({{"10", ""}, {"11", "<a@x>"}, {"12", "no-brackets"}, {"13", "<c@x>"}});
    m_view.lines.insert(m_view.lines.begin() + 1, "a line without comma");
    m_view.lines.push_back("4 <z@x> ,0");
    ScriptedServer server;
    Phase(server, "211 4 10 13 fj.test\r\n")
        .Expect("ARTICLE 11", Article("11", "<a@x>", "eleven"))
        .Expect("ARTICLE 13", Article("13", "<c@x>", "thirteen"));
    Quit(server);

    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(ReadBytes(Cache("<a@x>")), "Subject: eleven\r\n\r\neleven\r\n");
    EXPECT_EQ(ReadBytes(Cache("<c@x>")), "Subject: thirteen\r\n\r\nthirteen\r\n");
    EXPECT_EQ(m_view.selected, (std::vector<long long>{2, 4}));
}

TEST_F(SynchroniseTest, TheSameArticleTwiceIsAskedForAgainOnlyWhenTheFirstWasNotHad) {
    // After ARTICLE 1 brings <a@x>, row 2 is skipped. ARTICLE 3 answers 423, so row 4 asks for
    // <b@x> again and gets it.
    Rows({{"1", "<a@x>"}, {"2", "<a@x>"}, {"3", "<b@x>"}, {"4", "<b@x>"}});
    ScriptedServer server;
    Phase(server, "211 4 1 4 fj.test\r\n")
        .Expect("ARTICLE 1", Article("1", "<a@x>", "one"))
        .Expect("ARTICLE 3", "423 no such article\r\n")
        .Expect("ARTICLE 4", Article("4", "<b@x>", "four"));
    Quit(server);

    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(ReadBytes(Cache("<b@x>")), "Subject: four\r\n\r\nfour\r\n");
}

TEST_F(SynchroniseTest, OnlyGroupAndTheClosingLinesWhenNothingIsToFetch) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"every article cached", {{"1", "<a@x>"}, {"2", "<b@x>"}}},
        {"an empty header table", {}},
    };
    // Both cases must end with only GROUP and QUIT, even the empty table, which still gets a group
    // reply. Cached articles are still selected, so the selection count equals the row count.
    for (const Case& c : cases) {
        SetUp();
        // The view is reset because Rows appends to its lines and selections carry over from the
        // previous case.
        m_view = IndexView{};
        Rows(c.rows);
        for (const Row& r : c.rows) std::ofstream(Cache(r.mesid), std::ios::binary) << "x\r\n";
        ScriptedServer server;
        Quit(Phase(server, "211 2 1 2 fj.test\r\n"));
        EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed) << c.name;
        EXPECT_EQ(m_view.selected.size(), c.rows.size()) << c.name;
    }
}

// A 400 greeting gives NotConnected and the message GreetingFailureMessage("400"). A 411 to GROUP
// gives GroupRefused and is still followed by QUIT.
TEST_F(SynchroniseTest, RefusedConnectionOrGroupFetchesNothing) {
    Rows({{"1", "<a@x>"}});
    {
        ScriptedServer server;
        server.Greet("400 go away\r\n", {}, After::Close);
        std::string message;
        EXPECT_EQ(RunScript(server, true, &message), nntp::SynchroniseResult::NotConnected);
        EXPECT_EQ(message, nntp::GreetingFailureMessage("400"));
    }
    {
        ScriptedServer server;
        Quit(Phase(server, "411 no such group\r\n"));
        EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::GroupRefused);
    }
    EXPECT_FALSE(fs::exists(Cache("<a@x>")));
    EXPECT_TRUE(m_view.selected.empty());
}

TEST_F(SynchroniseTest, ABrokenConnectionKeepsWholeArticlesOnlyAndTheNextRunFetchesTheRest) {
    Rows({{"1", "<a@x>"}, {"2", "<b@x>"}, {"3", "<c@x>"}});
    {
        ScriptedServer server;
        Phase(server, "211 3 1 3 fj.test\r\n")
            .Expect("ARTICLE 1", Article("1", "<a@x>", "one"))
            .Expect("ARTICLE 2", "220 2 <b@x>\r\nSubject: two\r\n\r\npart of", {}, After::Close);
        EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::ConnectionLost);
    }
    EXPECT_TRUE(fs::exists(Cache("<a@x>")));
    EXPECT_FALSE(fs::exists(Cache("<b@x>")));
    EXPECT_TRUE(Strays().empty());

    ScriptedServer server;
    // The second run starts at ARTICLE 2: article 1 is cached from the first run.
    Phase(server, "211 3 1 3 fj.test\r\n")
        .Expect("ARTICLE 2", Article("2", "<b@x>", "two"))
        .Expect("ARTICLE 3", Article("3", "<c@x>", "three"));
    Quit(server);
    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(ReadBytes(Cache("<b@x>")), "Subject: two\r\n\r\ntwo\r\n");
}

TEST_F(SynchroniseTest, ClosingTheWindowStopsAtTheArticleBeingFetchedAndLeavesNoPart) {
    Rows({{"1", "<a@x>"}, {"2", "<b@x>"}, {"3", "<c@x>"}});
    // Selecting handle 2 sets closing, so the next pump returns false while article 2 is still
    // arriving in eight pieces 30 ms apart. The run reports Stopped and keeps neither article 2
    // nor 3. The script cannot be fully played, hence RunScript with false.
    m_view.onSelect = [&](long long handle) { m_view.closing = handle == 2; };
    ScriptedServer server;
    Phase(server, "211 3 1 3 fj.test\r\n")
        .Expect("ARTICLE 1", Article("1", "<a@x>", "one"))
        .Expect("ARTICLE 2", Article("2", "<b@x>", "a slow second article"),
                Delivery::Pieces(8, 30ms))
        .Expect("ARTICLE 3", Article("3", "<c@x>", "three"));
    EXPECT_EQ(RunScript(server, false), nntp::SynchroniseResult::Stopped);
    EXPECT_TRUE(fs::exists(Cache("<a@x>")));
    EXPECT_FALSE(fs::exists(Cache("<b@x>")));
    EXPECT_FALSE(fs::exists(Cache("<c@x>")));
    EXPECT_TRUE(Strays().empty());
}

TEST_F(SynchroniseTest, PartialFilesOfProcessesThatEndedAreRemovedAndOthersKept) {
    // The longest id checks that partial names built from it are still matched. Both row ids are
    // cached below, so nothing is fetched and only the cleanup is exercised.
    const std::string longId = "<" + std::string(237, 'l') + "@example.jp>";
    Rows({{"1", "<a@x>"}, {"2", longId}});
    // A process id that no longer runs: a child that has ended and been waited for.
    const pid_t child = ::fork();
    // The child exits at once and is reaped by waitpid, so its id names a process that has ended.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string own = std::to_string(::getpid());
    std::vector<fs::path> gone, kept;
    for (const std::string& id : {std::string("<a@x>"), longId, std::string("<other@x>")}) {
        // Each id, including one not in the table, gets a partial file under the ended process id,
        // which must be removed, and one under this process's id, which must be kept.
        gone.push_back(m_files.PartialCacheFile(id, dead));
        kept.push_back(m_files.PartialCacheFile(id, own));
    }
    // A file whose name does not have the partial-file form is kept too.
    kept.push_back(m_folder / "notes.ntx.%abc");
    for (const fs::path& f : gone) std::ofstream(f) << "partial";
    for (const fs::path& f : kept) std::ofstream(f) << "partial";
    std::ofstream(Cache("<a@x>")) << "cached\r\n";
    std::ofstream(Cache(longId)) << "cached\r\n";

    ScriptedServer server;
    Quit(Phase(server, "211 2 1 2 fj.test\r\n"));
    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    for (const fs::path& f : gone) EXPECT_FALSE(fs::exists(f)) << f;
    for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(SynchroniseTest, AnArticleWithTheLongestMessageIdIsCached) {
    // 250 bytes, the longest id a news article may carry: its cache name and the temporary file
    // beside it both fit the file-name limit.
    const std::string id = "<" + std::string(237, 'l') + "@example.jp>";
    // 1 + 237 + 12 ("@example.jp>") = 250 bytes.
    ASSERT_EQ(id.size(), 250u);
    Rows({{"1", id}});
    ScriptedServer server;
    Quit(Phase(server, "211 1 1 1 fj.test\r\n").Expect("ARTICLE 1", Article("1", id, "long")));
    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(m_nFetched, 1);
    EXPECT_EQ(ReadBytes(Cache(id)), "Subject: long\r\n\r\nlong\r\n");
}

TEST_F(SynchroniseTest, ALongListGoesOutAheadAndEveryReplyLandsInItsOwnFile) {
    std::vector<Row> rows;
    // 300 rows. Every seventh answers 423, so 42 are missing and 258 must land, each in the file
    // of its own id.
    for (int k = 1; k <= 300; ++k)
        rows.push_back({std::to_string(k), "<n" + std::to_string(k) + "@x>"});
    Rows(rows);
    ScriptedServer server;
    Phase(server, "211 300 1 300 fj.test\r\n");
    for (int k = 1; k <= 300; ++k) {
        const std::string n = std::to_string(k);
        server.Expect("ARTICLE " + n, k % 7 == 0 ? "423 no such article\r\n"
                                                 : Article(n, "<n" + n + "@x>", "body " + n));
    }
    Quit(server);
    EXPECT_EQ(RunScript(server), nntp::SynchroniseResult::Completed);
    // A depth above 1 shows commands were sent ahead of replies, capped at kMaxDepth.
    EXPECT_GT(m_nDeepest, 1);
    EXPECT_LE(m_nDeepest, nntp::CSynchronise::kMaxDepth);
    for (int k = 1; k <= 300; ++k) {
        const std::string n = std::to_string(k);
        if (k % 7 == 0)
            EXPECT_FALSE(fs::exists(Cache("<n" + n + "@x>"))) << k;
        else
            EXPECT_EQ(ReadBytes(Cache("<n" + n + "@x>")),
                      "Subject: body " + n + "\r\n\r\nbody " + n + "\r\n")
                << k;
    }
}

// Against INN: articles posted to the test's own group, fetched as the article display would
// fetch them one by one.
TEST(SynchroniseInn, FetchesThePostedArticlesAsTheArticleDisplayWould) {
    using namespace test_support;
    // The test fails rather than skips when INN is not up.
    if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const TempFolder work("sync-inn");
    const store::GroupFiles files(work.path(), kInnHost, kGroupSync);
    files.MakeFolder();
    // The header update starts after what the group held before this test posted.
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupSync, first, last));
    // Setting the last header to last + 1 makes the header update collect only what this test
    // posts.
    store::WriteLastHeader(files.HeaderIni(), last + 1);

    // The process id and time make the message ids differ between runs against the same server.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    std::vector<std::string> ids;
    LineClient poster;
    ASSERT_TRUE(poster.Open());
    for (int k = 1; k <= 3; ++k) {
        ids.push_back("<sync-" + tag + "-" + std::to_string(k) + "@kestro.test>");
        // Each article has an encoded subject and a quoted-printable body with a line that starts
        // with a dot, so the posting, the fetch and the cache all go through those forms.
        const std::string status = poster.Post(
            {"From: Sync <sync@example.com>", std::string("Newsgroups: ") + kGroupSync,
             "Subject: =?ISO-2022-JP?B?GyRCRjE0fBsoQg==?= " + std::to_string(k),
             "Message-ID: " + ids.back(), "Content-Transfer-Encoding: quoted-printable"},
            {"line =41 " + std::to_string(k), ".dot", "", "second paragraph"});
        ASSERT_TRUE(status.starts_with("240")) << status;
    }
    poster.Close();

    // "同期" begins with the header update; the index is the one the header tree makes.
    IndexView view;
    CDbAccess().CreateDatabase(work / "kestro.mdb", "", 0);
    std::string message;
    // The header update fills header.mdb. The index lines and rows are then read back from it, as
    // the header tree would show them.
    ASSERT_EQ(nntp::CHeaderUpdate(view).Run(
                  test_support::CollectingRequest(files, work / "kestro.mdb", true), message),
              nntp::HeaderUpdateResult::Completed);
    view.lines = HeaderIndexLines(files.HeaderMdb());
    const std::vector<HeaderRecord> rows = store::ReadHeaders(files.HeaderMdb());

    nntp::CSynchronise sync(view);
    ASSERT_EQ(sync.Run({files}, message), nntp::SynchroniseResult::Completed);
    // A separate folder, where EnsureArticleCached fetches each article singly. The synchronised
    // cache file must hold the same bytes as that single fetch.
    const store::GroupFiles alone(work / "alone", kInnHost, kGroupSync);
    fs::create_directories(alone.Folder());
    for (const std::string& id : ids) {
        const fs::path cache = files.CacheFile(id);
        ASSERT_TRUE(fs::exists(cache)) << id;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const HeaderRecord& r) { return r.MESID == id; });
        ASSERT_NE(row, rows.end());
        ASSERT_EQ(nntp::EnsureArticleCached(alone, id, row->Num, message),
                  nntp::CacheResult::Fetched);
        const std::string synced = ReadBytes(cache);
        EXPECT_EQ(synced, ReadBytes(alone.CacheFile(id))) << id;
        EXPECT_NE(synced.find(test_support::Sjis("同期")), std::string::npos) << synced;
        EXPECT_NE(synced.find("line A "), std::string::npos) << synced;
    }

    // A second run finds everything cached.
    nntp::CSynchronise again(view);
    ASSERT_EQ(again.Run({files}, message), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(again.FetchedCount(), 0);
}

}  // namespace
