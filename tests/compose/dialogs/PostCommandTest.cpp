// "投稿" and "返信" of the main window: the identity check, the dialog set up for a new article
// or for a reply to the article shown (subject, references from the header database, the
// selected part quoted), and the header tree rebuilt when the dialog has closed.
#include <QCoreApplication>
#include <QListWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <fstream>

#include "kestro/app/HeaderPane.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Paths.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace {

// Row builds one header database record; REF holds a space-separated chain of Message-IDs, and the
// reply tests expect the article's own MESID appended after that chain.
HeaderRecord Row(const std::string& num, const std::string& id, const std::string& sub,
                 const std::string& ref = {}) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = sub;
    r.REF = ref;
    return r;
}

// What the compose dialog showed when it came up.
struct Shown {
    // opened stays false when no compose dialog came up, so tests assert it before trusting the
    // other fields.
    bool opened = false;
    QString server, group, origSubject, references, subject, body;
    bool html = false;
    // Copied from the dialog member m_pszReferences while the dialog is still open, so it can be
    // compared with the references edit text.
    std::string referencesBuffer;
};

class PostCommandTest : public ComposeTest {
protected:
    // Holds both NAME and EMAIL; the first test shows that an identity lacking either one stops
    // both commands at the environment dialog.
    static constexpr const char* kIdentity = "[ENVIRONMENT]\nNAME=Taro\nEMAIL=taro@example.jp\n";

    // A group with three articles cached in its folder, chosen in the group tree.
    void OpenGroup(const std::string& identity = kIdentity) {
        WriteIni(identity + "[NNTPREG10]\nSelected=1\n[Selection]\n0=127.0.0.1,fj.test\n");
        const store::GroupFiles files(m_work, "127.0.0.1", "fj.test");
        files.MakeFolder();
        m_folder = files.Folder();
        m_mdb = files.HeaderMdb();
        // The three rows are a plain article, a reply whose REF already holds two IDs and whose
        // body is multipart/alternative, and a reply to row 1 whose subject uses "Re:" with no
        // space.
        AddHeaderRows(m_mdb, {Row("1", "<plain@x>", "Plain"),
                              Row("2", "<alt@x>", "RE: Alt", "<one@x> <two@x>"),
                              Row("3", "<reply@x>", "Re:Plain", "<plain@x>")});
        // The files are written in binary so the CRLF line ends reach the cache unchanged; the
        // "<br>" inside a plain line is what the reply test later expects quoted as "<BR>" plus a
        // line break.
        std::ofstream(store::GroupFiles(m_work, "127.0.0.1", "fj.test").CacheFile("<plain@x>"),
                      std::ios::binary)
            << "Subject: Plain\r\n\r\nfirst line\r\nsecond<br>line\r\n";
        std::ofstream(store::GroupFiles(m_work, "127.0.0.1", "fj.test").CacheFile("<alt@x>"),
                      std::ios::binary)
            << "Subject: RE: Alt\r\nContent-Type: multipart/alternative; boundary=\"BB\"\r\n\r\n"
               "--BB\r\nContent-Type: text/plain\r\n\r\nplain part\r\n"
               "--BB\r\nContent-Type: text/html\r\n\r\n<p>one<br>two</p>\r\n--BB--\r\n";
        std::ofstream(store::GroupFiles(m_work, "127.0.0.1", "fj.test").CacheFile("<reply@x>"),
                      std::ios::binary)
            << "Subject: Re:Plain\r\n\r\nreply text\r\n";
        Start();
        Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "fj", "test"}));
    }
    // The handle of the first header tree entry whose label begins with label; 0 when none.
    long long Header(const std::string& label) {
        const CHeaderPane& headers = m_dlg->Headers();
        // Handles are walked from NextOf(0) until NextOf returns 0. rfind(label, 0) == 0 is a
        // prefix test, so "1 " matches "1 Plain" but not a label that starts with "10".
        for (long long h = headers.NextOf(0); h; h = headers.NextOf(h))
            if (headers.Label(h).rfind(label, 0) == 0) return h;
        return 0;
    }
    void Select(long long handle) {
        ASSERT_NE(handle, 0);
        ASSERT_TRUE(m_dlg->Headers().SelectHandle(handle));
        // Lets the handlers triggered by the selection run before the caller inspects the window.
        QCoreApplication::processEvents();
    }
    using ComposeTest::Select;
    QListWidget* Parts() { return m_dlg->findChild<QListWidget*>(QStringLiteral("ctl1027")); }
    // Opens the article and waits until its part is shown.
    void Show(const std::string& label, const std::string& partFile) {
        Select(Header(label));
        // Waits until the viewer ctl1 shows the named file from the part folder, so the part list
        // belongs to this article before any button is pressed.
        ASSERT_TRUE(Shows(m_dlg->findChild<CHtmlViewCtl*>(QStringLiteral("ctl1")),
                          platform::PartFolder() / partFile));
    }
    // Presses the button and cancels the compose dialog that comes up; what it showed.
    Shown Press(int button, const std::function<void(CPostDlg*)>& whileOpen = {}) {
        Shown shown;
        // The handler is registered before the click because the dialog is modal. The button click
        // returns only after the handler cancels the dialog with button 2.
        WhenModal<CPostDlg>([&](CPostDlg* dlg) {
            shown.opened = true;
            shown.server = Edit(dlg, 1013)->text();
            shown.group = Edit(dlg, 1014)->text();
            shown.origSubject = Edit(dlg, 1015)->text();
            shown.references = Edit(dlg, 1016)->text();
            shown.subject = Edit(dlg, 1017)->text();
            shown.body = Body(dlg)->toPlainText();
            shown.html = HtmlBox(dlg)->isChecked();
            // This is read before the cancel because the Escape test shows that cancelling empties
            // m_pszReferences.
            shown.referencesBuffer = dlg->m_pszReferences;
            if (whileOpen) whileOpen(dlg);
            Control<QPushButton>(dlg, 2)->click();
        });
        Button(button)->click();
        return shown;
    }

    std::filesystem::path m_folder, m_mdb;
};

