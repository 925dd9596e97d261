// The main window against a hostile server: "更新" and opening an article end with the described
// message or a clear one, keep what was stored, and leave the window usable and closable.
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "AppFixture.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Profile.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using kestro::FromSjis;
using kestro::IsItemBold;
using test_support::After;
using test_support::Delivery;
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

// Every message box that comes up while it lives: its text kept, answered with OK.
class MessageWatch {
public:
    MessageWatch() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// While it lives, a connection that stays silent this long fails (the usual limit is 60 s).
class ScopedIdleLimit {
public:
    explicit ScopedIdleLimit(std::chrono::milliseconds limit) {
        nntp_testing::ShortenIdleTimeout(limit);
    }
    ~ScopedIdleLimit() { nntp_testing::ShortenIdleTimeout(0ms); }
    ScopedIdleLimit(const ScopedIdleLimit&) = delete;
    ScopedIdleLimit& operator=(const ScopedIdleLimit&) = delete;
};

QString UpdateEndText(nntp::Outcome outcome, long stored, const std::string& reason = {}) {
    return FromSjis(nntp::OutcomeText(nntp::NntpAction::HeaderUpdate, outcome, stored, reason));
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
// the two rows kept and shown, the window usable, and a message that tells how it ended.
TEST_F(HostileWindowTest, UpdateAgainstAHostileServerKeepsTheStoredRowsAndTheWindow) {
    const std::string busy =
        FromSjis(nntp::ConnectFailureMessage(nntp::NntpAction::HeaderUpdate, platform::WSAENOBUFS,
                                             nntp::ErrorTextFor(platform::WSAENOBUFS)))
            .toStdString();
    struct Case {
        const char* name;
        std::function<void(ScriptedServer&)> script;
        std::string message;  // the message box's text; empty: none comes up
        QString status;       // what the status line says the update did
    } cases[] = {
        {"greeting that never ends",
         [](ScriptedServer& s) { s.GreetStream("200 ", Repeat(std::string(4096, 'g'))); }, busy,
         QString()},
        {"header line of 100 MB",
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 4 1 4 fj.test\r\n");
             s.Expect("HEAD 2", Head(2));
             s.ExpectStream("HEAD 3",
                            "221 3 <h3@example.jp> head\r\nSubject: ", Repeat("s", 100 * kMB),
                            "\r\n.\r\n");
         },
         UpdateEndText(nntp::Outcome::ConnectionLost, 1,
                       nntp::LostConnectionText(platform::WSAENOBUFS))
             .toStdString(),
         QStringLiteral("新しいヘッダー 0 件")},
        {"reply that runs into the next",
         [](ScriptedServer& s) {
             s.Greet(kGreeting).Expect("GROUP fj.test", "211 4 1 4 fj.test\r\n");
             s.Expect("HEAD 2", Head(2));
             s.Expect("HEAD 3", Head(3) + Head(3));
             s.Expect("HEAD 4", Head(4));
         },
         UpdateEndText(nntp::Outcome::ConnectionLost, 2,
                       nntp::ErrorTextFor(nntp::kRepliesOutOfStep))
             .toStdString(),
         QStringLiteral("新しいヘッダー 1 件")},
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
        EXPECT_NE(Header("1 "), 0);
        EXPECT_NE(Header("2 "), 0);
        ExpectUsable();
        EXPECT_EQ(Status()->text(), c.status);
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

    SelectHeader(Header("1 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }, 60000));
    EXPECT_EQ(Status()->text(), CKestroDlg::ArticleNotFetchedText());
    EXPECT_TRUE(m_dlg->Headers().IsBold(Header("1 ")));
    EXPECT_EQ(ArticleFiles(), std::vector<std::string>{});
    ExpectUsable();

    SelectHeader(Header("2 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }));
    EXPECT_TRUE(std::filesystem::exists(m_files.CacheFile("<h2@example.jp>")));
    EXPECT_FALSE(m_dlg->Headers().IsBold(Header("2 ")));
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
    SelectHeader(Header("1 "));
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }, 10000));
    EXPECT_TRUE(m_dlg->IsClosing());
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_TRUE(server.WaitDone(10s));
    EXPECT_FALSE(std::filesystem::exists(m_files.CacheFile("<h1@example.jp>")));
    EXPECT_EQ(ArticleFiles(), std::vector<std::string>{});
}

}  // namespace

namespace {

// "更新" resumed after a modal dialog opened from its pump: "環境" pressed while a header is on its
// way stays open for five idle limits; the reply that arrived meanwhile is read and the update
// goes on to its end.
TEST_F(HostileWindowTest, AnUpdateGoesOnAfterADialogOpenedFromItsPump) {
    const ScopedIdleLimit idle(300ms);
    Open("127.0.0.1", "fj.test");
    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n");
    server.Expect("HEAD 1", Head(1))
        .Expect("HEAD 2", Head(2), Delivery::CutAt({1}, 500ms))
        .Expect("HEAD 3", Head(3));
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});

    bool nested = false;
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (server.Received().size() < 3) return;  // HEAD 2 is on its way
        press.stop();
        WhenModal<CEnvDlg>([&](CEnvDlg* env) {
            nested = true;
            QTimer::singleShot(1500, env, [env] { env->reject(); });
        });
        Button(1018)->click();  // "環境", from inside the update's pump
    });
    press.start();
    const MessageWatch messages;
    Button(1006)->click();

    EXPECT_TRUE(nested);
    EXPECT_EQ(messages.texts, QStringList{});
    EXPECT_EQ(store::ReadHeaders(m_mdb).size(), 3u);
    EXPECT_NE(Header("3 "), 0);
    ExpectUsable();
    EXPECT_TRUE(server.WaitDone(30s));
}

// A connection broken or silent at GROUP while an article is fetched is a broken download: the
// status line says so and the article stays unread. A refused GROUP keeps its described way:
// no message, and no broken download told.
TEST_F(HostileWindowTest, ABrokenGroupReplyIsABrokenDownload) {
    const ScopedIdleLimit idle(300ms);
    const struct {
        const char* name;
        std::string reply;
        After after;
        bool broken;
    } cases[] = {
        {"closed", "", After::Close, true},
        {"cut short", "211 1 1", After::Close, true},
        {"silent", "", After::Stall, true},
        {"refused", "411 no such group\r\n", After::Continue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::current_path(m_work);
        Open("127.0.0.1", "fj.test");
        std::filesystem::remove_all(m_folder);
        AddHeaderRows(m_mdb, {Row(1)});
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", c.reply, {}, c.after);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        Start();
        Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
        const MessageWatch messages;

        SelectHeader(Header("1 "));
        EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }, 10000));
        EXPECT_EQ(messages.texts, QStringList{});
        if (c.broken) {
            EXPECT_EQ(Status()->text(), CKestroDlg::ArticleNotFetchedText());
            EXPECT_TRUE(m_dlg->Headers().IsBold(Header("1 ")));
        } else {
            EXPECT_NE(Status()->text(), CKestroDlg::ArticleNotFetchedText());
        }
        EXPECT_EQ(ArticleFiles(), std::vector<std::string>{});
        ExpectUsable();
        m_dlg.reset();
        EXPECT_TRUE(server.WaitDone(10s));
    }
}

}  // namespace
