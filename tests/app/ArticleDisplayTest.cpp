// Opening articles from the header tree: download into the cache once, split into part files,
// the part shown in the HTML view, the read mark; against the scripted server and INN.
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <fstream>

#include "AppFixture.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Paths.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using kestro::IsItemBold;
using kestro::ItemText;
using kestro::kNormalImageRole;
using test_support::After;
using test_support::ScriptedServer;

namespace {

// Returns the READ field of the row whose Num matches. The result is empty both when the field is
// empty and when the table or row is not found.
std::string Read(const std::filesystem::path& mdb, const std::string& num) {
    CDbTable table;
    std::string read;
    if (table.Open(store::kHeaderTable, mdb) && table.FindFirst("Num", num))
        table.GetField("READ", "", read);
    return read;
}

// The list's texts in row order.
QStringList Entries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// A multipart/alternative article: a plain part in ISO-2022-JP, then an HTML part whose word is
// split by "=\r\n". It ends with the lone dot that terminates the NNTP reply.
const std::string kMultipart =
    "Subject: alt\r\nContent-Type: multipart/alternative;\r\n boundary=\"BB\"\r\n\r\n"
    "--BB\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\nplain \x1b$B$\"\x1b(B\r\n"
    "--BB\r\nContent-Type: text/html\r\n\r\n<p>ht=\r\nml</p>\r\n--BB--\r\n.\r\n";

}  // namespace

class ArticleDisplayTest : public GroupWindowTest {
protected:
    // The part list is control 1027. The view is the first CHtmlViewCtl child of the window.
    QListWidget* Parts() { return m_dlg->findChild<QListWidget*>("ctl1027"); }
    CHtmlViewCtl* View() { return m_dlg->findChild<CHtmlViewCtl*>(); }
};

TEST_F(ArticleDisplayTest, DownloadsOnceShowsTheLastPartAndMarksRead) {
    Open("127.0.0.1", "fj.test");
    // Article 1 gets a cache file below and article 2 does not, so the script expects only ARTICLE
    // 2.
    AddHeaderRows(m_mdb, {HeaderRow("1", "<plain@x>", "Plain"), HeaderRow("2", "<alt@x>", "Alt")});
    // The cache file is named after the message id without its angle brackets, plus ".ntx".
    std::ofstream(m_folder / "plain@x.ntx", std::ios::binary)
        << "Subject: Plain\r\n\r\ncached body\r\n";

    ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 2 1 2 fj.test\r\n")
        .Expect("ARTICLE 2", "220 2 <alt@x>\r\n" + kMultipart)
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    // Points the program's connections at the scripted server's port for the rest of the test.
    test_support::ScopedPortRedirect redirect(server.Port());

    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    // The trailing blank keeps "2 " from matching entries such as "20 …".
    const long long alt = Header("2 ");
    ASSERT_NE(alt, 0);
    // The entry starts bold because the article is unread.
    EXPECT_TRUE(m_dlg->Headers().IsBold(alt));
    SelectHeader(alt);

    const auto temp = platform::PartFolder();
    // Opening the article shows its last part, the HTML text, from the part folder.
    ASSERT_TRUE(Shows(View(), temp / "HtmlText2.htm"));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("html")));
    // Entry 0 is the header; the others read "number name" in part order.
    EXPECT_EQ(Entries(Parts()), (QStringList{"0: Header", "1 PlainText1", "2 HtmlText2"}));
    EXPECT_EQ(Parts()->currentRow(), 2);
    EXPECT_FALSE(m_dlg->Headers().IsBold(alt));
    EXPECT_EQ(m_dlg->Headers().NormalImage(alt), 2);
    EXPECT_EQ(Read(m_mdb, "2"), "YES");
    EXPECT_TRUE(std::filesystem::exists(m_folder / "alt@x.ntx"));
    // The window keeps "number subject" of the opened article.
    EXPECT_EQ(m_dlg->m_strThread[0], "2 Alt");

    // The plain part: the ISO-2022-JP line was made Shift-JIS on the way into the cache.
    Parts()->setCurrentRow(1);
    ASSERT_TRUE(Shows(View(), temp / "PlainText1.txt"));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("plain あ")));

    // A cached article: no connection, the body is shown, then the header entry.
    SelectHeader(Header("1 "));
    ASSERT_TRUE(Shows(View(), temp / "body.txt"));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("cached body")));
    EXPECT_EQ(Parts()->currentItem()->text(), QStringLiteral("1: Body"));
    EXPECT_EQ(Read(m_mdb, "1"), "YES");
    Parts()->setCurrentRow(0);
    ASSERT_TRUE(Shows(View(), temp / "header.txt"));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("Subject: Plain")));

    EXPECT_TRUE(server.WaitDone());
    // The cached article opened with no connection, so the server saw only the one connection for
    // article 2.
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(server.Failure(), "");
}

