// The main window against a hostile server: "更新" and opening an article end with the described
// message or a clear one, keep what was stored, and leave the window usable and closable.
#include <QLabel>
#include <QTimer>

#include "AppFixture.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "platform/Profile.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using kestro::FromSjis;
using kestro::IsItemBold;
using test_support::After;
using test_support::Repeat;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMB = 1 << 20;
const char kGreeting[] = "200 ready\r\n";

std::string Head(long n) {
    const std::string id = "<h" + std::to_string(n) + "@example.jp>";
    return "221 " + std::to_string(n) + " " + id +
           " head\r\nFrom: u@example.jp\r\nSubject: subject " + std::to_string(n) +
           "\r\nMessage-ID: " + id + "\r\n.\r\n";
}

HeaderRecord Row(long n) {
    HeaderRecord r;
    r.Num = std::to_string(n);
    r.MESID = "<h" + r.Num + "@example.jp>";
    r.SUB = "subject " + r.Num;
    return r;
}

class HostileWindowTest : public GroupWindowTest {
protected:
    // Every file of the group folder that is not the header database's or header.ini.
    std::vector<std::string> ArticleFiles() const {
        std::vector<std::string> names = FilesIn(m_folder);
        std::erase_if(names, [](const std::string& n) { return n.starts_with("header."); });
        return names;
    }
    QLabel* Status() const { return m_dlg->findChild<QLabel*>("ctl1032"); }
    // The window is usable again: its command buttons are back and the status line is clear.
    void ExpectUsable() const {
        EXPECT_FALSE(m_dlg->IsBusy());
        EXPECT_TRUE(Button(1006)->isEnabled());  // "更新"
        EXPECT_FALSE(m_dlg->IsClosing());
    }
};

// "更新" of a group whose first two headers are stored: every hostile reply ends the update with
// the two rows kept and shown, and the window usable.
TEST_F(HostileWindowTest, UpdateAgainstAHostileServerKeepsTheStoredRowsAndTheWindow) {
    const std::string busy =
        FromSjis(ConnectFailureMessage(NntpAction::HeaderUpdate, platform::WSAENOBUFS,
                                       ErrorTextFor(platform::WSAENOBUFS)))
            .toStdString();
    struct Case {
        const char* name;
        std::function<void(ScriptedServer&)> script;
        std::string message;  // the message box's text; empty: none comes up
    } cases[] = {
        {"greeting that never ends",
         [](ScriptedServer& s) { s.GreetStream("200 ", Repeat(std::string(4096, 'g'))); }, busy},
        {"header line of 100 MB",
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 4 1 4 fj.test\r\n");
             s.Expect("HEAD 2", Head(2));
             s.ExpectStream("HEAD 3",
                            "221 3 <h3@example.jp> head\r\nSubject: ", Repeat("s", 100 * kMB),
                            "\r\n.\r\n");
         },
         ""},
        {"reply that runs into the next",
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 4 1 4 fj.test\r\n");
             s.Expect("HEAD 2", Head(2));
             s.Expect("HEAD 3", Head(3) + Head(3));
             s.Expect("HEAD 4", Head(4));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::current_path(m_work);
        Open("127.0.0.1", "fj.test");
        std::filesystem::remove_all(m_folder);
        AddHeaderRows(m_mdb, {Row(1), Row(2)});
        platform::WritePrivateProfileString("HEADER", "LASTHEADER", "2", m_files.HeaderIni());

        ScriptedServer server;
        c.script(server);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        Start();
        Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
        QString message;
        if (!c.message.empty()) AnswerMessageBox(&message);
        Button(1006)->click();
        EXPECT_TRUE(server.WaitDone(30s));

        EXPECT_EQ(message.toStdString(), c.message);
        const std::vector<HeaderRecord> rows = store::ReadHeaders(m_mdb);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].MESID, "<h1@example.jp>");
        EXPECT_EQ(rows[1].MESID, "<h2@example.jp>");
        for (const HeaderRecord& r : rows)  // a row carries its own article
            EXPECT_EQ(r.MESID, "<h" + r.Num + "@example.jp>");
        EXPECT_NE(Header("1 "), nullptr);
        EXPECT_NE(Header("2 "), nullptr);
        ExpectUsable();
        EXPECT_EQ(Status()->text(), QString());
        m_dlg.reset();
    }
}

// An article that never ends stops at the response bound: the status line says it could not be
// fetched, nothing is cached, the article stays unread, and the next article opens as usual.
TEST_F(HostileWindowTest, AnArticleThatNeverEndsLeavesNothingAndTheNextOneOpens) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {Row(1), Row(2)});
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
        .ExpectStream("ARTICLE 1", "220 1 <h1@example.jp> article\r\nSubject: big\r\n\r\n",
                      Repeat(std::string(998, 'b') + "\r\n"), "\r\n.\r\n");
    server.Connection()
        .Greet(kGreeting)
        .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
        .Expect("ARTICLE 2", "220 2 <h2@example.jp> article\r\nSubject: ok\r\n\r\nsmall\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

    Select(Header("1 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }, 60000));
    EXPECT_EQ(Status()->text(), CKestroDlg::ArticleNotFetchedText());
    EXPECT_TRUE(IsItemBold(Header("1 ")));
    EXPECT_EQ(ArticleFiles(), std::vector<std::string>{});
    ExpectUsable();

    Select(Header("2 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }));
    EXPECT_TRUE(std::filesystem::exists(m_files.CacheFile("<h2@example.jp>")));
    EXPECT_FALSE(IsItemBold(Header("2 ")));
    EXPECT_TRUE(server.WaitDone(30s));
}

// A server that trickles an article without end, below the idle limit: closing the window ends
// the download at once and leaves no file.
TEST_F(HostileWindowTest, ClosingTheWindowDuringATrickleEndsTheDownload) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {Row(1)});
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .ExpectStream("ARTICLE 1", "220 1 <h1@example.jp> article\r\n\r\n", Repeat("slow\r\n"), {},
                      30ms);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

    // Closed once the download is under way (the article's first lines have come in).
    QTimer close;
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, [this] { m_dlg->done(0); });
    close.start(300);
    Select(Header("1 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }, 10000));
    EXPECT_TRUE(m_dlg->IsClosing());
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_TRUE(server.WaitDone(10s));
    EXPECT_FALSE(std::filesystem::exists(m_files.CacheFile("<h1@example.jp>")));
    EXPECT_EQ(ArticleFiles(), std::vector<std::string>{});
}

}  // namespace
