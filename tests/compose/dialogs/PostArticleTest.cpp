// "投稿" through the real dialog: articles posted to the local INN server and read back from it
// by Python's email package into exactly what was typed; a reply threaded under its parent after
// "更新"; refused posts and broken connections that keep every field; the dialog that cannot end
// while the post runs.
#include <QCoreApplication>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <atomic>
#include <memory>

#include "kestro/app/HeaderPane.h"
#include "kestro/compose/Outbox.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/personal/Environment.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/compose/PostedArticles.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/InnServer.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScriptedServer.h"

using namespace test_support;

namespace {

// Reads an article given on standard input as Python's email package sees it.
constexpr const char* kReadArticle = R"(
import sys, json, email
from email import policy
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
sender = msg['from'].addresses[0]
print(json.dumps({
    'subject': str(msg['subject']),
    'name': sender.display_name,
    'address': sender.addr_spec,
    'references': str(msg['references'] or ''),
    'type': msg.get_content_type(),
    'defects': [type(d).__name__ for d in msg.defects] + [type(d).__name__ for p in parts for d in p.defects],
    'parts': [{'type': p.get_content_type(), 'charset': p.get_content_charset(),
               'text': p.get_content().replace('\r\n', '\n')} for p in parts],
}))
)";

// A text no other article of the group holds.
std::string Token() {
    static std::atomic<int> n{0};
    return "tok-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr)) + "-" +
           std::to_string(++n);
}

// The article of group whose text holds token, among the group's last articles, as sent to a
// reader (leading dots undoubled); empty when there is none.
std::string FindArticle(const std::string& group, const std::string& token) {
    long first = 0, last = 0;
    if (!InnGroupRange(group, first, last)) return {};
    LineClient client;
    if (!client.Open()) return {};
    client.Command("GROUP " + group);
    for (long n = last; n >= first && n > last - 200; --n) {
        if (client.Command("ARTICLE " + std::to_string(n)).rfind("220 ", 0) != 0) continue;
        std::vector<std::string> lines;
        client.ReadBody(lines);
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        if (text.find(token) != std::string::npos) return text;
    }
    return {};
}