TEST_F(ArticleDisplayTest, FailedDownloadLeavesNoFileAndKeepsTheReadMark) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<a@x>", "A")});
    std::ofstream(m_folder / "a@x.ntx").close();  // empty: counts as not cached

    ScriptedServer server;
    // The server refuses at the greeting and closes, so the download fails before any command.
    server.Greet("400 not now\r\n", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    QString message;
    // Installed before the article is opened, because the message box runs its own event loop
    // inside the selection.
    AnswerMessageBox(&message);
    SelectHeader(Header("1 "));
    EXPECT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
    // m_bShowing returns to 0 once the display attempt has ended.
    EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }));
    // The empty cache file that existed before is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a@x.ntx"));
    // The read mark stays empty and the entry stays bold.
    EXPECT_EQ(Read(m_mdb, "1"), "");
    EXPECT_EQ(Parts()->count(), 0);
    EXPECT_TRUE(m_dlg->Headers().IsBold(Header("1 ")));
}

// What the window does with each outcome of a download: an article that broke off stays unread
// and the status line says it could not be fetched; an article the server no longer has (423)
// stays unread and bold too, and the status line says so; the longest valid message id opens like
// any other.
TEST_F(ArticleDisplayTest, DownloadOutcomesAndTheReadMark) {
    // 1 + 240 + 9 = 250 characters.
    const std::string longId = "<" + std::string(250 - 10, 'y') + "@long.jp>";
    const QString notFetched = CKestroDlg::ArticleNotFetchedText();
    const QString missing = QStringLiteral("サーバーにこの記事はありません");
    struct Case {
        const char* name;
        std::string id;
        std::string articleReply;
        After after;
        bool shown;        // the body is shown and the item loses its bold state
        std::string read;  // READ afterwards
        QString status;    // what the status line says (empty: neither text above)
    } cases[] = {
        {"broken off mid-article", "<a@x>", "220 1 <a@x>\r\nSubject: A\r\n\r\npart", After::Close,
         false, "", notFetched},
        {"no such article", "<a@x>", "423 no such article\r\n", After::Continue, false, "",
         missing},
        {"longest valid id", longId, "220 1 " + longId + "\r\nSubject: L\r\n\r\nlong body\r\n.\r\n",
         After::Continue, true, "YES", {}},
    };
    // Each case gets its own window, server and port redirect, all scoped to one pass of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Displaying an article makes the group folder current; each case starts the program in
        // its working folder again before the group folder is made anew.
        std::filesystem::current_path(m_work);
        Open("127.0.0.1", "fj.test");
        // Removes the previous case's cache. AddHeaderRows recreates the folder and the header
        // table.
        std::filesystem::remove_all(m_folder);
        AddHeaderRows(m_mdb, {HeaderRow("1", c.id, "A")});
        ScriptedServer server;
        server.Greet("200 ready\r\n")
            .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
            .Expect("ARTICLE 1", c.articleReply, {}, c.after);
        // With After::Close the connection is closed after the reply, so no QUIT follows. Only a
        // continuing case expects one.
        if (c.after == After::Continue) server.Expect("QUIT", "", {}, After::Close);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());

        Start();
        Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
        SelectHeader(Header("1 "));
        EXPECT_TRUE(WaitFor([&] { return m_dlg->m_bShowing == 0; }));
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        if (c.shown) {
            EXPECT_TRUE(Shows(View(), platform::PartFolder() / "body.txt"));
            EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("long body")));
        }
        // The cache file exists exactly when the body was shown.
        EXPECT_EQ(std::filesystem::exists(m_files.CacheFile(c.id)), c.shown);
        EXPECT_EQ(m_dlg->Headers().IsBold(Header("1 ")), !c.shown);
        EXPECT_EQ(Read(m_mdb, "1"), c.read);
        // Control 1032 is the status line.
        const QString status = m_dlg->findChild<QLabel*>("ctl1032")->text();
        if (c.status.isEmpty()) {
            // For a case without a status text, neither failure text may appear.
            EXPECT_TRUE(status != notFetched && status != missing) << status.toStdString();
        } else {
            EXPECT_EQ(status, c.status);
        }
        // The group's count agrees with the tree: an article still bold is still unread.
        EXPECT_EQ(store::CountUnread(m_mdb), c.shown ? 0 : 1);
        // Nothing but the header database, its settings and the cache file is left behind.
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            EXPECT_TRUE(e.path().extension() == ".ntx" ||
                        e.path().filename().string().rfind("header", 0) == 0)
                << e.path();
        // Destroys the window before the server and the redirect go out of scope, so the next case
        // starts fresh.
        m_dlg.reset();
    }
}

