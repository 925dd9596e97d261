// The question before a post whose text holds characters ISO-2022-JP cannot carry: UTF-8 is
// offered first and is the default, each answer posts its form, and what the default sends is
// read back from INN by Python's email package as it was typed.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "kestro/nntp/NntpClient.h"
#include "kestro/personal/Environment.h"
#include "kestro/widgets/QtText.h"
#include "tests/compose/PostedArticles.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedServer.h"

using namespace test_support;

namespace {

// Enter presses Return in the question, so the default button answers it.
enum class Answer { Utf8, Iso2022Jp, Cancel, Enter };

class PostCharsetTest : public ComposeTest {
protected:
    void TearDown() override {
        // Dialog first, then redirection off, as in PostArticleTest.
        m_post.reset();
        nntp_testing::RedirectNntpPort(0);
        ComposeTest::TearDown();
    }
    CPostDlg& Open(const std::string& server, const std::string& group, const QString& name,
                   const QString& signature) {
        // Each Open writes the identity anew, with a fixed address and the given name and
        // signature.
        personal::WriteEnvironment(m_work / "kestro.ini",
                                   {kestro::ToSjis(name), kestro::ToSjis("poster@example.jp"),
                                    kestro::ToSjisLines(signature)});
        m_post = std::make_unique<CPostDlg>();
        m_post->m_strServer = server;
        m_post->m_strGroup = group;
        m_post->m_strSettingsPath = (m_work / "kestro.ini").string();
        m_post->show();
        QCoreApplication::processEvents();
        return *m_post;
    }
    // Presses "投稿", gives answer to the question about the characters and OK to every other
    // message box. What the question showed: its default button's text, then its own text; empty
    // when no question came.
    QStringList Post(CPostDlg& dlg, const QString& subject, const QString& body, Answer answer) {
        Edit(&dlg, 1017)->setText(subject);
        Body(&dlg)->setPlainText(body);
        QStringList question;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Only the charset question has a Yes button. Every other box, such as the
            // confirmation, gets OK.
            if (!box->button(QMessageBox::Yes)) {
                box->button(QMessageBox::Ok)->click();
                return;
            }
            // Recorded before answering: the default button's text, then the box's text.
            question << box->defaultButton()->text() << box->text();
            switch (answer) {
            case Answer::Utf8:
                box->button(QMessageBox::Yes)->click();
                break;
            case Answer::Iso2022Jp:
                box->button(QMessageBox::No)->click();
                break;
            case Answer::Cancel:
                box->button(QMessageBox::Cancel)->click();
                break;
            case Answer::Enter:
                // Return takes whichever button is the default.
                QTest::keyClick(box, Qt::Key_Return);
                break;
            }
        });
        timer.start();
        Control<QPushButton>(&dlg, 1)->click();
        QCoreApplication::processEvents();
        // The list stays empty when no question came.
        return question;
    }

    std::unique_ptr<CPostDlg> m_post;
};