QJsonObject ReadBack(const std::string& article) {
    const auto out = RunPython(kReadArticle, article);
    EXPECT_TRUE(out.has_value());
    return out ? QJsonDocument::fromJson(QByteArray::fromStdString(*out)).object() : QJsonObject{};
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// The texts the dialog shows, and its state, to compare before and after a failed post.
struct Fields {
    QString server, group, origSubject, references, subject, body;
    bool html = false;
    std::string referencesBuffer;
    bool operator==(const Fields&) const = default;
};

class PostArticleTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        if (!InnIsUp()) GTEST_SKIP() << "the local news server is not running (scripts/inn-start)";
    }
    void TearDown() override {
        // The dialog is destroyed first. Port 0 then turns the redirection off again, so the next
        // test reaches the real server; the real-server case of AFailedPostKeepsEveryField relies
        // on the same meaning of 0.
        m_post.reset();
        nntp_testing::RedirectNntpPort(0);
        ComposeTest::TearDown();
    }
    // The identity in kestro.ini (UTF-8 here, Shift-JIS there).
    void Identity(const QString& name, const QString& email, const QString& signature) {
        // Each argument is converted to Shift-JIS before it is written. Open points the dialog at
        // this same file through m_strSettingsPath, so the identity has to be written before a
        // case posts.
        personal::WriteEnvironment(
            m_work / "kestro.ini",
            {kestro::ToSjis(name), kestro::ToSjis(email), kestro::ToSjisLines(signature)});
    }
    CPostDlg& Open(const std::string& server, const std::string& group,
                   const std::string& refs = {}) {
        // Assigning a new dialog destroys any previous one, so each case works on a fresh dialog
        // and none of the earlier field state carries over.
        m_post = std::make_unique<CPostDlg>();
        m_post->m_strServer = server;
        m_post->m_strGroup = group;
        // A non-empty refs makes the post a reply. Keeping it in m_pszReferences lets Shown
        // compare it before and after a post.
        m_post->m_pszReferences = refs;
        m_post->m_strSettingsPath = (m_work / "kestro.ini").string();
        m_post->show();
        // Lets the show take effect before the test reads or writes the dialog's widgets.
        QCoreApplication::processEvents();
        return *m_post;
    }
    static void Type(CPostDlg& dlg, const QString& subject, const QString& body,
                     bool html = false) {
        Edit(&dlg, 1017)->setText(subject);
        Body(&dlg)->setPlainText(body);
        HtmlBox(&dlg)->setChecked(html);
    }
    static Fields Shown(CPostDlg& dlg) {
        return {Edit(&dlg, 1013)->text(),   Edit(&dlg, 1014)->text(), Edit(&dlg, 1015)->text(),
                Edit(&dlg, 1016)->text(),   Edit(&dlg, 1017)->text(), Body(&dlg)->toPlainText(),
                HtmlBox(&dlg)->isChecked(), dlg.m_pszReferences};
    }
    // Presses "投稿" and answers the confirmation and any message box after it with OK; the
    // text of the last message box after the confirmation, empty when none came.
    static QString Post(CPostDlg& dlg) {
        // The dialog's message boxes run their own event loops inside the click. A 10 ms timer
        // therefore answers them from within those loops, recording each as "title|text" and
        // pressing OK, so the click can return.
        QStringList boxes;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + u'|' + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start();
        // Returns only once the post handler and every box it opened have finished.
        Control<QPushButton>(&dlg, 1)->click();
        QCoreApplication::processEvents();
        // The confirmation, at least, must have come.
        EXPECT_FALSE(boxes.isEmpty());
        if (boxes.isEmpty()) return {};
        EXPECT_EQ(boxes.front(), QStringLiteral("記事投稿|投稿してもよろしいですか？"));
        // Only the confirmation came, so the post raised no message and the result is empty.
        if (boxes.size() == 1) return {};
        EXPECT_TRUE(boxes.back().startsWith(QStringLiteral("kestro|")))
            << boxes.back().toStdString();
        // Section 1 through the end gives everything after the first '|'. A message that itself
        // holds a '|' is therefore kept whole.
        return boxes.back().section(u'|', 1);
    }

    // Owned here so that a case can reset it at its end and TearDown destroys what is left.
    std::unique_ptr<CPostDlg> m_post;
};

const QString kName = QStringLiteral("山田 太郎");
const QString kEmail = QStringLiteral("taro@example.jp");

