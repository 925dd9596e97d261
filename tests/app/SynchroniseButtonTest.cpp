// The "同期" button through the real window: the header update, then every article not yet cached,
// without any article shown meanwhile, and the window restored in every outcome.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <fstream>

#include "AppFixture.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/CDbTable.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Profile.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace fs = std::filesystem;
using kestro::IsItemBold;
using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

// Builds a complete HEAD reply: the 221 status line, then Subject and Message-ID lines, then the
// lone dot that ends a multi-line response. For example, Head("1", "<a@x>") gives "221 1
// <a@x>\r\nSubject: article 1\r\nMessage-ID: <a@x>\r\n.\r\n".
std::string Head(const std::string& n, const std::string& id) {
    return "221 " + n + " " + id + "\r\nSubject: article " + n + "\r\nMessage-ID: " + id +
           "\r\n.\r\n";
}

// Builds a complete ARTICLE reply: the 220 status line, a Subject line, a blank line, the body
// "body n" and the closing dot. Unlike Head it has no Message-ID line, so the id reaches the
// reader only through the status line. Article("1", "<a@x>") is 46 bytes.
std::string Article(const std::string& n, const std::string& id) {
    return "220 " + n + " " + id + "\r\nSubject: article " + n + "\r\n\r\nbody " + n + "\r\n.\r\n";
}

}  // namespace

class SynchroniseButtonTest : public AppTest {
protected:
    void Open(const std::string& group, const std::vector<std::string>& path) {
        WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=127.0.0.1," + group + "\n");
        m_files = store::GroupFiles(m_work, "127.0.0.1", group);
        m_folder = m_files.Folder();
        Start();
        Select(Item(Tree(1000), path));
    }
    fs::path Cache(const std::string& id) const { return m_files.CacheFile(id); }
    // Keeps every name in the group folder except the header files, the .ntx files and
    // update.lock. An empty result means a run left nothing else behind, not even a partial
    // download.
    std::vector<std::string> Strays() const {
        std::vector<std::string> names;
        for (const auto& name : FilesIn(m_folder))
            if (!name.starts_with("header.") && !name.ends_with(".ntx") && name != "update.lock")
                names.push_back(name);
        return names;
    }
    // Lists the READ field of each stored header row in the order ReadHeaders returns them. The
    // tests expect "" for every article that was never opened.
    std::vector<std::string> ReadMarks() const {
        std::vector<std::string> marks;
        for (const HeaderRecord& r : store::ReadHeaders(m_files.HeaderMdb()))
            marks.push_back(r.READ);
        return marks;
    }
    // Every command button usable again, the tree's selection handler live, the status line
    // telling what the run did (no progress left) and the progress bar empty.
    void ExpectRestored() {
        // 1006 and 1012 are the buttons the tests click for "更新" and "同期"; after any run all four
        // buttons must be enabled again.
        for (int id : {1006, 1012, 1010, 1}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
        EXPECT_EQ(m_dlg->m_bTreeBusy, 0);
        const QString status = m_dlg->m_stcStatus->text();
        // The only status text allowed is the run's summary or nothing at all; a leftover progress
        // text fails here.
        EXPECT_TRUE(status.isEmpty() || status.startsWith(QStringLiteral("新しいヘッダー ")))
            << status.toStdString();
        // The progress bar is back at 0 out of 1, the state it is checked against after every
        // outcome.
        EXPECT_EQ(m_dlg->m_prgProgress->value(), 0);
        EXPECT_EQ(m_dlg->m_prgProgress->maximum(), 1);
        EXPECT_FALSE(m_dlg->IsBusy());
    }

    store::GroupFiles m_files;
    fs::path m_folder;
};

TEST_F(SynchroniseButtonTest, FetchesTheArticlesPostedToTheGroupFromInn) {
    using namespace test_support;
    ASSERT_TRUE(InnIsUp()) << "scripts/inn-start runs the local news server";
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupSync, first, last));
    // The process id and the current time make each run's Message-IDs distinct from those of
    // articles posted to the server by earlier runs.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    std::vector<std::string> ids;
    LineClient poster;
    ASSERT_TRUE(poster.Open());
    for (int k = 1; k <= 3; ++k) {
        ids.push_back("<button-" + tag + "-" + std::to_string(k) + "@kestro.test>");
        const std::string status =
            poster.Post({"From: Sync <sync@example.com>", std::string("Newsgroups: ") + kGroupSync,
                         "Subject: Synchronised " + std::to_string(k), "Message-ID: " + ids.back()},
                        {"Body of article " + std::to_string(k) + "."});
        ASSERT_TRUE(status.starts_with("240")) << status;
    }
    poster.Close();

    // Only what was posted after now is fetched ("最新情報のみ" resumes at LASTHEADER).
    const store::GroupFiles files(m_work, "127.0.0.1", kGroupSync);
    // The folder must exist before its header ini can be written. `last` is the group's high mark
    // read before posting, so resuming at last + 1 fetches just the three articles posted here.
    files.MakeFolder();
    platform::WritePrivateProfileString("HEADER", "LASTHEADER", std::to_string(last + 1),
                                        files.HeaderIni());
    Open(kGroupSync, {"NewsGroup", "127.0.0.1", "kestro", "test", "sync"});
    ASSERT_TRUE(Button(1012)->isEnabled());
    // The click returns only when the whole run has ended, so the checks that follow need no wait.
    // Timers still fire during the run, as the other tests rely on.
    Button(1012)->click();

    for (const std::string& id : ids) {
        std::ifstream in(Cache(id), std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("Message-ID: " + id), std::string::npos) << id;
    }
    // The tree shows them cached; none was opened on the way.
    ASSERT_GE(TopCount(), 3);
    const CHeaderPane& headers = m_dlg->Headers();
    // Walks every header handle with NextOf, starting from 0 and stopping when it returns 0. A
    // bold row would mean that article is not cached.
    for (long long h = headers.NextOf(0); h; h = headers.NextOf(h))
        EXPECT_FALSE(headers.IsBold(h)) << headers.Label(h);
    for (const std::string& mark : ReadMarks()) EXPECT_EQ(mark, "");
    EXPECT_EQ(m_dlg->findChild<QListWidget*>("ctl1027")->count(), 0);
    EXPECT_TRUE(Strays().empty());
    EXPECT_EQ(m_dlg->m_stcStatus->text(),
              QStringLiteral("新しいヘッダー 3 件  記事 3 件を取得しました"));
    ExpectRestored();
}

