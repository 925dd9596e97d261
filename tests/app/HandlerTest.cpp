// The main window's handlers over a host of their own (FakeHost), without the window: what "更新"
// and "同期" tell when they end (with the real INN server, and a scripted one for a stop and a lost
// connection), expiry after "更新" and from its command, and "検索" finding, reaching the end and
// stopping. Every run leaves the host's scopes as it found them.
#include <QStringList>
#include <memory>

#include "AppFixture.h"
#include "FakeHost.h"
#include "kestro/app/ExpiryHandler.h"
#include "kestro/app/HeaderSearchHandler.h"
#include "kestro/app/HeaderUpdateHandler.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/app/SynchroniseHandler.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/Expiry.h"
#include "kestro/widgets/QtText.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

using kestro::FromSjis;
using test_support::After;
using test_support::HeadReply;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

const char kGreeting[] = "200 ready\r\n";

QString EndText(nntp::NntpAction action, nntp::Outcome outcome, long stored) {
    return FromSjis(nntp::OutcomeText(action, outcome, stored));
}

class HandlerTest : public AppTest {
protected:
    FakeHost& MakeHost(const std::string& server, const std::string& group) {
        m_host = std::make_unique<FakeHost>(store::GroupFiles(m_work, server, group),
                                            (m_work / "kestro.ini").string(),
                                            (m_work / "kestro.mdb").string());
        return *m_host;
    }
    // The host is as it was before the handler ran: no scope held, the buttons back.
    void ExpectRestored() const {
        EXPECT_EQ(m_host->busy, 0);
        EXPECT_EQ(m_host->stoppable, 0);
        EXPECT_EQ(m_host->treeBusy, 0);
        EXPECT_TRUE(m_host->buttonsEnabled);
    }

    std::unique_ptr<FakeHost> m_host;
};

// "更新" and "同期" with their helpers, over one host.
struct UpdateHandlers {
    explicit UpdateHandlers(kestro::IHandlerHost& host)
        : hide(host), expiry(host), update(host, hide, expiry), sync(host, update) {}
    kestro::CHideRulesHandler hide;
    kestro::CExpiryHandler expiry;
    kestro::CHeaderUpdateHandler update;
    kestro::CSynchroniseHandler sync;
};

// The real server's three articles; expiry keeps the newest two, and the status line says so.
TEST_F(HandlerTest, UpdateStoresTheGroupThenExpiresAndSaysWhatItFreed) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    WriteIni("[EXPIRE]\nMAXHEADERS=2\n");
    FakeHost& host = MakeHost(test_support::kInnHost, test_support::kGroupPlain);
    UpdateHandlers handlers(host);

    handlers.update.OnUpdate(true);

    EXPECT_EQ(store::ReadHeaders(host.files.HeaderMdb()).size(), 2u);
    ASSERT_FALSE(host.statuses.isEmpty());
    EXPECT_EQ(host.statuses.front(), FromSjis(nntp::ReadingHeadersText()));
    // What it fetched (counted before expiry), then what expiry freed, in the place of the
    // progress.
    EXPECT_TRUE(host.statuses.back().startsWith(
        QStringLiteral("新しいヘッダー 3 件  1 件のヘッダーと 0 件の記事を削除し")))
        << host.statuses.back().toStdString();
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
    EXPECT_EQ(host.builds, 1);
    EXPECT_EQ(host.pane.IndexCount(), 2);
    EXPECT_EQ(host.range, std::make_pair(0, 1));
    EXPECT_EQ(host.progressPos, 0);
    ExpectRestored();
}