// Plain and HTML articles through INN, read back whole.
TEST_F(PostArticleTest, ArticlesAreReadBackFromTheServerAsTheyWereTyped) {
    // Each repeat adds 20 UTF-8 bytes (three 3-byte characters, then " long line "). The loop
    // stops after 250 repeats, at exactly 5000 bytes.
    QString longLine;
    while (longLine.toUtf8().size() < 5000) longLine += QStringLiteral("長い行 long line ");
    QString subject200;
    // 20 repeats of a 10-character text: 200 characters.
    for (int i = 0; i < 20; ++i) subject200 += QStringLiteral("日本語の長い件名です");
    // "Re: " plus 400 characters plus the tail. The case name says this subject is folded.
    QString subject400 =
        QStringLiteral("Re: ") + subject200 + subject200 + QStringLiteral(" (続き) end");

    const struct {
        const char* name;
        QString subject, body, signature;
        bool html;
        // The parts Python should read, without the token line. htmlPart stays empty for the plain
        // cases. As typed, the signature follows the body on its own line and the plain part ends
        // in a blank line.
        QString plain, htmlPart;  // expected parts
    } cases[] = {
        {"plain, Japanese, dots, a 5000-byte line",
         QStringLiteral("記事の件名 ascii"),
         QStringLiteral("本文の一行目\n.\n.dot line\n") + longLine + QStringLiteral("\n最後の行"),
         QStringLiteral("-- \n山田"),
         false,
         QStringLiteral("本文の一行目\n.\n.dot line\n") + longLine +
             QStringLiteral("\n最後の行\n-- \n山田\n\n"),
         {}},
        {"a 200-character subject and an empty signature",
         subject200,
         QStringLiteral("body\n"),
         {},
         false,
         QStringLiteral("body\n\n"),
         {}},
        {"a 400-character subject, folded",
         subject400,
         QStringLiteral("x"),
         QStringLiteral("sig"),
         false,
         QStringLiteral("x\nsig\n\n"),
         {}},
        {"HTML alternative", QStringLiteral("HTML の記事"),
         QStringLiteral("<HTML><BODY>\n<P>こんにちは<BR>\n.世界</P>\n</BODY></HTML>"),
         QStringLiteral("--\n太郎"), true,
         // The line end before a boundary line belongs to the boundary.
         QStringLiteral("こんにちは\n.世界\n--\n太郎\n"),
         QStringLiteral("<HTML><BODY>\n<P>こんにちは<BR>\n.世界</P>\n\n--<BR>\n太郎<BR>\n"
                        "</BODY></HTML>\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Identity(kName, kEmail, c.signature);
        // A fresh token for each case lets FindArticle pick this article out among the group's
        // others.
        const std::string token = Token();
        CPostDlg& dlg = Open(kInnHost, kGroupPost);
        // The token is the body's first line, so the article text holds it.
        const QString body = QString::fromStdString(token) + u'\n' + c.body;
        Type(dlg, c.subject, body, c.html);
        // An empty result means only the confirmation appeared, so nothing went wrong.
        EXPECT_EQ(Post(dlg), QString());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // After a successful post, label 1032 in the dialog is left empty.
        EXPECT_TRUE(Control<QLabel>(&dlg, 1032)->text().isEmpty());

        // The check goes through what INN serves back, not through what the dialog sent.
        const std::string article = FindArticle(kGroupPost, token);
        ASSERT_FALSE(article.empty());
        const QJsonObject read = ReadBack(article);
        EXPECT_EQ(read["subject"].toString(), c.subject);
        // The blank before "<" travels inside the name's encoded word.
        EXPECT_EQ(read["name"].toString().trimmed(), kName);
        EXPECT_EQ(read["address"].toString(), kEmail);
        // No defect in the headers or in any part.
        EXPECT_EQ(read["defects"].toArray(), QJsonArray());
        const QJsonArray parts = read["parts"].toArray();
        const QString tokenLine = QString::fromStdString(token) + u'\n';
        if (c.html) {
            EXPECT_EQ(read["type"].toString(), QStringLiteral("multipart/alternative"));
            ASSERT_EQ(parts.size(), 2);
            EXPECT_EQ(parts[0].toObject()["type"].toString(), QStringLiteral("text/plain"));
            EXPECT_EQ(parts[1].toObject()["type"].toString(), QStringLiteral("text/html"));
            // The token line runs on into the next: no <BR> ends it.
            EXPECT_EQ(parts[0].toObject()["text"].toString().toStdString(),
                      (QString::fromStdString(token) + c.plain).toStdString());
            EXPECT_EQ(parts[1].toObject()["text"].toString().toStdString(),
                      (tokenLine + c.htmlPart).toStdString());
        } else {
            EXPECT_EQ(read["type"].toString(), QStringLiteral("text/plain"));
            ASSERT_EQ(parts.size(), 1);
            EXPECT_EQ(parts[0].toObject()["text"].toString().toStdString(),
                      (tokenLine + c.plain).toStdString());
        }
        // Every part, plain or HTML, is declared iso-2022-jp.
        for (const QJsonValue& part : parts)
            EXPECT_EQ(part.toObject()["charset"].toString(), QStringLiteral("iso-2022-jp"));
        // Destroyed before the next case opens its own dialog.
        m_post.reset();
    }
}

// A refused post, a refused article and a connection that breaks off: the message, and every
// field as it was.
TEST_F(PostArticleTest, AFailedPostKeepsEveryField) {
    Identity(kName, kEmail, QStringLiteral("sig"));
    const QString socketError = QStringLiteral("ソケット接続エラーが発生しました");
    const struct {
        const char* name;
        // An empty script means the case posts to INN with no redirection.
        std::function<void(ScriptedServer&)> script;  // none: the real server
        std::string group;
        QString message;  // empty: starts with "441 "
    } cases[] = {
        {"POST refused (440)",
         [](ScriptedServer& s) {
             // The server refuses POST at once. The dialog shows the reply line as it came, CRLF
             // included.
             s.Greet("200 ok\r\n").Expect("POST", "440 posting not allowed\r\n");
         },
         "fj.test", QStringLiteral("440 posting not allowed\r\n")},
        {"article refused by INN (441, no such group)", {}, "kestro.test.no-such-group", {}},
        {"connection closed mid-article",
         [](ScriptedServer& s) {
             // The server accepts POST, then closes without a reply when the article's
             // Content-Type line arrives. The article is cut off partway.
             s.Greet("200 ok\r\n")
                 .Expect("POST", "340 go\r\n")
                 .Expect("Content-Type: text/plain; charset=\"iso-2022-jp\"", "", {}, After::Close);
         },
         "fj.test", socketError},
        {"no server", [](ScriptedServer&) {}, "fj.test", socketError + CPostDlg::OutboxNote()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        std::string host = kInnHost;
        // Cases with a script talk to the scripted server; the real-server case turns redirection
        // off.
        if (c.script) {
            c.script(server);
            server.Start();
            // The "no server" script is empty and its connection goes to port 1 instead of the
            // started server. The expected socket error shows that connecting fails there.
            nntp_testing::RedirectNntpPort(std::string(c.name) == "no server" ? 1 : server.Port());
        } else {
            nntp_testing::RedirectNntpPort(0);
        }
        // host stays kInnHost in every case; the port redirection alone chooses the endpoint.
        // "<parent@x>" makes the snapshot also cover the References the dialog holds.
        CPostDlg& dlg = Open(host, c.group, "<parent@x>");
        Type(dlg, QStringLiteral("件名 subject"), QStringLiteral("本文\n二行目"), false);
        // Taken after typing and before posting, so any change made by the failed post shows in
        // the comparison.
        const Fields before = Shown(dlg);
        const QString message = Post(dlg);
        // INN's wording is not fixed; only its 441 code is checked.
        if (c.message.isEmpty())
            EXPECT_TRUE(message.startsWith(QStringLiteral("441 "))) << message.toStdString();
        else if (std::string(c.name) == "connection closed mid-article")
            // Whether the server's close overtook the article's last bytes decides: the article
            // that went out whole and got no reply may have been posted, and is told so.
            EXPECT_TRUE(message == c.message + CPostDlg::OutboxNote() ||
                        message.startsWith(kestro::FromSjis(nntp::OutcomeText(
                            nntp::NntpAction::Posting, nntp::Outcome::ConnectionLost, 0))))
                << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
        // A failed post leaves the dialog open.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(Shown(dlg), before);
        // What never reached the server waits in the outbox; a refused post does not.
        const auto kept = compose::OutboxPosts(m_work);
        // One outbox file exactly when the message ends with the outbox note. "no server" expects
        // the note and so one file; the 440 and 441 cases expect none.
        EXPECT_EQ(kept.size(), message.endsWith(CPostDlg::OutboxNote()) ? 1u : 0u);
        // Removed so the next case counts from zero.
        for (const auto& file : kept) compose::RemoveOutboxPost(file);
        EXPECT_TRUE(Control<QLabel>(&dlg, 1032)->text().isEmpty());
        // Each of these buttons is usable again after the failure.
        for (int id : {1, 2, 1010, 1011})
            EXPECT_TRUE(Control<QPushButton>(&dlg, id)->isEnabled()) << id;
        m_post.reset();
    }
}

TEST_F(PostArticleTest, AnEmptySubjectIsAskedForAndNothingIsSent) {
    Identity(kName, kEmail, {});
    // The server gets no script and is only started. Zero accepted connections then proves nothing
    // was even dialed.
    ScriptedServer server;
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    CPostDlg& dlg = Open("127.0.0.1", "fj.test");
    Type(dlg, {}, QStringLiteral("body"));
    // The missing subject is reported in a message box after the confirmation.
    EXPECT_EQ(Post(dlg), QStringLiteral("この記事の項目名を指定してください"));
    EXPECT_TRUE(dlg.isVisible());
    // Focus goes back to the subject edit, the field that is wanted.
    EXPECT_EQ(dlg.focusWidget(), Edit(&dlg, 1017));
    EXPECT_EQ(server.Accepted(), 0u);
}

// Escape and the close box while the server takes its time: the dialog waits for the post, then
// ends: with OK when the article was taken, otherwise with Cancel once its reply has been shown.
TEST_F(PostArticleTest, EscapeWaitsUntilThePostHasEnded) {
    Identity(kName, kEmail, {});
    const struct {
        const char* reply;
        QString message;
        int result;
    } cases[] = {
        {"240 posted\r\n", {}, QDialog::Accepted},
        {"441 refused\r\n", QStringLiteral("441 refused\r\n"), QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedServer server;
        // The reply to the article comes only later because of the Delivery setting. The post is
        // therefore still running when the timer below acts.
        server.Greet("200 ok\r\n")
            .Expect("POST", "340 go\r\n")
            .ExpectArticle(c.reply, test_support::Delivery::CutAt({1}, 1500ms));
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        CPostDlg& dlg = Open("127.0.0.1", "fj.test", "<a@x>");
        Type(dlg, QStringLiteral("s"), QStringLiteral("b"));
        // Read after the timer has acted, since the checks cannot run inside the click.
        bool visibleAfterEscape = false;
        bool buttonsOff = false;
        QTimer during;
        during.setInterval(10);
        QObject::connect(&during, &QTimer::timeout, [&] {
            // Acts only once posting has begun and at least five lines have reached the server, so
            // the article is on its way.
            if (!dlg.IsPosting() || server.Received().size() < 5) return;
            during.stop();
            // Both buttons must be off while the post runs.
            buttonsOff = !Control<QPushButton>(&dlg, 2)->isEnabled() &&
                         !Control<QPushButton>(&dlg, 1)->isEnabled();
            // Escape and close are both tried. A dialog still visible after them proves neither
            // ended it during the post.
            QTest::keyClick(Edit(&dlg, 1017), Qt::Key_Escape);
            dlg.close();
            QCoreApplication::processEvents();
            visibleAfterEscape = dlg.isVisible();
        });
        during.start();
        // The timer fires inside this click, while the post is under way.
        EXPECT_EQ(Post(dlg), c.message);
        EXPECT_TRUE(buttonsOff);
        EXPECT_TRUE(visibleAfterEscape);
        // After the post the dialog has ended on its own, with the result the reply decides.
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
        // In both outcomes the dialog's References end up empty.
        EXPECT_EQ(dlg.m_pszReferences, "");
        m_post.reset();
    }
}

// Characters ISO-2022-JP cannot carry are named before anything is sent.
TEST_F(PostArticleTest, CharactersOutsideJisX0208AreNamedFirst) {
    // The signature carries ①.
    Identity(kName, kEmail, QStringLiteral("署名 ①"));
    ScriptedServer server;
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    CPostDlg& dlg = Open("127.0.0.1", "fj.test");
    // Half-width katakana and Ⅱ are in the body.
    Type(dlg, QStringLiteral("件名"), QStringLiteral("本文 ｱｲｳ と Ⅱ"));
    QString warning;
    // The next modal message box is the warning. Cancel ends the post there.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    // Pressing 投稿 here raises the warning handled above.
    Control<QPushButton>(&dlg, 1)->click();
    // Each character is listed after its field's label with spaces between, so ｱｲｳ shows as "ｱ ｲ
    // ｳ".
    EXPECT_TRUE(warning.contains(QStringLiteral("本文： ｱ ｲ ｳ Ⅱ"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("署名： ①"))) << warning.toStdString();
    // The subject holds no such character, so no subject line appears.
    EXPECT_FALSE(warning.contains(QStringLiteral("タイトル")));
    EXPECT_TRUE(dlg.isVisible());
    // Focus goes to the body.
    EXPECT_EQ(dlg.focusWidget(), Body(&dlg));
    EXPECT_EQ(server.Accepted(), 0u);
}

// A reply from the main window: after "更新" it hangs under the article it answers.
TEST_F(PostArticleTest, AReplyIsThreadedUnderItsParentAfterUpdate) {
    Identity(kName, kEmail, {});
    const std::string token = Token();
    {
        // The parent is posted to INN first, with the token in its subject so it can be found in
        // the header list.
        CPostDlg& dlg = Open(kInnHost, kGroupPost);
        Type(dlg, QStringLiteral("Parent ") + Utf8(token), QStringLiteral("parent body"));
        ASSERT_EQ(Post(dlg), QString());
        m_post.reset();
    }
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=127.0.0.1," + std::string(kGroupPost) + "\n");
    personal::WriteEnvironment(m_work / "kestro.ini",
                               {kestro::ToSjis(kName), kestro::ToSjis(kEmail), {}});
    Start();
    // The group's node in tree 1000, reached through its dotted name.
    Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "kestro", "test", "post"}));
    const CHeaderPane& headers = m_dlg->Headers();
    // Walks the headers from NextOf(0) until 0 is returned, and returns the first handle whose
    // label ends in subject after some leading text; 0 means none.
    auto find = [&](const std::string& subject) -> long long {
        for (long long h = headers.NextOf(0); h; h = headers.NextOf(h)) {
            const std::string label = headers.Label(h);
            if (label.size() > subject.size() &&
                label.compare(label.size() - subject.size(), subject.size(), subject) == 0)
                return h;
        }
        return 0;
    };
    // Button 1006 is off while the update runs, so its return to enabled, within 60 seconds, marks
    // the end.
    auto update = [&] {
        Button(1006)->click();
        return WaitFor([&] { return Button(1006)->isEnabled(); }, 60000);
    };
    ASSERT_TRUE(update());
    // The reply does not exist yet, so the only match is the parent.
    long long parent = find(" Parent " + token);
    ASSERT_NE(parent, 0);
    ASSERT_TRUE(m_dlg->Headers().SelectHandle(parent));
    QCoreApplication::processEvents();
    // Selecting an article enables button 1011, which opens the reply dialog.
    ASSERT_TRUE(WaitFor([&] { return Button(1011)->isEnabled(); }));

    bool replied = false;
    // Handles the reply dialog that 1011 opens. Its subject comes prefilled as "Re: " plus the
    // parent's subject, and its References are already set.
    WhenModal<CPostDlg>([&](CPostDlg* dlg) {
        EXPECT_EQ(Edit(dlg, 1017)->text(), QStringLiteral("Re: Parent ") + Utf8(token));
        EXPECT_FALSE(dlg->m_pszReferences.empty());
        Body(dlg)->setPlainText(QStringLiteral("a reply"));
        replied = Post(*dlg).isEmpty() && dlg->result() == QDialog::Accepted;
    });
    Button(1011)->click();
    // The reply dialog runs modally; this waits until its handler has posted.
    ASSERT_TRUE(WaitFor([&] { return replied; }));
    // The post ended with a word on the status line.
    EXPECT_EQ(m_dlg->findChild<QLabel*>("ctl1032")->text(), QStringLiteral("投稿しました"));
    ASSERT_TRUE(update());
    parent = find(" Parent " + token);
    const long long reply = find(" Re: Parent " + token);
    ASSERT_NE(parent, 0);
    ASSERT_NE(reply, 0);
    // After the second update, the reply hangs under the parent's handle.
    EXPECT_EQ(headers.ParentOf(reply), parent);
}

// While the post waits for the server, a command of the main window is remembered, not run: it
// starts when the dialog has closed.
TEST_F(PostArticleTest, TheMainWindowStartsNothingWhileThePostRuns) {
    // The main window starts on fj.test of 127.0.0.1.
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=127.0.0.1,fj.test\n");
    Identity(kName, kEmail, {});
    ScriptedServer server;
    // The first connection serves the post.
    server.Greet("200 ok\r\n")
        .Expect("POST", "340 go\r\n")
        .ExpectArticle("240 posted\r\n", test_support::Delivery::CutAt({1}, 1000ms));
    // A second scripted connection serves the main window's GROUP and refuses it with 411.
    server.Connection().Greet("200 ok\r\n").Expect("GROUP fj.test", "411 no such group\r\n");
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    Start();
    Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "fj", "test"}));

    std::size_t connectionsDuring = 0;
    bool posted = false;
    std::unique_ptr<MessageBoxWatch> boxes;
    WhenModal<CPostDlg>([&](CPostDlg* dlg) {
        Edit(dlg, 1017)->setText(QStringLiteral("s"));
        QTimer during;
        during.setInterval(10);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (!dlg->IsPosting() || server.Received().size() < 5) return;
            during.stop();
            // Clicked while the post runs inside Post's own event loops.
            Button(1006)->click();  // "更新", as a queued click would
            QCoreApplication::processEvents();
            // Taken right after the click. Exactly one connection means the update did not start.
            connectionsDuring = server.Accepted();
        });
        during.start();
        posted = Post(*dlg).isEmpty() && dlg->result() == QDialog::Accepted;
        // The remembered "更新" meets a refused GROUP and says so in a message box.
        boxes = std::make_unique<MessageBoxWatch>();
    });
    // Button 1010 opens the post dialog handled above.
    Button(1010)->click();
    EXPECT_TRUE(posted);
    EXPECT_EQ(connectionsDuring, 1u);
    // The second connection is made only after the dialog has closed, and button 1006 comes back
    // on once the remembered update ends.
    ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 2 && Button(1006)->isEnabled(); }));
    ASSERT_TRUE(boxes);
    ASSERT_TRUE(WaitFor([&] { return !boxes->texts.isEmpty(); }));
    EXPECT_TRUE(boxes->texts.back().startsWith(QString::fromUtf8("ニュースグループを選択できなかった")))
        << boxes->texts.back().toStdString();
    // Every scripted step was met.
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

}  // namespace