TEST_F(SynchroniseButtonTest, TheWindowIsRestoredInEveryOutcome) {
    enum class Then { Refused, Breaks, Closed };
    struct Case {
        const char* name;
        Then then;
    } cases[] = {
        {"the article phase's greeting is refused", Then::Refused},
        {"the connection breaks in the second article", Then::Breaks},
        {"the window is closed in the second article", Then::Closed},
    };
    for (const Case& c : cases) {
        // All cases run in one test body, so the fixture is torn down and set up again to give
        // each case a fresh folder and window.
        TearDown();
        SetUp();
        ScriptedServer server;
        // The first connection is the header phase: GROUP reports articles 1 to 2, both HEADs are
        // answered, and QUIT closes it.
        server.Greet("200 ready\r\n")
            .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
            .Expect("HEAD 1", Head("1", "<a@x>"))
            .Expect("HEAD 2", Head("2", "<b@x>"))
            .Expect("QUIT", "", {}, After::Close);
        // Connection() begins the script for the second connection, the article phase that each
        // case below fills in.
        server.Connection();
        switch (c.then) {
        case Then::Refused:
            server.Greet("400 not now\r\n", {}, After::Close);
            break;
        case Then::Breaks:
            server.Greet("200 ready\r\n")
                .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
                .Expect("ARTICLE 1", Article("1", "<a@x>"))
                .Expect("ARTICLE 2", "220 2 <b@x>\r\nSubject: article 2\r\n\r\npart", {},
                        After::Close);
            break;
        case Then::Closed:
            server.Greet("200 ready\r\n")
                .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
                .Expect("ARTICLE 1", Article("1", "<a@x>"))
                .Expect("ARTICLE 2",
                        "220 2 <b@x>\r\nSubject: article 2\r\n\r\n" + std::string(20000, 'x') +
                            "\r\n.\r\n",
                        Delivery::Pieces(64, 20ms));
            break;
        }
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        Open("fj.test", {"NewsGroup", "127.0.0.1", "fj", "test"});

        QString message;
        // Only the refused and broken cases are expected to show a message box; its text is
        // captured into message.
        if (c.then != Then::Closed) AnswerMessageBox(&message);
        QTimer poll;
        if (c.then == Then::Closed) {
            // Once article 1's cache file appears, the window is ended with done(0) while article
            // 2 is still trickling in.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (fs::exists(Cache("<a@x>"))) m_dlg->done(0);
            });
            poll.start(10);
        }
        Button(1012)->click();
        poll.stop();

        EXPECT_TRUE(server.WaitDone()) << c.name;
        EXPECT_FALSE(fs::exists(Cache("<b@x>"))) << c.name;
        EXPECT_TRUE(Strays().empty()) << c.name;
        // Every outcome keeps both header rows from the first phase, however the article phase
        // ended.
        EXPECT_EQ(store::ReadHeaders(m_files.HeaderMdb()).size(), 2u) << c.name;
        switch (c.then) {
        case Then::Refused:
            EXPECT_EQ(message, kestro::FromSjis(nntp::GreetingFailureMessage("400"))) << c.name;
            ExpectRestored();
            EXPECT_EQ(TopCount(), 2) << c.name;
            break;
        case Then::Breaks:
            EXPECT_TRUE(fs::exists(Cache("<a@x>"))) << c.name;
            // The run cut short says so, with the one article it stored.
            EXPECT_EQ(message,
                      kestro::FromSjis(nntp::OutcomeText(nntp::NntpAction::Synchronise,
                                                         nntp::Outcome::ConnectionLost, 1)))
                << c.name;
            ExpectRestored();
            // The tree is rebuilt: the article that came whole is no longer bold.
            EXPECT_EQ(TopCount(), 2) << c.name;
            // The first row (<a@x>, cached whole) is no longer bold, while the second (<b@x>,
            // never completed) still is.
            EXPECT_FALSE(m_dlg->Headers().IsBold(m_dlg->Headers().NextOf(0))) << c.name;
            EXPECT_TRUE(m_dlg->Headers().IsBold(
                m_dlg->Headers().HandleOf(HeaderView()->model()->index(1, 0)))) << c.name;
            break;
        case Then::Closed:
            EXPECT_TRUE(m_dlg->IsClosing()) << c.name;
            EXPECT_EQ(m_dlg->m_bTreeBusy, 0) << c.name;
            EXPECT_FALSE(m_dlg->IsBusy()) << c.name;
            break;
        }
    }
}

