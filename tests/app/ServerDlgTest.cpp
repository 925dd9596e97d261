/*
 * Tests of the NNTP server registration dialog, driven through the main window. Each test
 * registers a callback with WhenServerDlg and then clicks button 1002. That click opens the dialog
 * and returns only after the dialog has closed, so the registration has to come first.
 * ScriptedServer plays scripted replies, and ScopedPortRedirect sends the client's connections to
 * that server's port. Results are read back from kestro.ini through Ini, from the kestro.mdb
 * tables through TableNames, and from the main group tree 1000.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include "AppFixture.h"

#include "kestro/app/CConnectionDlg.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/nntp/GroupList.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using kestro::IsItemBold;
using kestro::ItemText;
using test_support::After;
using test_support::ScriptedServer;

namespace {

// The registration dialog once its tree has loaded and no search runs.
void WhenServerDlg(std::function<void(CServerDlg*)> fn) {
    // The predicate holds fn back until IsReady is true. This stops fn from touching a tree that
    // is still loading. It must be called before the click that opens the dialog, or nothing will
    // answer the modal loop.
    WhenModal<CServerDlg>(std::move(fn), [](CServerDlg* dlg) { return dlg->IsReady(); });
}

// Group names under the server item, in tree order.
std::vector<std::string> Groups(CServerDlg* dlg, const std::string& server) {
    std::vector<std::string> names;
    QTreeWidgetItem* root = dlg->m_treeServers->topLevelItem(0);
    QTreeWidgetItem* item = kestro::FindChildItem(dlg->m_treeServers, server, root);
    // The item check in the loop condition gives an empty list when the server has no item. Tests
    // use that to assert that nothing was listed or that a host was refused.
    for (int i = 0; item && i < item->childCount(); ++i) names.push_back(ItemText(item->child(i)));
    return names;
}

// Returns nullptr when either the server item or the group item is missing. Callers ASSERT_NE on
// it before calling setCheckState, so a missing item ends the test instead of crashing it.
QTreeWidgetItem* GroupItem(CServerDlg* dlg, const std::string& server, const std::string& group) {
    QTreeWidgetItem* root = dlg->m_treeServers->topLevelItem(0);
    QTreeWidgetItem* s = kestro::FindChildItem(dlg->m_treeServers, server, root);
    return s ? kestro::FindChildItem(dlg->m_treeServers, group, s) : nullptr;
}

// The tests read the tree right after the click. They rely on the search having finished, or
// having been ended, by the time click() returns.
void Search(CServerDlg* dlg, const QString& host) {
    dlg->m_edtAddress->setText(host);
    dlg->m_btnSearch->click();
}

// Reads the name field of records 0 to n-1 in turn. Comparisons against this list therefore check
// the stored order as well as the names.
std::vector<std::string> TableNames(const std::filesystem::path& mdb, const std::string& table) {
    std::vector<std::string> names;
    const long n = CountRecords(table, mdb);
    for (long i = 0; i < n; ++i) {
        std::string name;
        ReadFieldAt(table, "name", i, "", name, mdb);
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST_F(AppTest, RegistrationRoundTripAgainstTheScriptedServer) {
    ScriptedServer server;
    // The LIST reply arrives in pieces, so the listing must be put back together across several
    // reads. One scripted connection covers the whole test, and Accepted() == 1 at the end
    // confirms that the second opening of the dialog did not connect.
    server.Connection()
        .Greet("200 scripted ready\r\n")
        .Expect("LIST",
                "215 list follows\r\nfj.news 10 1 y\r\nfj.comp.lang 5 1 y\r\n"
                "japan.test 0 1 m\r\n.\r\n",
                test_support::Delivery::Pieces(7))
        .Expect("QUIT", "205 bye\r\n")
        .Expect("EXIT", "");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    CKestroDlg& dlg = Start();
    WhenServerDlg([&](CServerDlg* s) {
        EXPECT_EQ(s->m_edtAddress->text(), QStringLiteral("localhost")) << "the default server";
        EXPECT_EQ(s->windowTitle(), QStringLiteral("ＮＮＴＰサーバー登録"));
        Search(s, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Groups(s, "127.0.0.1"),
                  (std::vector<std::string>{"fj.news", "fj.comp.lang", "japan.test"}));
        EXPECT_TRUE(s->m_btnRegister->isEnabled());
        ASSERT_EQ(Groups(s, "127.0.0.1").size(), 3u);
        GroupItem(s, "127.0.0.1", "fj.comp.lang")->setCheckState(0, Qt::Checked);
        GroupItem(s, "127.0.0.1", "japan.test")->setCheckState(0, Qt::Checked);
        s->m_treeServers->topLevelItem(0)->setCheckState(0, Qt::Checked);  // no effect
        s->m_btnRegister->click();
    });
    Button(1002)->click();
    // WaitDone reports that the script ran to its end. An empty Failure means every command the
    // client sent matched what was expected.
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");

    // One server is registered and two groups are chosen. Each Selection value is "server,group".
    // The server's own Count is 3 because every listed group is stored, not only the chosen ones.
    EXPECT_EQ(Ini("NNTPREG10", "Count"), "1");
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "2");
    EXPECT_EQ(Ini("ServerList", "0"), "127.0.0.1");
    EXPECT_EQ(Ini("Selection", "0"), "127.0.0.1,fj.comp.lang");
    EXPECT_EQ(Ini("Selection", "1"), "127.0.0.1,japan.test");
    EXPECT_EQ(Ini("127.0.0.1", "Count"), "3");
    EXPECT_EQ(TableNames(m_work / "kestro.mdb", "127.0.0.1"),
              (std::vector<std::string>{"fj.news", "fj.comp.lang", "japan.test"}));

    // The group tree shows the choices at once.
    QTreeWidget* groups = Tree(1000);
    EXPECT_TRUE(IsItemBold(Item(groups, {"NewsGroup", "127.0.0.1", "fj", "comp", "lang"})));
    EXPECT_TRUE(IsItemBold(Item(groups, {"NewsGroup", "127.0.0.1", "japan", "test"})));
    // A listed but unchosen group gets no item in the main tree.
    EXPECT_EQ(Item(groups, {"NewsGroup", "127.0.0.1", "fj", "news"}), nullptr);

    // Opened again: loaded from the files, no connection. Ticking a bold group drops it,
    // ticking a plain one adds it.
    WhenServerDlg([&](CServerDlg* s) {
        EXPECT_EQ(Groups(s, "127.0.0.1"),
                  (std::vector<std::string>{"fj.news", "fj.comp.lang", "japan.test"}));
        ASSERT_EQ(Groups(s, "127.0.0.1").size(), 3u);
        EXPECT_FALSE(IsItemBold(GroupItem(s, "127.0.0.1", "fj.news")));
        EXPECT_TRUE(IsItemBold(GroupItem(s, "127.0.0.1", "fj.comp.lang")));
        // Ticking fj.comp.lang, which is bold, removes it from the choices. Ticking fj.news, which
        // is plain, adds it. The total therefore stays at 2.
        GroupItem(s, "127.0.0.1", "fj.comp.lang")->setCheckState(0, Qt::Checked);
        GroupItem(s, "127.0.0.1", "fj.news")->setCheckState(0, Qt::Checked);
        s->m_btnRegister->click();
    });
    Button(1002)->click();
    // The choices come out in tree order, so fj.news at key 0 comes before japan.test at key 1.
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "2");
    EXPECT_EQ(Ini("Selection", "0"), "127.0.0.1,fj.news");
    EXPECT_EQ(Ini("Selection", "1"), "127.0.0.1,japan.test");
    EXPECT_EQ(server.Accepted(), 1u);
    (void)dlg;
}

// Hosts that differ only in letter case or the place of a dot would share one table in
// kestro.mdb and one section in kestro.ini: the second is refused before any connection, and the
// registered server keeps its groups and its chosen groups.
TEST_F(AppTest, AHostWhoseFilesWouldCollideIsRefused) {
    const struct {
        std::string registered, other;
    } cases[] = {{"News.Example.com", "news.example.com"}, {"a.bc", "ab.c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        // Both files are removed on each pass, so every case starts from nothing but its own
        // SaveRegistration.
        std::filesystem::remove(m_work / "kestro.ini");
        std::filesystem::remove(m_work / "kestro.mdb");
        ASSERT_TRUE(store::SaveRegistration(m_work / "kestro.ini", m_work / "kestro.mdb",
                                            {{c.registered, {"fj.news", "fj.test"}}},
                                            {{c.registered, "fj.test"}}));
        Start();
        QString message;
        WhenServerDlg([&](CServerDlg* s) {
            // This is set up before Search so that the message box the search shows is answered
            // and its text is captured.
            AnswerMessageBox(&message);
            Search(s, QString::fromStdString(c.other));
            // No server runs in this test. The collision text, rather than a socket error, shows
            // that the second host was turned away without connecting.
            EXPECT_TRUE(Groups(s, c.other).empty());
            s->m_btnRegister->click();
        });
        Button(1002)->click();
        EXPECT_EQ(message, CServerDlg::CollidingHostText(QString::fromStdString(c.other),
                                                         QString::fromStdString(c.registered)));
        EXPECT_EQ(Ini("ServerList", "0"), c.registered);
        EXPECT_EQ(Ini("NNTPREG10", "Count"), "1");
        EXPECT_EQ(Ini("Selection", "0"), c.registered + ",fj.test");
        EXPECT_EQ(TableNames(m_work / "kestro.mdb", c.registered),
                  (std::vector<std::string>{"fj.news", "fj.test"}));
        // Dropping the window lets the next pass's Start build a new one over the freshly written
        // files.
        m_dlg.reset();
    }
}

TEST_F(AppTest, GreetingOtherThan200IsReportedAndNothingIsListed) {
    ScriptedServer server;
    // The server greets with 201 and then stalls. The client has to give up on that greeting alone
    // instead of waiting for more.
    server.Connection().Greet("201 no posting\r\n", {}, After::Stall);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    QString message;
    WhenServerDlg([&](CServerDlg* s) {
        AnswerMessageBox(&message);
        Search(s, QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(Groups(s, "127.0.0.1").empty());
        s->m_btnCancel->click();
    });
    Button(1002)->click();
    EXPECT_EQ(message, QStringLiteral(" 接続エラーが発生しました '201' "));
    // Received(0) covers the first connection. Being empty means the client sent nothing after the
    // greeting.
    EXPECT_TRUE(server.Received(0).empty()) << "no LIST and no QUIT";
    EXPECT_TRUE(FilesIn(m_work).empty());
}

TEST_F(AppTest, RefusedConnectionIsReported) {
    unsigned short port;
    {
        // The port comes from a server that is destroyed at the closing brace. Connecting to that
        // port is then refused.
        ScriptedServer closed;  // a port that nobody listens on once it is gone
        port = closed.Port();
    }
    test_support::ScopedPortRedirect redirect(port);
    Start();
    QString message;
    WhenServerDlg([&](CServerDlg* s) {
        AnswerMessageBox(&message);
        Search(s, QStringLiteral("127.0.0.1"));
        s->m_btnCancel->click();
    });
    Button(1002)->click();
    EXPECT_EQ(message, QStringLiteral("ソケット接続エラーが発生しました"));
}

TEST_F(AppTest, RegistrationRoundTripAgainstInnAndCancelStoresNothing) {
    // The test needs a live INN server and is skipped when none answers.
    if (!test_support::InnIsUp())
        GTEST_SKIP() << "INN is not running on 127.0.0.1:119 (scripts/inn-start)";
    Start();
    // 中止 after a search stores nothing.
    WhenServerDlg([&](CServerDlg* s) {
        Search(s, QStringLiteral("localhost"));
        EXPECT_FALSE(Groups(s, "localhost").empty());
        s->m_btnCancel->click();
    });
    Button(1002)->click();
    EXPECT_TRUE(FilesIn(m_work).empty());

    std::vector<std::string> listed;
    WhenServerDlg([&](CServerDlg* s) {
        // The cancelled search must leave no items behind for the next opening.
        EXPECT_TRUE(Groups(s, "localhost").empty()) << "the cancelled search left nothing";
        Search(s, QStringLiteral("localhost"));
        listed = Groups(s, "localhost");
        ASSERT_NE(GroupItem(s, "localhost", test_support::kGroupPlain), nullptr);
        ASSERT_NE(GroupItem(s, "localhost", test_support::kGroupJapanese), nullptr);
        GroupItem(s, "localhost", test_support::kGroupPlain)->setCheckState(0, Qt::Checked);
        GroupItem(s, "localhost", test_support::kGroupJapanese)->setCheckState(0, Qt::Checked);
        s->m_btnRegister->click();
    });
    Button(1002)->click();
    EXPECT_EQ(Ini("NNTPREG10", "Count"), "1");
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "2");
    EXPECT_EQ(Ini("ServerList", "0"), "localhost");
    EXPECT_EQ(Ini("localhost", "Count"), std::to_string(listed.size()));
    EXPECT_EQ(TableNames(m_work / "kestro.mdb", "localhost"), listed);
    std::vector<std::string> chosen = {Ini("Selection", "0"), Ini("Selection", "1")};
    // Sorting makes the comparison independent of the order in which INN lists the two groups.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{"localhost,kestro.test.japanese",
                                                "localhost,kestro.test.plain"}));
    QTreeWidget* groups = Tree(1000);
    EXPECT_TRUE(IsItemBold(Item(groups, {"NewsGroup", "localhost", "kestro", "test", "plain"})));
    EXPECT_TRUE(IsItemBold(Item(groups, {"NewsGroup", "localhost", "kestro", "test", "japanese"})));
}

// Group names as a hostile server lists them: names with empty components are registered as the
// server gave them, shown whole in the group tree and sent whole with GROUP; names that cannot be
// kept are left out, and the search says how many and why.
TEST_F(AppTest, OddGroupNamesAreKeptWholeAndTheLeftOutCounted) {
    // A 300-character name and a 200000-character line together make up nTooLong 2. The name with
    // a control byte and the line with an empty name make up nUnusable 2, for a total of 4.
    const std::string tooLong(300, 'l');
    const std::string lineTooLong(200000, 'm');
    ScriptedServer server;
    // Undoing dot-stuffing turns ".." into ".", "..." into "..", and ".../../x" into "../../x".
    // These are the four odd names expected below.
    server.Connection()
        .Greet("200 scripted ready\r\n")
        // Lines that begin with a dot come dot-stuffed, as a server sends them.
        .Expect("LIST", "215 list follows\r\nfj.news 1 1 y\r\n.. 1 1 y\r\n... 2 1 y\r\n"
                        ".../../x 1 1 y\r\na..b 1 1 y\r\n" +
                            tooLong + " 1 1 y\r\n" + lineTooLong +
                            " 1 1 y\r\nbad\x01name 1 1 y\r\n 1 1 y\r\n.\r\n")
        .Expect("QUIT", "205 bye\r\n")
        .Expect("EXIT", "");
    // This second connection serves "更新". GROUP has to carry "../../x" exactly as the server
    // listed it. The 411 reply ends the update, and the server then closes the connection.
    server.Connection()
        .Greet("200 scripted ready\r\n")
        .Expect("GROUP ../../x", "411 no such group\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    Start();
    const std::vector<std::string> odd = {".", "..", "../../x", "a..b"};
    QString leftOut;
    WhenServerDlg([&](CServerDlg* s) {
        AnswerMessageBox(&leftOut);
        Search(s, QStringLiteral("127.0.0.1"));
        std::vector<std::string> listed = {"fj.news"};
        listed.insert(listed.end(), odd.begin(), odd.end());
        EXPECT_EQ(Groups(s, "127.0.0.1"), listed);
        for (const std::string& g : odd) {
            ASSERT_NE(GroupItem(s, "127.0.0.1", g), nullptr) << g;
            GroupItem(s, "127.0.0.1", g)->setCheckState(0, Qt::Checked);
        }
        s->m_btnRegister->click();
    });
    Button(1002)->click();
    nntp::LeftOutGroups expected;
    expected.nTooLong = 2;
    expected.nUnusable = 2;
    // " 4 " checks that the text states the total of left-out groups, 2 + 2.
    EXPECT_EQ(leftOut, CServerDlg::LeftOutGroupsText(expected));
    EXPECT_TRUE(leftOut.contains(QStringLiteral(" 4 ")));
    for (std::size_t i = 0; i < odd.size(); ++i)
        EXPECT_EQ(Ini("Selection", std::to_string(i)), "127.0.0.1," + odd[i]);

    // Each is one bold item under the server, its name whole.
    QTreeWidget* groups = Tree(1000);
    for (const std::string& g : odd) {
        QTreeWidgetItem* item = Item(groups, {"NewsGroup", "127.0.0.1", g});
        ASSERT_NE(item, nullptr) << g;
        EXPECT_TRUE(IsItemBold(item)) << g;
    }
    // Chosen, it is the group the server named: "更新" asks for it by that name, and tells why
    // the update ended.
    Select(Item(groups, {"NewsGroup", "127.0.0.1", "../../x"}));
    QString message;
    AnswerMessageBox(&message);
    Button(1006)->click();
    // The update runs while the window keeps pumping events. The test waits until the answered box
    // has filled message.
    EXPECT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(message, kestro::FromSjis(nntp::OutcomeText(nntp::NntpAction::HeaderUpdate,
                                                          nntp::Outcome::GroupRefused, 0,
                                                          "411 no such group")));
    // GroupFiles yields a folder for the literal name, and the update has created that folder.
    EXPECT_TRUE(std::filesystem::is_directory(
        store::GroupFiles(m_work, "127.0.0.1", "../../x").Folder()));
}

TEST_F(AppTest, EnterInTheAddressFieldRegistersInsteadOfSearching) {
    // Count 1, Selected 1, and table srv holding g1 and g2 describe a prior registration. No
    // server runs, so Enter must not start a connection.
    WriteIni("[NNTPREG10]\nCount=1\nSelected=1\n[ServerList]\n0=srv\n[Selection]\n0=srv,g1\n");
    CreateTableIn("srv", {"name"}, m_work / "kestro.mdb");
    for (const char* g : {"g1", "g2"}) AppendRecord("srv", "name", g, m_work / "kestro.mdb");
    Start();
    int result = -1;
    WhenServerDlg([&](CServerDlg* s) {
        ASSERT_NE(GroupItem(s, "srv", "g1"), nullptr);
        EXPECT_TRUE(IsItemBold(GroupItem(s, "srv", "g1")));
        s->m_edtAddress->setFocus();
        s->m_edtAddress->setText(QStringLiteral("127.0.0.1"));
        QTest::keyClick(s->m_edtAddress, Qt::Key_Return);
        // Enter accepts the dialog as "登録" would. It writes the registration back unchanged:
        // Selected stays 1 and the table keeps g1 and g2.
        result = s->result();
        EXPECT_FALSE(s->isVisible());
    });
    Button(1002)->click();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "1");
    EXPECT_EQ(Ini("Selection", "0"), "srv,g1");
    EXPECT_EQ(TableNames(m_work / "kestro.mdb", "srv"), (std::vector<std::string>{"g1", "g2"}));
}

TEST_F(AppTest, StaleSelectionKeysAboveTheCountAreNotRead) {
    // Selected=1 means only Selection key 0 is read. Key 1, srv,g2, stays unchosen even though it
    // is present. ServerList entry "gone" has no table.
    WriteIni(
        "[NNTPREG10]\nCount=2\nSelected=1\n[ServerList]\n0=srv\n1=gone\n"
        "[Selection]\n0=srv,g1\n1=srv,g2\n");
    CreateTableIn("srv", {"name"}, m_work / "kestro.mdb");
    for (const char* g : {"g1", "g2"}) AppendRecord("srv", "name", g, m_work / "kestro.mdb");
    Start();
    // g2 is not chosen, so it gets no item in the main tree.
    EXPECT_EQ(Item(Tree(1000), {"NewsGroup", "srv", "g2"}), nullptr);
    WhenServerDlg([&](CServerDlg* s) {
        ASSERT_NE(GroupItem(s, "srv", "g2"), nullptr);
        EXPECT_FALSE(IsItemBold(GroupItem(s, "srv", "g2")));
        EXPECT_TRUE(Groups(s, "gone").empty()) << "a server without a table has no item";
        EXPECT_EQ(s->m_treeServers->topLevelItem(0)->childCount(), 1);
        s->m_btnRegister->click();
    });
    Button(1002)->click();
    EXPECT_EQ(Ini("NNTPREG10", "Count"), "1");
    // Registering rewrites Count to 1 for the one server with a table. It leaves the old key 1 in
    // place.
    EXPECT_EQ(Ini("ServerList", "1"), "gone") << "stale keys stay";
}

TEST_F(AppTest, ClosingTheDialogWhileTheServerStallsEndsTheSearchAndStoresNothing) {
    ScriptedServer server;
    // After the first group line the server stalls without ever sending the ending dot line. The
    // search waits there until the dialog is closed.
    server.Connection()
        .Greet("200 ready\r\n")
        .Expect("LIST", "215 list follows\r\nfj.a 1 1 y\r\n", {}, After::Stall);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    int result = -1;
    QElapsedTimer clock;
    WhenServerDlg([&](CServerDlg* s) {
        // Escape arrives 300 ms into the stalled search. The 20000 ms bound below shows that
        // closing the dialog cut the wait short instead of waiting for a timeout.
        QTimer::singleShot(300, s, [s] { QTest::keyClick(s, Qt::Key_Escape); });
        clock.start();
        Search(s, QStringLiteral("127.0.0.1"));
        result = s->result();
    });
    Button(1002)->click();
    EXPECT_LT(clock.elapsed(), 20000) << "the stalled wait was given up";
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(FilesIn(m_work).empty());
}

// "接続設定" keeps the server's port, encryption and user name in its own section of kestro.ini,
// shows them again, and never writes a password; "キャンセル" changes nothing.
TEST_F(AppTest, ConnectionSettingsOfAServerGoToItsSectionOfKestroIni) {
    Start();
    WhenServerDlg([&](CServerDlg* s) {
        // Connection settings are keyed by the address in the field, so the address is set before
        // "接続設定" opens.
        s->m_edtAddress->setText(QStringLiteral("news.example"));
        // Each WhenModal is registered before the click that opens CConnectionDlg. The first
        // opening shows the defaults: empty port, no encryption, empty user, plain password off.
        WhenModal<CConnectionDlg>([](CConnectionDlg* c) {
            EXPECT_TRUE(c->m_edtPort->text().isEmpty());
            EXPECT_EQ(c->m_cmbEncryption->currentText(), QStringLiteral("なし"));
            EXPECT_TRUE(c->m_edtUser->text().isEmpty());
            EXPECT_FALSE(c->m_chkPlainPassword->isChecked());
            c->m_edtPort->setText(QStringLiteral("1563"));
            // Index 1 of the encryption box is the entry stored as "NNTPS".
            c->m_cmbEncryption->setCurrentIndex(1);
            c->m_edtUser->setText(QStringLiteral("taro"));
            c->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
        });
        s->m_btnConnection->click();
        WhenModal<CConnectionDlg>([](CConnectionDlg* c) {
            EXPECT_EQ(c->m_edtPort->text(), QStringLiteral("1563"));
            EXPECT_EQ(c->m_cmbEncryption->currentText(), QStringLiteral("NNTPS"));
            EXPECT_EQ(c->m_edtUser->text(), QStringLiteral("taro"));
            c->m_edtUser->setText(QStringLiteral("jiro"));
            // ctl2 discards the edit. The user read back below stays taro, not jiro.
            c->findChild<QPushButton*>(QStringLiteral("ctl2"))->click();
        });
        s->m_btnConnection->click();
        // The server dialog is cancelled, yet the section written by the first ctl1 stays in
        // kestro.ini.
        s->m_btnCancel->click();
    });
    Button(1002)->click();
    EXPECT_EQ(Ini("news.example", "PORT"), "1563");
    EXPECT_EQ(Ini("news.example", "ENCRYPTION"), "NNTPS");
    EXPECT_EQ(Ini("news.example", "USER"), "taro");
    EXPECT_EQ(Ini("news.example", "PLAINPASSWORD"), "0");
    EXPECT_EQ(Ini("news.example", "PASSWORD"), "<none>");
}

// "接続設定" shows compression automatic (the box's middle state) for a server without a
// COMPRESS key, and keeps it off once the box was cleared.
TEST_F(AppTest, CompressionIsAutomaticUntilClearedInTheConnectionSettings) {
    Start();
    WhenServerDlg([&](CServerDlg* s) {
        s->m_edtAddress->setText(QStringLiteral("news.example"));
        WhenModal<CConnectionDlg>([](CConnectionDlg* c) {
            EXPECT_EQ(c->m_chkCompress->objectName(), QStringLiteral("ctl1105"));
            // A server with no COMPRESS key shows the middle state. This is what marks compression
            // as automatic.
            EXPECT_EQ(c->m_chkCompress->checkState(), Qt::PartiallyChecked);
            // Clearing the box moves it from the middle state to unchecked, which is stored as
            // COMPRESS 0.
            c->m_chkCompress->setChecked(false);
            c->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
        });
        s->m_btnConnection->click();
        WhenModal<CConnectionDlg>([](CConnectionDlg* c) {
            EXPECT_FALSE(c->m_chkCompress->isChecked());
            c->findChild<QPushButton*>(QStringLiteral("ctl2"))->click();
        });
        s->m_btnConnection->click();
        s->m_btnCancel->click();
    });
    Button(1002)->click();
    EXPECT_EQ(Ini("news.example", "COMPRESS"), "0");
}

// "登録" writes kestro.ini server by server: its list entry, its chosen groups, its count; the
// totals last. A section is added where it is first written, so the file keeps the order.
TEST_F(AppTest, RegistrationWritesEachServerWithItsChoicesBeforeItsCount) {
    // Two servers are registered, srv1 with one group and srv2 with two, and no group is chosen.
    WriteIni("[NNTPREG10]\nCount=2\n[ServerList]\n0=srv1\n1=srv2\n");
    const std::filesystem::path mdb = m_work / "kestro.mdb";
    CreateTableIn("srv1", {"name"}, mdb);
    AppendRecord("srv1", "name", "g1", mdb);
    CreateTableIn("srv2", {"name"}, mdb);
    for (const char* g : {"h1", "h2"}) AppendRecord("srv2", "name", g, mdb);
    Start();
    WhenServerDlg([&](CServerDlg* s) {
        // Server items sit at the root without branch lines.
        EXPECT_FALSE(s->m_treeServers->rootIsDecorated()) << "no lines at root";
        // Only srv2 gets a choice. srv1's section is written before any choice exists, so
        // [SELECTION] first appears between [srv1] and [srv2].
        GroupItem(s, "srv2", "h2")->setCheckState(0, Qt::Checked);
        s->m_btnRegister->click();
    });
    Button(1002)->click();

    std::ifstream in(m_work / "kestro.ini", std::ios::binary);
    std::vector<std::string> sections;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '[')
            sections.push_back(line.substr(0, line.find(']') + 1));
    // The sections are recorded as they appear in the file. [SELECTION] keeps the case in which it
    // was first written, and Ini reads it as "Selection".
    EXPECT_EQ(sections, (std::vector<std::string>{"[NNTPREG10]", "[ServerList]", "[srv1]",
                                                  "[SELECTION]", "[srv2]"}));
    EXPECT_EQ(Ini("Selection", "0"), "srv2,h2");
    EXPECT_EQ(Ini("srv1", "Count"), "1");
    EXPECT_EQ(Ini("srv2", "Count"), "2");
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "1");
}

// "ＵＲＬ" stands whole before the address field, with room between them.
TEST(ServerDlgLayoutTest, TheUrlLabelEndsBeforeTheAddressField) {
    // The dialog is built on its own, without the main window, and shown so the layout gives its
    // widgets real geometry.
    CServerDlg dlg;
    dlg.show();
    auto* label = dlg.findChild<QLabel*>(QStringLiteral("urlLabel"));
    auto* field = dlg.findChild<QLineEdit*>(QStringLiteral("ctl1001"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("ＵＲＬ"));
    const QRect text = label->geometry();
    EXPECT_GE(text.left(), 0);
    // The label must be at least as wide as its text's advance, or "ＵＲＬ" would be clipped.
    EXPECT_GE(text.width(), label->fontMetrics().horizontalAdvance(label->text()));
    // QRect::right() is left + width - 1, so right() + 1 is the first column past the label. It
    // must fall before the field starts.
    EXPECT_LT(text.right() + 1, field->geometry().left());
    // Equal vertical centres put the label on the same line as the field.
    EXPECT_EQ(text.center().y(), field->geometry().center().y());
}