TEST_F(PostCommandTest, WithoutNameOrAddressTheEnvironmentComesFirstAndNothingElse) {
    OpenGroup();
    // An article is selected so that 1011 has something to reply to; the identity check must still
    // come first.
    Select(Header("1 "));
    const char* identities[] = {"[ENVIRONMENT]\nNAME=Taro\n", "[ENVIRONMENT]\nEMAIL=t@x\n", ""};
    for (const char* identity : identities) {
        WriteIni(identity);
        for (int button : {1010, 1011}) {
            QString text;
            bool envShown = false;
            AnswerMessageBox(&text);
            WhenModal<CEnvDlg>([&](CEnvDlg* env) {
                envShown = true;
                env->m_btnCancel->click();
            });
            // A compose dialog coming up would never be closed here: the click would not return.
            Button(button)->click();
            EXPECT_EQ(text, QStringLiteral("環境設定を行ってください")) << identity << button;
            EXPECT_TRUE(envShown) << identity << button;
        }
    }
}

TEST_F(PostCommandTest, ANewArticleForTheCurrentGroupAndTheTreeRebuiltAfterwards) {
    OpenGroup();
    const Shown shown = Press(
        1010, [&](CPostDlg*) { AddHeaderRows(m_mdb, {Row("4", "<new@x>", "Arrived meanwhile")}); });
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(shown.group, QStringLiteral("fj.test"));
    for (const QString& empty : {shown.origSubject, shown.references, shown.subject, shown.body})
        EXPECT_EQ(empty, QString());
    EXPECT_EQ(shown.referencesBuffer, "");
    EXPECT_NE(Header("4 Arrived meanwhile"), 0);
}

TEST_F(PostCommandTest, AReplyQuotesTheShownBodyAndRefersToTheArticle) {
    OpenGroup();
    Show("1 ", "body.txt");
    const Shown shown = Press(1011);
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.origSubject, QStringLiteral("Plain"));
    EXPECT_EQ(shown.subject, QStringLiteral("Re: Plain"));
    EXPECT_EQ(shown.references, QStringLiteral("<plain@x>"));
    EXPECT_EQ(shown.referencesBuffer, "<plain@x>");
    EXPECT_FALSE(shown.html);
    // Each line is prefixed with " > ". "<br>" is upper-cased and followed by a break, so "line"
    // continues on a new line with no quote mark.
    EXPECT_EQ(shown.body, QStringLiteral(" > first line\n > second<BR>\nline\n"));
}

TEST_F(PostCommandTest, AReplyToTheHtmlPartKeepsItsSourceAndTheWholeChain) {
    OpenGroup();
    Show("2 ", "HtmlText2.htm");
    const Shown shown = Press(1011);
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.subject, QStringLiteral("RE: Alt"));
    // Row 2's REF chain "<one@x> <two@x>" plus the article's own "<alt@x>".
    EXPECT_EQ(shown.references, QStringLiteral("<one@x> <two@x> <alt@x>"));
    EXPECT_TRUE(shown.html);
    // The HTML part is taken as source, unquoted, with the box checked; each "<br>" becomes "<BR>"
    // followed by a line break.
    EXPECT_EQ(shown.body, QStringLiteral("<p>one<BR>\ntwo</p>\n"));
}

