// "すべて更新" through the real window: every chosen group of the INN test set by F5, the groups'
// counts and the status line; reading an article of a group while another one is being updated,
// the stop; the failed groups told in one message; "更新" of a group another update holds.
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "AppFixture.h"
#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace fs = std::filesystem;
using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;

namespace {

// Zero-pads the number to two digits, so 1 gives "kestro.test.all.01" and 50 gives
// "kestro.test.all.50"; the 32-byte buffer holds the whole name.
std::string AllGroup(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "kestro.test.all.%02d", n);
    return name;
}

// kestro.ini choosing the groups, given as "host,group".
std::string SelectionIni(const std::vector<std::string>& groups) {
    // The count under [NNTPREG10] must match the numbered keys under [Selection], which start at
    // 0; two groups give "Selected=2" with keys "0=" and "1=".
    std::string ini =
        "[NNTPREG10]\nSelected=" + std::to_string(groups.size()) + "\n[Selection]\n";
    for (std::size_t i = 0; i < groups.size(); ++i)
        ini += std::to_string(i) + "=" + groups[i] + "\n";
    return ini;
}

}  // namespace

class UpdateAllWindowTest : public AppTest {
protected:
    QAction* UpdateAllAction() const {
        return m_dlg->findChild<QAction*>(QStringLiteral("actUpdateAll"));
    }
    QString Status() const { return m_dlg->m_stcStatus->text(); }
    // The group tree item's label (it carries the unread count).
    std::string GroupLabel(const std::string& host, const std::string& group) const {
        std::vector<std::string> path{"NewsGroup", host};
        std::size_t start = 0;
        for (std::size_t dot; (dot = group.find('.', start)) != std::string::npos; start = dot + 1)
            path.push_back(group.substr(start, dot - start));
        path.push_back(group.substr(start));
        QTreeWidgetItem* item = Item(Tree(1000), path);
        // "(none)" for a path not in the tree makes a failed find("(3)") print a readable label
        // instead of dereferencing null.
        return item ? item->text(0).toStdString() : std::string("(none)");
    }
    // A visible stop button is what marks an update in progress; a missing button counts as not
    // running.
    bool Running() const {
        QPushButton* stop = m_dlg->findChild<QPushButton*>(QStringLiteral("ctlStop"));
        return stop && stop->isVisible();
    }
};

TEST_F(UpdateAllWindowTest, F5UpdatesEveryChosenGroupAndShowsTheirCounts) {
    // Fails rather than skips, so a run without the INN server cannot pass silently.
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server: run scripts/inn-start";
    std::vector<std::string> groups;
    for (int n = 1; n <= 50; ++n) groups.push_back("127.0.0.1," + AllGroup(n));
    WriteIni(SelectionIni(groups));
    CKestroDlg& dlg = Start();
    ASSERT_NE(UpdateAllAction(), nullptr);
    QTest::keyClick(&dlg, Qt::Key_F5);
    // Waiting for the start first keeps the next wait from being met before the update has begun.
    ASSERT_TRUE(WaitFor([&] { return Running(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !Running(); }, 120000));
    for (int n = 1; n <= 50; ++n) {
        // Each group of the INN test set holds three articles, so 50 groups give the 150 headers
        // the status line must report.
        EXPECT_EQ(store::ReadHeaders(store::GroupFiles(m_work, "127.0.0.1", AllGroup(n)).HeaderMdb())
                      .size(),
                  3u);
        EXPECT_NE(GroupLabel("127.0.0.1", AllGroup(n)).find("(3)"), std::string::npos)
            << GroupLabel("127.0.0.1", AllGroup(n));
    }
    EXPECT_TRUE(Status().contains(QStringLiteral("50/50 グループ"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("ヘッダー 150 件"))) << Status().toStdString();
}

TEST_F(UpdateAllWindowTest, FailedGroupsAreToldInOneMessageAtTheEnd) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server: run scripts/inn-start";
    WriteIni(SelectionIni({"127.0.0.1," + AllGroup(1), "127.0.0.1,kestro.test.nosuch.group",
                           "127.0.0.2," + AllGroup(2)}));
    Start();
    MessageBoxWatch boxes;
    UpdateAllAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty(); }, 60000));
    // Both failures must arrive in a single box, not one box each.
    ASSERT_EQ(boxes.texts.size(), 1);
    const QString text = boxes.texts.front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("2 グループは更新できませんでした"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("kestro.test.nosuch.group")));
    // A failure is named as "host group", so the group on the other host is told apart by its
    // host.
    EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.2 kestro.test.all.02")));
    EXPECT_NE(GroupLabel("127.0.0.1", AllGroup(1)).find("(3)"), std::string::npos);
    EXPECT_FALSE(Running());
}