// "更新" and "同期" cut short: the stored rows kept, the end told on the status line (a stop) or
// in a message (a lost connection).
TEST_F(HandlerTest, AnUpdateOrSynchroniseCutShortTellsHowItEnded) {
    enum class Command { Update, Sync };
    struct Case {
        const char* name;
        Command command;
        std::function<void(ScriptedServer&)> script;
        // When the user stops the command (null: never).
        std::function<bool(const ScriptedServer&)> stopWhen;
        std::size_t rows;  // stored afterwards
        QString status;    // the status line's last text
        QString message;   // how the message box begins (the connection's reason may follow)
    } cases[] = {
        {"update stopped while the server stalls", Command::Update,
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 2000000000 1 2000000000 fj.test\r\n");
             s.Expect("HEAD 1", HeadReply(1)).Expect("HEAD 2", "", {}, After::Stall);
         },
         [](const ScriptedServer& s) { return s.Received().size() >= 3; }, 1,
         EndText(nntp::NntpAction::HeaderUpdate, nntp::Outcome::Stopped, 1), QString()},
        {"update's connection lost", Command::Update,
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n");
             s.Expect("HEAD 1", HeadReply(1)).Expect("HEAD 2", "", {}, After::Close);
         },
         nullptr, 1, QStringLiteral("新しいヘッダー 1 件"),
         EndText(nntp::NntpAction::HeaderUpdate, nntp::Outcome::ConnectionLost, 1)},
        {"synchronise stopped in its article phase", Command::Sync,
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n");
             s.Expect("HEAD 1", HeadReply(1)).Expect("QUIT", "", {}, After::Close);
             s.Connection()
                 .Greet(kGreeting)
                 .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
                 .Expect("ARTICLE 1", "", {}, After::Stall);
         },
         [](const ScriptedServer& s) { return s.Received(1).size() >= 2; }, 1,
         EndText(nntp::NntpAction::Synchronise, nntp::Outcome::Stopped, 0), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::current_path(m_work);
        FakeHost& host = MakeHost("127.0.0.1", "fj.test");
        std::filesystem::remove_all(host.files.Folder());
        ScriptedServer server;
        c.script(server);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        if (c.stopWhen) host.stopWhen = [&server, &c] { return c.stopWhen(server); };
        UpdateHandlers handlers(host);

        if (c.command == Command::Update)
            handlers.update.OnUpdate(true);
        else
            handlers.sync.OnSync(true);

        EXPECT_EQ(store::ReadHeaders(host.files.HeaderMdb()).size(), c.rows);
        EXPECT_FALSE(std::filesystem::exists(host.files.CacheFile("<h1@example.jp>")));
        ASSERT_FALSE(host.statuses.isEmpty());
        EXPECT_EQ(host.statuses.back(), c.status);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
        } else {
            ASSERT_EQ(host.messages.size(), 1);
            EXPECT_TRUE(host.messages.front().startsWith(c.message))
                << host.messages.front().toStdString();
        }
        EXPECT_EQ(host.pane.IndexCount(), int(c.rows)) << "the tree rebuilt with what was kept";
        ExpectRestored();
        m_host.reset();
        EXPECT_TRUE(server.WaitDone(10s));
    }
}

// "同期" that ran to its end says what its update and its downloads did, in the place of the
// progress, and the view no longer shows an article read before (of this group or another).
TEST_F(HandlerTest, ASynchroniseSaysWhatItFetchedAndLeavesNoOldArticleInView) {
    FakeHost& host = MakeHost("127.0.0.1", "fj.test");
    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n");
    server.Expect("HEAD 1", HeadReply(1)).Expect("QUIT", "", {}, After::Close);
    server.Connection()
        .Greet(kGreeting)
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("ARTICLE 1",
                "220 1 <h1@example.jp> article\r\nSubject: s\r\nMessage-ID: <h1@example.jp>\r\n"
                "\r\nbody\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    UpdateHandlers handlers(host);

    handlers.sync.OnSync(true);

    EXPECT_TRUE(std::filesystem::exists(host.files.CacheFile("<h1@example.jp>")));
    ASSERT_FALSE(host.statuses.isEmpty());
    EXPECT_EQ(host.statuses.back(), QStringLiteral("新しいヘッダー 1 件  記事 1 件を取得しました"));
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
    EXPECT_EQ(host.viewClears, 1);
    ExpectRestored();
    m_host.reset();
    EXPECT_TRUE(server.WaitDone(10s));
}

TEST_F(HandlerTest, NoCommandRunsWithoutAGroupOrInsideAnother) {
    const std::string ini = (m_work / "kestro.ini").string(), mdb = (m_work / "kestro.mdb").string();
    FakeHost noGroup(store::GroupFiles(m_work, "127.0.0.1", ""), ini, mdb);
    FakeHost busy(store::GroupFiles(m_work, "127.0.0.1", "fj.test"), ini, mdb);
    busy.busy = 1;
    for (FakeHost* host : {&noGroup, &busy}) {
        UpdateHandlers handlers(*host);
        kestro::CHeaderSearchHandler search(*host);
        handlers.update.OnUpdate(true);
        handlers.sync.OnSync(true);
        handlers.expiry.OnExpire();
        EXPECT_FALSE(search.OnSearch(host == &busy ? QStringLiteral("x") : QString(), true, true));
        EXPECT_TRUE(host->statuses.isEmpty());
        EXPECT_TRUE(host->messages.isEmpty());
        EXPECT_EQ(host->builds, 0);
        EXPECT_EQ(host->pumps, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(noGroup.files.ServerFolder())) << "no folder made";
}

// "期限切れの削除" keeps the article marked to keep and says what it freed, then that nothing
// was left to free.
TEST_F(HandlerTest, ExpiryKeepsTheMarkedArticleAndSaysWhatItFreed) {
    WriteIni("[EXPIRE]\nMAXHEADERS=2\n");
    FakeHost& host = MakeHost("srv", "t.g");
    AddHeaderRows(host.files.HeaderMdb(),
                  {HeaderRow("1", "<a@x>", "hello"), HeaderRow("2", "<b@x>", "buy"),
                   HeaderRow("3", "<c@x>", "more"), HeaderRow("4", "<d@x>", "fine")});
    test_support::WriteBytes(host.files.CacheFile("<a@x>"), "Subject: hello\r\n\r\nbody\r\n");
    test_support::WriteBytes(host.files.CacheFile("<b@x>"), "Subject: buy\r\n\r\nbody\r\n");
    host.BuildHeaderTree();
    kestro::CExpiryHandler expiry(host);

    host.tree.setCurrentIndex(host.tree.model()->index(0, 0));
    EXPECT_EQ(expiry.SelectedMessageId(), "<a@x>");
    EXPECT_FALSE(expiry.IsSelectedKept());
    expiry.OnKeep(true);
    EXPECT_TRUE(expiry.IsSelectedKept());

    expiry.OnExpire();
    EXPECT_EQ(host.TopLabels(), (std::vector<std::string>{"1 hello", "4 fine"}));
    EXPECT_TRUE(std::filesystem::exists(host.files.CacheFile("<a@x>")));
    EXPECT_FALSE(std::filesystem::exists(host.files.CacheFile("<b@x>")));
    ASSERT_EQ(host.statuses.size(), 1);
    EXPECT_TRUE(host.statuses.back().startsWith(QStringLiteral("2 件のヘッダーと 1 件の記事を削除し")))
        << host.statuses.back().toStdString();

    expiry.OnExpire();
    EXPECT_EQ(host.statuses.back(), QStringLiteral("削除するものはありませんでした"));
    EXPECT_EQ(host.builds, 3);
}

class SearchHandlerTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        FakeHost& host = MakeHost("127.0.0.1", "fj.test");
        AddHeaderRows(host.files.HeaderMdb(),
                      {HeaderRow("1", "<a@x>", "First"), HeaderRow("2", "<b@x>", "Second")});
        test_support::WriteBytes(host.files.CacheFile("<a@x>"),
                                 "Subject: First\r\nX-Word: needle\r\n\r\nbody of the first\r\n");
        test_support::WriteBytes(host.files.CacheFile("<b@x>"),
                                 "Subject: Second\r\n\r\nbody with needle\r\n");
        host.BuildHeaderTree();
    }
    std::string Current() const { return m_host->pane.Label(m_host->pane.CurrentHandle()); }
};