namespace {

// A crosspost without Followup-To asks to set one, the first group offered; the article names
// both groups and the Followup-To, read strictly by Python.
TEST_F(PostArticleTest, ACrosspostAsksForAFollowupTo) {
    Identity(kName, kEmail, {});
    // No redirection: the article goes to INN.
    nntp_testing::RedirectNntpPort(0);
    // Two groups joined by a comma, as the Newsgroups field takes them.
    const std::string groups = std::string(kGroupPost) + "," + kGroupFill;
    CPostDlg& dlg = Open(kInnHost, kGroupPost);
    // Edit 1014 holds the group, as Shown's order shows.
    Edit(&dlg, 1014)->setText(QString::fromStdString(groups));
    // The token helper from PostedArticles, not this file's Token.
    const std::string token = compose_testing::Token();
    Type(dlg, QStringLiteral("crosspost"), QString::fromStdString(token));
    QString question;
    WhenModal<QMessageBox>([&question](QMessageBox* box) {
        question = box->text();
        // Cancel: back in the dialog, nothing sent.
        box->button(QMessageBox::Cancel)->click();
    });
    Control<QPushButton>(&dlg, 1)->click();
    EXPECT_EQ(question, QStringLiteral("複数のグループに投稿します。フォローアップ先を設定しますか？"));
    EXPECT_TRUE(dlg.isVisible());
    // After Cancel, the Followup-To edit 1018 is still empty.
    EXPECT_TRUE(Edit(&dlg, 1018)->text().isEmpty());

    WhenModal<QMessageBox>([](QMessageBox* box) {
        // The Yes button names the group that will be set.
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(),
                  QStringLiteral("「kestro.test.post」に設定"));
        box->button(QMessageBox::Yes)->click();
        // The confirmation comes after Yes, so its handler is set up from within this one.
        WhenModal<QMessageBox>([](QMessageBox* confirm) {
            EXPECT_EQ(confirm->text(), QStringLiteral("投稿してもよろしいですか？"));
            confirm->button(QMessageBox::Ok)->click();
        });
    });
    Control<QPushButton>(&dlg, 1)->click();
    // With the post accepted, the dialog is gone.
    EXPECT_FALSE(dlg.isVisible());
    const std::string article = compose_testing::FindArticle(kGroupPost, token);
    ASSERT_FALSE(article.empty());
    // The strict policy raises on malformed headers. The script prints Newsgroups, Followup-To,
    // and whether Message-ID starts with '<' and Cancel-Lock with "sha256:".
    const auto read = RunPython(
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.strict)\n"
        "print(m['Newsgroups'], m['Followup-To'], m['Message-ID'].startswith('<'), "
        "m['Cancel-Lock'].startswith('sha256:'))\n",
        article);
    ASSERT_TRUE(read);
    // print separates its values with spaces and ends with a newline.
    EXPECT_EQ(*read, groups + " kestro.test.post True True\n");
}

}  // namespace