TEST_F(SynchroniseButtonTest, OtherCommandsWaitWhileItRuns) {
    ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("HEAD 1", Head("1", "<a@x>"))
        .Expect("QUIT", "", {}, After::Close);
    server.Connection()
        .Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("ARTICLE 1", Article("1", "<a@x>"), Delivery::Pieces(4, 20ms))
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Open("fj.test", {"NewsGroup", "127.0.0.1", "fj", "test"});
    m_dlg->m_edtSearch->setText(QStringLiteral("article"));

    // While the article comes in: the buttons are off, the tree's selection shows nothing, and
    // "検索" (by Enter in the search field too) and another "同期" are ignored.
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The checks run once, on the first tick after m_bTreeBusy turns nonzero, that is, during
        // the article phase.
        if (checked || m_dlg->m_bTreeBusy == 0) return;
        checked = true;
        EXPECT_FALSE(Button(1012)->isEnabled());
        EXPECT_FALSE(Button(1019)->isEnabled());
        EXPECT_FALSE(Button(1)->isEnabled());
        EXPECT_EQ(m_dlg->m_bTreeBusy, 1);
        // Calling OnSync directly, pressing Enter in the search field and calling OnSearch must
        // all be ignored while the run is busy.
        m_dlg->OnSync();
        m_dlg->m_edtSearch->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg->m_edtSearch, &enter);
        m_dlg->OnSearch();
        // -1 means no header row is current, so selection during the run showed nothing.
        EXPECT_EQ(m_dlg->Headers().CurrentIndexLine(), -1);
    });
    poll.start(10);
    Button(1012)->click();
    poll.stop();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    // Exactly two connections, for the header phase and the article phase; an accepted second "同期"
    // would have opened more.
    EXPECT_EQ(server.Accepted(), 2u);
    EXPECT_TRUE(fs::exists(Cache("<a@x>")));
    EXPECT_TRUE(m_dlg->isVisible());
    ExpectRestored();
}