TEST_F(SearchHandlerTest, FindsEachMatchInTurnThenSaysItReachedTheEnd) {
    kestro::CHeaderSearchHandler search(*m_host);
    EXPECT_TRUE(search.OnSearch(QStringLiteral("needle"), true, true));
    EXPECT_EQ(Current(), "1 First");
    EXPECT_EQ(m_host->pane.CurrentIndexLine(), 0);
    EXPECT_TRUE(search.OnSearch(QStringLiteral("needle"), true, true));
    EXPECT_EQ(Current(), "2 Second");
    EXPECT_TRUE(m_host->messages.isEmpty());

    EXPECT_FALSE(search.OnSearch(QStringLiteral("needle"), true, true));
    EXPECT_EQ(m_host->messages, QStringList{QStringLiteral("最後まで検索しました")});
    EXPECT_EQ(m_host->pane.CurrentIndexLine(), -1) << "the next press starts from the top";
    EXPECT_TRUE(m_host->statuses.isEmpty());
    ExpectRestored();
}

// Stopped (the stop control, or Escape) at its first pump: the status line says so, nothing is
// selected and no message comes up.
TEST_F(SearchHandlerTest, AStoppedSearchSaysSoAndSelectsNothing) {
    // Enough lines to outlast the search's interval between two pumps, none of which matches.
    const std::string line = m_host->pane.IndexLine(1);
    for (int i = 0; i < 200000; ++i) m_host->pane.AppendIndexLine(line);
    m_host->stopWhen = [] { return true; };
    kestro::CHeaderSearchHandler search(*m_host);

    EXPECT_FALSE(search.OnSearch(QStringLiteral("no such text"), true, true));

    EXPECT_GE(m_host->pumps, 1);
    EXPECT_EQ(m_host->statuses, QStringList{QStringLiteral("検索を中止しました")});
    EXPECT_TRUE(m_host->messages.isEmpty());
    EXPECT_EQ(m_host->pane.CurrentIndexLine(), -1);
    EXPECT_EQ(m_host->pane.CurrentHandle(), 0);
    ExpectRestored();
}

}  // namespace
