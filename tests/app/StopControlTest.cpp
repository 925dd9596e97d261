// The stop of the long operations: the control "中止" (objectName "ctlStop") shown while "更新" or
// "同期" runs, and Escape, end the operation as closing the window does, keeping what was stored,
// and the window stays open and usable with the status line telling how far it came.
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <optional>

#include "AppFixture.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using kestro::FromSjis;
using test_support::After;
using test_support::HeadReply;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

const char kGreeting[] = "200 ready\r\n";

enum class Stop { Control, Escape };

class StopControlTest : public GroupWindowTest {
protected:
    QPushButton* StopControl() const { return m_dlg->findChild<QPushButton*>("ctlStop"); }
    QLabel* Status() const { return m_dlg->findChild<QLabel*>("ctl1032"); }
    // Stops the running operation as the user does, once ready() holds; whether the control was
    // on screen then.
    void StopWhen(std::function<bool()> ready, Stop how, bool* shown) {
        auto* timer = new QTimer(m_dlg.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer, ready, how, shown] {
            if (!ready()) return;
            timer->stop();
            *shown = StopControl()->isVisible() && StopControl()->isEnabled();
            if (how == Stop::Control)
                StopControl()->click();
            else
                QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
        });
        timer->start();
    }
    void ExpectUsable() const {
        EXPECT_FALSE(m_dlg->IsBusy());
        EXPECT_FALSE(m_dlg->IsClosing());
        EXPECT_TRUE(m_dlg->isVisible());
        EXPECT_FALSE(StopControl()->isVisible());
        for (int id : {1006, 1012, 1}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    }
};

TEST_F(StopControlTest, TheControlIsHiddenWhileNothingRuns) {
    Open("127.0.0.1", "fj.test");
    Start();
    ASSERT_NE(StopControl(), nullptr);
    EXPECT_FALSE(StopControl()->isVisible());
    EXPECT_EQ(StopControl()->text(), QStringLiteral("中止"));
}

// A server whose range never ends (it stalls after the first header): "更新" stops at the user's
// word with the header it stored kept and shown.
TEST_F(StopControlTest, AStoppedUpdateKeepsWhatItStored) {
    for (const Stop how : {Stop::Control, Stop::Escape}) {
        SCOPED_TRACE(how == Stop::Control ? "control" : "Escape");
        std::filesystem::current_path(m_work);
        Open("127.0.0.1", "fj.test");
        std::filesystem::remove_all(m_folder);
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", "211 2000000000 1 2000000000 fj.test\r\n");
        server.Expect("HEAD 1", HeadReply(1)).Expect("HEAD 2", "", {}, After::Stall);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        Start();
        Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

        bool shown = false;
        StopWhen([&] { return server.Received().size() >= 3; }, how, &shown);
        Button(1006)->click();

        EXPECT_TRUE(shown);
        EXPECT_EQ(store::ReadHeaders(m_mdb).size(), 1u);
        EXPECT_NE(Header("1 "), 0);
        EXPECT_EQ(Status()->text(), FromSjis(nntp::OutcomeText(nntp::NntpAction::HeaderUpdate,
                                                               nntp::Outcome::Stopped, 1)));
        ExpectUsable();
        m_dlg.reset();
        EXPECT_TRUE(server.WaitDone(10s));
    }
}

// "同期" stopped in its article phase: the headers stay, nothing partial is cached, and the status
// line tells how many articles were stored.
TEST_F(StopControlTest, AStoppedSynchroniseKeepsWhatItStored) {
    Open("127.0.0.1", "fj.test");
    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n");
    server.Expect("HEAD 1", HeadReply(1)).Expect("QUIT", "", {}, After::Close);
    server.Connection()
        .Greet(kGreeting)
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("ARTICLE 1", "", {}, After::Stall);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

    bool shown = false;
    StopWhen([&] { return server.Received(1).size() >= 2; }, Stop::Control, &shown);
    Button(1012)->click();

    EXPECT_TRUE(shown);
    EXPECT_EQ(store::ReadHeaders(m_mdb).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_files.CacheFile("<h1@example.jp>")));
    EXPECT_EQ(Status()->text(), FromSjis(nntp::OutcomeText(nntp::NntpAction::Synchronise,
                                                           nntp::Outcome::Stopped, 0)));
    ExpectUsable();
    EXPECT_TRUE(server.WaitDone(10s));
}

// An article's download from a server that stalls after the status line, or sends a line now and
// then without end: "中止" shows while it runs, the control or Escape stops it (the window stays
// open), a download over its time limit ends by itself; nothing is cached and the article stays
// unread and bold, with the status line telling why.
TEST_F(StopControlTest, AnArticleDownloadStopsOrEndsAtItsLimit) {
    struct Case {
        const char* name;
        bool bTrickle;                 // one line every 20 ms; otherwise a stall
        std::optional<Stop> how;       // none: the time limit ends it
        QString status;
    } cases[] = {
        {"stall, control", false, Stop::Control, QStringLiteral("記事の取得を中止しました")},
        {"stall, Escape", false, Stop::Escape, QStringLiteral("記事の取得を中止しました")},
        {"trickle, Escape", true, Stop::Escape, QStringLiteral("記事の取得を中止しました")},
        {"trickle, time limit", true, std::nullopt, CKestroDlg::ArticleNotFetchedText()},
    };
    const std::string id = "<h1@example.jp>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nntp_testing::SetArticleTimeBase(c.how ? std::chrono::milliseconds(1h) : 300ms);
        std::filesystem::current_path(m_work);
        Open("127.0.0.1", "fj.test");
        std::filesystem::remove_all(m_folder);
        AddHeaderRows(m_mdb, {HeaderRow("1", id, "slow")});
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n");
        const std::string status = "220 1 " + id + "\r\nSubject: slow\r\n\r\n";
        if (c.bTrickle)
            server.ExpectStream(
                "ARTICLE 1", status,
                [](std::size_t, std::string& chunk) {
                    chunk = "line\r\n";
                    return true;
                },
                {}, 20ms);
        else
            server.Expect("ARTICLE 1", status, {}, After::Stall);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        Start();
        Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

        bool shown = false;
        if (c.how) StopWhen([&] { return server.Received().size() >= 2; }, *c.how, &shown);
        SelectHeader(Header("1 "));
        EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }));

        EXPECT_TRUE(shown || !c.how);
        EXPECT_FALSE(std::filesystem::exists(m_files.CacheFile(id)));
        EXPECT_EQ(store::ReadHeaders(m_mdb).at(0).READ, "");
        EXPECT_TRUE(m_dlg->Headers().IsBold(Header("1 ")));
        EXPECT_EQ(Status()->text(), c.status);
        ExpectUsable();
        m_dlg.reset();
    }
    nntp_testing::SetArticleTimeBase(0ms);
}

// Escape while nothing runs keeps its described meaning: the window closes.
TEST_F(StopControlTest, EscapeWithNothingRunningClosesTheWindow) {
    Open("127.0.0.1", "fj.test");
    Start();
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_dlg->IsClosing());
    EXPECT_FALSE(m_dlg->isVisible());
}

}  // namespace