TEST_F(PostCommandTest, AReplyWithTheHeaderPartOrNoPartSelected) {
    OpenGroup();
    Show("3 ", "body.txt");
    // Row 0 of the part list is the header part, so the quote is the header file's lines: the
    // subject and the empty separating line.
    Parts()->setCurrentRow(0);  // "0: Header"
    ASSERT_TRUE(Shows(m_dlg->findChild<CHtmlViewCtl*>(QStringLiteral("ctl1")),
                      platform::PartFolder() / "header.txt"));
    Shown shown = Press(1011);
    EXPECT_EQ(shown.subject, QStringLiteral("Re: Re:Plain"));
    EXPECT_EQ(shown.references, QStringLiteral("<plain@x> <reply@x>"));
    EXPECT_EQ(shown.body, QStringLiteral(" > Subject: Re:Plain\n > \n"));

    Show("3 ", "body.txt");
    // With no part selected, the body stays empty, but the subject and references are still set
    // up.
    Parts()->clearSelection();
    shown = Press(1011);
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.body, QString());
    EXPECT_EQ(shown.subject, QStringLiteral("Re: Re:Plain"));
}

TEST_F(PostCommandTest, NoComposeDialogWhileAnArticleIsBeingFetched) {
    test_support::ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 4 1 4 fj.test\r\n")
        .Expect("ARTICLE 4", "", {}, test_support::After::Stall);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    OpenGroup();
    // Row 4 has no cache file, so selecting it makes the client go to the scripted server.
    AddHeaderRows(m_mdb, {Row("4", "<slow@x>", "Slow")});
    m_dlg->BuildHeaderTree();
    // Article 1 is shown first, so the part list holds its parts when the fetch of article 4
    // begins.
    Show("1 ", "body.txt");

    // While the server holds the article back, the part list still holds the last article's
    // parts: "返信" must not quote them under the new article's subject.
    bool clicked = false;
    bool opened = false;
    QTimer closer;  // closes a compose dialog that came up all the same
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer polls every 200 ms; any compose dialog it finds is recorded and rejected so
        // the test cannot hang.
        if (auto* post = qobject_cast<CPostDlg*>(QApplication::activeModalWidget())) {
            opened = true;
            post->reject();
        }
    });
    closer.start(200);
    // clicked is checked after Select returns, so this shot must have fired while the selection
    // was waiting on the stalled article.
    QTimer::singleShot(300, [&] {
        Button(1011)->click();
        Button(1010)->click();
        clicked = true;
        m_dlg->done(0);  // gives up the download
    });
    Select(Header("4 "));
    closer.stop();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(opened);
}

}  // namespace

namespace {

// The article's Followup-To decides where the reply goes; "poster" asks for a mail instead.
TEST_F(PostCommandTest, AReplyGoesWhereTheArticlesFollowupToSays) {
    OpenGroup();
    Show("1 ", "body.txt");
    const std::filesystem::path cache =
        store::GroupFiles(m_work, "127.0.0.1", "fj.test").CacheFile("<plain@x>");
    // The cache is rewritten after the article is shown; the expected groups show that the press
    // reads the header from this file.
    std::ofstream(cache, std::ios::binary)
        << "Message-ID: <plain@x>\r\nSubject: Plain\r\nNewsgroups: fj.test,fj.misc\r\n"
           "Followup-To: fj.misc,\r\n fj.talk\r\n\r\nfirst line\r\n";
    Shown shown = Press(1011);
    ASSERT_TRUE(shown.opened);
    // The folded Followup-To, with its CRLF and leading space, comes back joined as one
    // comma-separated list.
    EXPECT_EQ(shown.group, QStringLiteral("fj.misc,fj.talk"));

    // The second article has "Followup-To: poster" and no Newsgroups header.
    std::ofstream(cache, std::ios::binary)
        << "Message-ID: <plain@x>\r\nSubject: Plain\r\nFrom: Taro <taro@example.jp>\r\n"
           "Reply-To: mail@example.jp\r\nFollowup-To: poster\r\n\r\nfirst line\r\n";
    // Told, with the address to copy; no compose dialog unless the user replies in the news.
    Show("1 ", "body.txt");
    QString text;
    WhenModal<QMessageBox>([&text](QMessageBox* box) {
        text = box->text();
        // The text and the clipboard must name the Reply-To address rather than the From address.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("アドレスをコピー")) button->click();
    });
    Button(1011)->click();
    EXPECT_TRUE(text.contains(QStringLiteral("mail@example.jp"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("メールでの返信"))) << text.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mail@example.jp"));

    Show("1 ", "body.txt");
    // This handler answers the message box first; the one Press registers next then catches the
    // compose dialog that follows the news reply.
    WhenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("ニュースで返信")) button->click();
    });
    shown = Press(1011);
    ASSERT_TRUE(shown.opened);
    // Choosing the news reply sends it to the current group.
    EXPECT_EQ(shown.group, QStringLiteral("fj.test"));
}

}  // namespace