// A server that sends the second group's header only when it is stopped: meanwhile the first
// group is read from the cache, in its tree that gained its row when its update ended.
TEST_F(UpdateAllWindowTest, ArticleIsReadWhileAnotherGroupUpdatesAndTheStopEndsIt) {
    // fj.a gets its one header, but fj.b's HEAD gets no answer and stalls, so the update stays
    // running until the stop button ends it.
    const std::string greeting = "200 scripted ready\r\n";
    ScriptedServer server;
    server.Greet(greeting)
        .Expect("GROUP fj.a", "211 1 1 1 fj.a\r\n")
        .Expect("HEAD 1", test_support::HeadReply(1))
        .Expect("GROUP fj.b", "211 1 1 1 fj.b\r\n")
        .Expect("HEAD 1", "", Delivery::Whole(), After::Stall);
    server.Start();
    const test_support::ScopedPortRedirect redirect(server.Port());
    // With a single connection the groups are fetched one after another, so fj.a is finished
    // before fj.b stalls.
    WriteIni(SelectionIni({"127.0.0.1,fj.a", "127.0.0.1,fj.b"}) + "[127.0.0.1]\nCONNECTIONS=1\n");
    const store::GroupFiles a(m_work, "127.0.0.1", "fj.a");
    a.MakeFolder();
    {
        // The body is cached under its Message-ID before the window starts, so the article can
        // open without the server, which is busy stalling on fj.b.
        std::ofstream cached(a.CacheFile("<h1@example.jp>"), std::ios::binary);
        cached << "Subject: subject 1\r\nMessage-ID: <h1@example.jp>\r\n\r\nThe cached body.\r\n";
    }
    Start();
    // fj.a is selected before the update, so its header tree fills as soon as its own update ends;
    // TopCount() > 0 waits for that.
    Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "fj", "a"}));
    UpdateAllAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return TopCount() > 0; }, 20000));
    ASSERT_TRUE(Running());
    EXPECT_NE(GroupLabel("127.0.0.1", "fj.a").find("(1)"), std::string::npos);

    // The article opens from the cache while fj.b waits for its header.
    const long long item = m_dlg->Headers().NextOf(0);
    ASSERT_NE(item, 0);
    ASSERT_TRUE(m_dlg->Headers().SelectHandle(item));
    // The parts list filling while Running() still holds shows the article opened during the
    // update.
    ASSERT_TRUE(WaitFor([&] { return m_dlg->m_lstParts->count() > 0; }, 20000));
    EXPECT_TRUE(Running());

    QPushButton* stop = m_dlg->findChild<QPushButton*>(QStringLiteral("ctlStop"));
    stop->click();
    ASSERT_TRUE(WaitFor([&] { return !Running(); }, 20000));
    EXPECT_TRUE(Status().contains(QStringLiteral("中止"))) << Status().toStdString();
    EXPECT_EQ(store::ReadHeaders(a.HeaderMdb()).size(), 1u);
    // The stop must leave the header the reader had selected.
    EXPECT_EQ(m_dlg->Headers().CurrentHandle(), item);
    // WaitDone confirms the server got through its whole script, including the stalled HEAD.
    EXPECT_TRUE(server.WaitDone());
}

TEST_F(UpdateAllWindowTest, UpdateButtonLeavesAGroupThatAnotherUpdateHolds) {
    WriteIni(SelectionIni({"127.0.0.1,fj.a"}));
    const store::GroupFiles a(m_work, "127.0.0.1", "fj.a");
    // Holds the group's update lock for the whole test, so the button's update finds the group
    // busy.
    const store::GroupUpdateLock other(a);
    Start();
    Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "fj", "a"}));
    // The server has no script; Accepted() staying 0 proves the busy group made no connection.
    ScriptedServer server;  // no connection expected
    server.Start();
    const test_support::ScopedPortRedirect redirect(server.Port());
    Button(1006)->click();
    // The button is enabled again once the update attempt is over.
    ASSERT_TRUE(WaitFor([&] { return Button(1006)->isEnabled(); }, 10000));
    EXPECT_EQ(Status(), kestro::FromSjis(nntp::GroupBusyText()));
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(UpdateAllWindowTest, GroupCutShortIsFetchedWholeOnANewConnectionWithoutAMessage) {
    const std::string greeting = "200 scripted ready\r\n";
    const std::string head2 = test_support::HeadReply(2);
    ScriptedServer server;
    server.Greet(greeting)
        .Expect("GROUP fj.a", "211 2 1 2 fj.a\r\n")
        .Expect("HEAD 1", test_support::HeadReply(1))
        .Expect("HEAD 2", head2.substr(0, 20), Delivery::Whole(), After::Close);
    // A second connection's script repeats the whole group, so the retry fetches both headers
    // again from the start.
    server.Connection()
        .Greet(greeting)
        .Expect("GROUP fj.a", "211 2 1 2 fj.a\r\n")
        .Expect("HEAD 1", test_support::HeadReply(1))
        .Expect("HEAD 2", head2);
    server.Start();
    const test_support::ScopedPortRedirect redirect(server.Port());
    WriteIni(SelectionIni({"127.0.0.1,fj.a"}) + "[127.0.0.1]\nCONNECTIONS=1\n");
    Start();
    MessageBoxWatch boxes;
    UpdateAllAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Running(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !Running(); }, 30000));
    EXPECT_TRUE(server.WaitDone());
    // An empty failure string means both connections followed their scripts.
    EXPECT_EQ(server.Failure(), "");
    // The retry succeeded, so no box may appear; any texts are joined with "|" to show them if one
    // does.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(store::ReadHeaders(store::GroupFiles(m_work, "127.0.0.1", "fj.a").HeaderMdb()).size(),
              2u);
    EXPECT_NE(GroupLabel("127.0.0.1", "fj.a").find("(2)"), std::string::npos);
}
