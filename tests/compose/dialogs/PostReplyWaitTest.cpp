// "投稿" while the article's reply is awaited: a warning opened from the post's pump and left open
// far longer than the idle limit does not turn a taken article into a failure, and a connection
// lost after the whole article went out is told as a post that may have been made.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/personal/Environment.h"
#include "kestro/widgets/QtText.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/ScriptedServer.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

constexpr auto kIdleLimit = 300ms;

class PostReplyWaitTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        nntp_testing::ShortenIdleTimeout(kIdleLimit);
        personal::WriteEnvironment(m_work / "kestro.ini", {"taro", "taro@example.jp", ""});
    }
    void TearDown() override {
        m_post.reset();
        nntp_testing::ShortenIdleTimeout(0ms);
        nntp_testing::RedirectNntpPort(0);
        ComposeTest::TearDown();
    }
    CPostDlg& Open() {
        m_post = std::make_unique<CPostDlg>();
        m_post->m_strServer = "127.0.0.1";
        m_post->m_strGroup = "fj.test";
        m_post->m_pszReferences = "<parent@x>";
        m_post->m_strSettingsPath = (m_work / "kestro.ini").string();
        m_post->show();
        Edit(m_post.get(), 1017)->setText(QStringLiteral("件名"));
        Body(m_post.get())->setPlainText(QStringLiteral("本文"));
        QCoreApplication::processEvents();
        return *m_post;
    }

    std::unique_ptr<CPostDlg> m_post;
};

// The check box's warning, opened from the pump while "240" is on its way, stays open for five
// idle limits: the reply that came meanwhile is read and the dialog ends as posted.
TEST_F(PostReplyWaitTest, AWarningLeftOpenDuringTheWaitKeepsThePost) {
    ScriptedServer server;
    server.Greet("200 ok\r\n")
        .Expect("POST", "340 go\r\n")
        .ExpectArticle("240 posted\r\n", Delivery::CutAt({1}, 300ms));
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    CPostDlg& dlg = Open();

    QStringList messages;
    bool warned = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // The article is out: the HTML check box, clicked now, warns from inside the wait.
            if (!warned && dlg.IsPosting() && server.Received().size() >= 5) {
                warned = true;
                // From an event of its own: this timer does not fire again inside its own call.
                QTimer::singleShot(0, &dlg, [&dlg] { HtmlBox(&dlg)->click(); });
            }
            return;
        }
        if (box->text() == QStringLiteral("投稿してもよろしいですか？")) {
            box->button(QMessageBox::Ok)->click();
        } else if (box->windowTitle() == QStringLiteral("ＨＴＭＬ形式での送信注意事項")) {
            if (!box->property("held").toBool()) {
                box->setProperty("held", true);
                QTimer::singleShot(5 * kIdleLimit, box,
                                   [box] { box->button(QMessageBox::Cancel)->click(); });
            }
        } else {
            messages << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    Control<QPushButton>(&dlg, 1)->click();

    EXPECT_TRUE(warned);
    EXPECT_EQ(messages, QStringList{});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(server.WaitDone(10s));
}

// The connection ends after the whole article went out and before its reply: the message says the
// article may have been posted, and the dialog keeps every field for the user to check first.
TEST_F(PostReplyWaitTest, ALostReplyIsToldAsAPostThatMayHaveBeenMade) {
    const QString maybe = kestro::FromSjis(
        nntp::OutcomeText(nntp::NntpAction::Posting, nntp::Outcome::ConnectionLost, 0));
    const struct {
        const char* name;
        After after;
    } cases[] = {{"closed", After::Close}, {"silent", After::Stall}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("", {}, c.after);
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        CPostDlg& dlg = Open();
        QStringList messages;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start();
        Control<QPushButton>(&dlg, 1)->click();

        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[1].startsWith(maybe)) << messages[1].toStdString();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("件名"));
        EXPECT_EQ(dlg.m_pszReferences, "<parent@x>");
        m_post.reset();
    }
}

}  // namespace
