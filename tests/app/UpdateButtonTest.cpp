// The main window's "更新" button: headers from the real INN server into the header tree and the
// address book, and a window closed while the server keeps it waiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/TreeItems.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedServer.h"

namespace fs = std::filesystem;

namespace {

using test_support::After;
using test_support::ScriptedServer;

class UpdateButtonTest : public ::testing::Test {
protected:
    // Each test gets its own directory, named by process id and test name, so parallel runs and
    // tests do not share files; it becomes the current directory while the test runs.
    void SetUp() override {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() /
                ("update-button-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        CDbAccess db;
        // The database must exist before the window opens, because the update writes the address
        // book into its mail table.
        ASSERT_TRUE(db.CreateDatabase(m_dir / "kestro.mdb", "", 0));
    }
    void TearDown() override {
        // The window is destroyed first, so it is gone before its directory is changed away from
        // and removed.
        m_dlg.reset();
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }

    // The main window with one chosen group, selected in the group tree.
    CKestroDlg& Open(const std::string& group) {
        std::ofstream(m_dir / "kestro.ini", std::ios::binary)
            << "[NNTPREG10]\r\nSelected=1\r\n[Selection]\r\n0=127.0.0.1," << group << "\r\n";
        m_dlg = std::make_unique<CKestroDlg>();
        m_dlg->show();
        // Starts at the first top-level item's first child and follows first children down to a
        // leaf; for one chosen group that leaf is the group, which must be bold.
        QTreeWidgetItem* item = m_dlg->m_treeGroups->topLevelItem(0)->child(0);
        while (item && item->childCount() > 0) item = item->child(0);
        EXPECT_TRUE(item && kestro::IsItemBold(item));
        m_dlg->m_treeGroups->setCurrentItem(item);
        m_files = store::GroupFiles(m_dir, "127.0.0.1", group);
        return *m_dlg;
    }
    // Finds the update button by its control name "ctl1006"; the checks right after a click rely
    // on the click returning only once the update is over.
    void ClickUpdate() { m_dlg->findChild<QPushButton*>("ctl1006")->click(); }

    fs::path m_old, m_dir;
    store::GroupFiles m_files;
    std::unique_ptr<CKestroDlg> m_dlg;
};

TEST_F(UpdateButtonTest, FillsTheHeaderTreeWithThreadsAndTheAddressBook) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    CKestroDlg& dlg = Open(test_support::kGroupPlain);
    ASSERT_TRUE(dlg.m_btnUpdate->isEnabled());
    ClickUpdate();

    EXPECT_EQ(store::ReadHeaders(m_files.HeaderMdb()).size(), 3u);
    // "Re: Plain article 1" under "Plain article 1"; "Plain article 3" on its own.
    std::vector<std::string> top;
    std::string reply;
    const CHeaderPane& headers = dlg.Headers();
    // Walks every header handle in order until NextOf returns 0, keeping only roots, whose
    // ParentOf is 0.
    for (long long h = headers.NextOf(0); h; h = headers.NextOf(h)) {
        if (headers.ParentOf(h)) continue;
        const std::string text = headers.Label(h);
        // Keeps the label's text after its first space, which is the subject.
        top.push_back(text.substr(text.find(' ') + 1));
        // A thread with one reply has two handles, the root and then the reply, so thread[1] is
        // the reply.
        const std::vector<long long> thread = headers.Subtree(h);
        if (top.back() == "Plain article 1" && thread.size() == 2) {
            const std::string child = headers.Label(thread[1]);
            reply = child.substr(child.find(' ') + 1);
        }
    }
    EXPECT_EQ(top, (std::vector<std::string>{"Plain article 1", "Plain article 3"}));
    EXPECT_EQ(reply, "Re: Plain article 1");
    // IndexCount counts all three headers, not only the two roots.
    EXPECT_EQ(dlg.Headers().IndexCount(), 3);

    CDbTable mail;
    ASSERT_TRUE(mail.Open(personal::kMailTable, m_dir / "kestro.mdb"));
    std::string name, key;
    // The first row holds the poster; its key joins the address and the server with a comma.
    mail.GoTo(0);
    mail.GetField("Name", "", name);
    mail.GetField("Mail", "", key);
    EXPECT_EQ(name, "Alice");
    EXPECT_EQ(key, "alice@example.com,127.0.0.1");

    // Restored: buttons, progress bar; the status line says what the update did.
    EXPECT_TRUE(dlg.m_btnUpdate->isEnabled());
    // After the update the progress bar is reset to maximum 1 and value 0.
    EXPECT_EQ(dlg.m_prgProgress->maximum(), 1);
    EXPECT_EQ(dlg.m_prgProgress->value(), 0);
    EXPECT_EQ(dlg.m_stcStatus->text(), QStringLiteral("新しいヘッダー 3 件"));
}

TEST_F(UpdateButtonTest, ClosingTheWindowDuringAnUpdateKeepsWhatWasStored) {
    ScriptedServer server;
    // GROUP reports three articles, HEAD 1 is answered and HEAD 2 stalls, so the update is blocked
    // after one header.
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n")
        .Expect("HEAD 1", "221 1 <a1@x> head\r\nSubject: one\r\nMessage-ID: <a1@x>\r\n.\r\n")
        .Expect("HEAD 2", "", {}, After::Stall);
    server.Start();
    // Points the client at the scripted server; it is set back to 0 once the click returns.
    nntp_testing::RedirectNntpPort(server.Port());
    CKestroDlg& dlg = Open("fj.test");
    // Closed while the server keeps the second header back: the first one has arrived and
    // sits in the open transaction, which the close must commit rather than drop.
    QTimer poll;
    // Polls every 20 ms; a progress value of 2 means the first header is stored and the second one
    // is pending, the moment to close the window.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.m_prgProgress->value() == 2) dlg.done(0);
    });
    poll.start(20);
    ClickUpdate();
    poll.stop();
    nntp_testing::RedirectNntpPort(0);

    // The close must have been noticed by the window while the update ran.
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_EQ(store::ReadHeaders(m_files.HeaderMdb()).size(), 1u);
    // LASTHEADER records the last article stored, 1, so the next update starts after it.
    EXPECT_EQ(
        platform::GetPrivateProfileString("HEADER", "LASTHEADER", "", 128, m_files.HeaderIni()),
        "1");
    EXPECT_EQ(dlg.m_stcStatus->text(), QStringLiteral("新しいヘッダー 1 件"));
    EXPECT_TRUE(server.WaitDone());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests returns before any Qt setup, so it needs neither a display nor the web engine.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Overwrite flag 0: a platform already set in the environment wins; offscreen otherwise lets
    // the window run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Run as root, the web engine's sandbox is turned off; any value already set is kept.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Runs before the QApplication is constructed.
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestro"));
    return RUN_ALL_TESTS();
}