TEST_F(PostCharsetTest, Utf8IsOfferedFirstAndEachAnswerPostsItsForm) {
    const struct {
        const char* what;
        Answer answer;
        std::string contentType;  // empty: nothing is sent
    } cases[] = {
        {"Enter", Answer::Enter, "Content-Type: text/plain; charset=\"UTF-8\""},
        {"UTF-8", Answer::Utf8, "Content-Type: text/plain; charset=\"UTF-8\""},
        {"ISO-2022-JP", Answer::Iso2022Jp, "Content-Type: text/plain; charset=\"iso-2022-jp\""},
        {"Cancel", Answer::Cancel, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        // For Cancel the server has no script, and no connection is expected.
        if (!c.contentType.empty())
            server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("240 ok\r\n");
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        // The name 髙橋 holds a character the question names.
        CPostDlg& dlg = Open("127.0.0.1", "fj.test", QStringLiteral("髙橋"), {});
        const QStringList question =
            Post(dlg, QStringLiteral("件名 ①"), QStringLiteral("本文"), c.answer);
        ASSERT_EQ(question.size(), 2);
        EXPECT_EQ(question[0], QStringLiteral("UTF-8 で投稿"));
        EXPECT_TRUE(question[1].contains(QStringLiteral("タイトル： ①")))
            << question[1].toStdString();
        EXPECT_TRUE(question[1].contains(QStringLiteral("名前： 髙"))) << question[1].toStdString();
        if (c.contentType.empty()) {
            EXPECT_EQ(server.Accepted(), 0u);
            EXPECT_TRUE(dlg.isVisible());
            // After Cancel, focus goes to the subject edit, where ① is.
            EXPECT_EQ(dlg.focusWidget(), Edit(&dlg, 1017));
        } else {
            EXPECT_TRUE(server.WaitDone());
            const std::vector<std::string> received = server.Received();
            ASSERT_GE(received.size(), 2u);
            // received[0] is the POST command, so received[1] is the article's first line, its
            // Content-Type.
            EXPECT_EQ(received[1], c.contentType);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        m_post.reset();
    }
}

// Characters outside code page 932, typed: no refusal, the question names them, and the default
// answer sends them in UTF-8.
TEST_F(PostCharsetTest, EveryTypedCharacterIsTakenAndAsked) {
    ScriptedServer server;
    server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("240 ok\r\n");
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    CPostDlg& dlg = Open("127.0.0.1", "fj.test", QStringLiteral("山田"), {});
    // The same text goes into subject and body: emoji, an accented letter and 𠮷, among characters
    // that fit.
    const QString text = QStringLiteral("絵文字😀とcafé、𠮷野家");
    const QStringList question = Post(dlg, text, text, Answer::Enter);
    ASSERT_EQ(question.size(), 2);
    EXPECT_EQ(question[0], QStringLiteral("UTF-8 で投稿"));
    // Only the characters that do not fit are listed.
    EXPECT_TRUE(question[1].contains(QStringLiteral("本文： 😀 é 𠮷"))) << question[1].toStdString();
    EXPECT_TRUE(server.WaitDone());
    ASSERT_GE(server.Received().size(), 2u);
    EXPECT_EQ(server.Received()[1], "Content-Type: text/plain; charset=\"UTF-8\"");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Text that fits asks nothing and goes in ISO-2022-JP as ever.
TEST_F(PostCharsetTest, TextThatFitsAsksNothing) {
    ScriptedServer server;
    server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("240 ok\r\n");
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    CPostDlg& dlg = Open("127.0.0.1", "fj.test", QStringLiteral("山田"), QStringLiteral("署名"));
    // No question comes, so the Cancel answer is never used and the list is empty.
    EXPECT_TRUE(
        Post(dlg, QStringLiteral("件名"), QStringLiteral("本文"), Answer::Cancel).isEmpty());
    EXPECT_TRUE(server.WaitDone());
    ASSERT_GE(server.Received().size(), 2u);
    EXPECT_EQ(server.Received()[1], "Content-Type: text/plain; charset=\"iso-2022-jp\"");
}

// The default answer through the real server: Python's email package reads every character back
// strictly in UTF-8, in the header and in both parts.
TEST_F(PostCharsetTest, TheDefaultAnswerKeepsEveryCharacterThroughTheServer) {
    // Only this test needs INN; the others here use scripted servers.
    if (!InnIsUp()) GTEST_SKIP() << "the local news server is not running (scripts/inn-start)";
    const QString name = QStringLiteral("髙橋 﨑子");
    const QString subject = QStringLiteral("Re: ①の件 Ⅱ ㈱ ｶﾀｶﾅ");
    const struct {
        const char* what;
        bool bHtml;
        QString body;
        // For the HTML case the plain part starts right after the token with no line break, as
        // worked out below.
        std::vector<compose_testing::StrictRead::Part> parts;  // the token line left out
    } cases[] = {
        {"plain",
         false,
         QStringLiteral("髙い山﨑 ①Ⅱ㈱ ｶﾀｶﾅ\n.次の行"),
         {{"text/plain", "utf-8", "髙い山﨑 ①Ⅱ㈱ ｶﾀｶﾅ\n.次の行\n-- \n﨑\n\n"}}},
        {"HTML",
         true,
         QStringLiteral("<P>髙①<BR>\nｶﾅ</P>"),
         {{"text/plain", "utf-8", "髙①\nｶﾅ\n-- \n﨑\n"},
          {"text/html", "utf-8", "<P>髙①<BR>\nｶﾅ</P>\n-- <BR>\n﨑<BR>\n</BODY></HTML>\n"}}},
    };
    std::vector<std::string> tokens, articles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tokens.push_back(compose_testing::Token());
        // The signature opens with "-- " itself.
        CPostDlg& dlg = Open(kInnHost, kGroupPost, name, QStringLiteral("-- \n﨑"));
        HtmlBox(&dlg)->setChecked(c.bHtml);
        Post(dlg, subject, QString::fromStdString(tokens.back()) + u'\n' + c.body, Answer::Enter);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        articles.push_back(compose_testing::FindArticle(kGroupPost, tokens.back()));
        ASSERT_FALSE(articles.back().empty());
        m_post.reset();
    }
    // All articles are read in one call, and the results come back in the same order.
    const auto reads = compose_testing::ReadStrictly(articles);
    ASSERT_EQ(reads.size(), std::size(cases));
    for (std::size_t k = 0; k < reads.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(reads[k].error, "") << articles[k];
        EXPECT_EQ(reads[k].headerDefects, "");
        EXPECT_EQ(QString::fromStdString(reads[k].subject), subject);
        EXPECT_EQ(QString::fromStdString(reads[k].name), name);
        std::vector<compose_testing::StrictRead::Part> parts = cases[k].parts;
        for (std::size_t i = 0; i < parts.size(); ++i)
            parts[i].text = tokens[k] + (cases[k].bHtml && i == 0 ? "" : "\n") + parts[i].text;
        EXPECT_EQ(reads[k].parts, parts);
    }
}

}  // namespace