TEST_F(ArticleDisplayTest, HostileMessageIdStaysInsideTheGroupFolder) {
    Open("127.0.0.1", "fj.test");
    // The message id holds path components that would climb out of the group folder if used as
    // they stand.
    AddHeaderRows(m_mdb, {HeaderRow("1", "<../../../evil>", "E")});
    ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("ARTICLE 1", "220 1 <../../../evil>\r\nSubject: E\r\n\r\nx\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    SelectHeader(Header("1 "));
    ASSERT_TRUE(Shows(View(), platform::PartFolder() / "body.txt"));
    const auto cache = m_files.CacheFile("<../../../evil>");
    // The cache file lies directly in the group folder.
    EXPECT_EQ(cache.parent_path(), m_folder);
    EXPECT_TRUE(std::filesystem::exists(cache));
    // No file escaped into the temporary base or working folder.
    EXPECT_FALSE(std::filesystem::exists(m_base / "evil.ntx"));
    EXPECT_FALSE(std::filesystem::exists(m_work / "evil.ntx"));
}

TEST_F(ArticleDisplayTest, JapaneseAlternativeArticleFromInn) {
    // Needs the local news server running, and fails instead of skipping when it is down.
    ASSERT_TRUE(test_support::InnIsUp()) << "scripts/inn-start runs the local news server";
    Open("127.0.0.1", test_support::kGroupJapanese);
    Start();
    Choose({"NewsGroup", "127.0.0.1", "kestro", "test", "japanese"});
    // The button is disabled while it works. The wait below ends when it is enabled again and the
    // header tree has rows.
    Button(1006)->click();
    ASSERT_TRUE(
        WaitFor([&] { return Button(1006)->isEnabled() && TopCount() > 0; }));

    long long alt = 0;
    // Finds the handle by message id from the index lines, since labels alone do not name the
    // article.
    for (int i = 0; i < m_dlg->Headers().IndexCount(); ++i) {
        long row = 0;
        std::string id;
        long long handle = 0;
        if (store::ParseIndexLine(m_dlg->Headers().IndexLine(i), &row, &id, &handle) &&
            id == "<jp-alt-1@kestro.test>")
            alt = handle;
    }
    ASSERT_NE(alt, 0);
    EXPECT_TRUE(m_dlg->Headers().IndexOfHandle(alt).data().toString().contains(
        QStringLiteral("代替形式の記事")));
    SelectHeader(alt);

    const auto temp = platform::PartFolder();
    ASSERT_TRUE(WaitFor([&] { return Parts()->count() == 3; }));
    ASSERT_TRUE(
        Shows(View(), temp / (Parts()->item(2)->text().section(' ', 1).toStdString() + ".htm")));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("本文の HTML 版です。")));
    Parts()->setCurrentRow(1);
    ASSERT_TRUE(
        Shows(View(), temp / (Parts()->item(1)->text().section(' ', 1).toStdString() + ".txt")));
    EXPECT_TRUE(PlainText(View()).contains(QStringLiteral("本文のテキスト版です。")));
}

TEST_F(ArticleDisplayTest, TreeRebuiltDuringTheDownloadIsSafe) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<a@x>", "A")});
    ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
        .Expect("ARTICLE 1", "220 1 <a@x>\r\nSubject: A\r\n\r\nslow body\r\n.\r\n",
                test_support::Delivery::Pieces(4, std::chrono::milliseconds(40)))
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    bool rebuilt = false;
    bool duringDownload = false;
    // The window is the context object, so the timer is dropped if the window is destroyed first.
    QTimer::singleShot(200, m_dlg.get(), [&] {
        duringDownload = m_dlg->m_bShowing != 0;
        m_dlg->BuildHeaderTree();  // deletes the item being opened
        rebuilt = true;
    });
    SelectHeader(Header("1 "));
    // Ends only when the rebuild has run and the display attempt has finished.
    EXPECT_TRUE(WaitFor([&] { return rebuilt && m_dlg->m_bShowing == 0; }));
    EXPECT_TRUE(duringDownload);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(std::filesystem::exists(m_folder / "a@x.ntx"))
        << "the article is cached all the same";
    // The rebuilt tree still holds an entry for the article.
    EXPECT_NE(Header("1 "), 0);
}
