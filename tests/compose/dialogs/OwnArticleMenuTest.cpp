// The header tree's menu offers a cancel and a replacement for the user's own articles only; the
// cancel withdraws the article from the server, the replacement takes its place (INN).
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <fstream>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/CancelLock.h"
#include "kestro/compose/OwnArticle.h"
#include "kestro/personal/Environment.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/compose/PostedArticles.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/InnServer.h"

using namespace test_support;

namespace {

// The view ignores status text and pumping, so CArticlePost can post without a window.
class QuietView : public compose::IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

// Only the number, Message-ID and subject are filled in; the other fields keep their defaults.
HeaderRecord Row(const std::string& num, const std::string& id, const std::string& sub) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = sub;
    return r;
}

class OwnArticleMenuTest : public ComposeTest {
protected:
    // Each test is skipped when the local INN server is not up. A fixed secret is written and set
    // as the cancel secret source, so the posting and the menu's later check of the user's own
    // article use the same secret.
    void SetUp() override {
        ComposeTest::SetUp();
        if (!InnIsUp()) GTEST_SKIP() << "the local news server is not running (scripts/inn-start)";
        std::ofstream(m_base / "secret", std::ios::binary) << "menu-test-secret-0123456789\n";
        compose::SetCancelSecretSource({nullptr, m_base / "secret"});
    }
    void TearDown() override {
        // The secret source is cleared before the base fixture tears down the folders that hold
        // it.
        compose::SetCancelSecretSource({});
        ComposeTest::TearDown();
    }
    // Posts an article of the user's from another working folder (so only its lock tells it is
    // the user's); its Message-ID.
    std::string PostOwn(const std::string& subject) {
        // create_directory leaves an existing folder alone, so PostOwn can be called more than
        // once in a test.
        std::filesystem::create_directory(m_base / "elsewhere");
        const std::filesystem::path ini = m_base / "elsewhere" / "kestro.ini";
        personal::WriteEnvironment(ini, {"Taro", "taro@example.jp", ""});
        compose::PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = subject;
        request.strBody = "the first text\r\n";
        request.settingsPath = ini;
        QuietView view;
        compose::CArticlePost post(view);
        std::string message;
        // The post must succeed, and on failure the message is streamed. MessageId then gives the
        // Message-ID the article went out with, which the tests use to fetch and check it.
        EXPECT_EQ(post.Run(request, message), compose::PostResult::Posted) << message;
        return post.MessageId();
    }
    // Caches the article as the server gives it, under number in the group's header database.
    void Cache(const store::GroupFiles& files, const std::string& number, const std::string& id) {
        LineClient client;
        std::vector<std::string> lines;
        ASSERT_TRUE(client.Open());
        // The article is fetched by Message-ID, and a 220 reply is required before its lines are
        // read.
        ASSERT_TRUE(client.Command("ARTICLE " + id).starts_with("220"));
        ASSERT_TRUE(client.ReadBody(lines));
        std::ofstream out(files.CacheFile(id), std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
        // The header row makes the cached article appear in the tree under that number.
        AddHeaderRows(files.HeaderMdb(), {Row(number, id, "subject " + number)});
    }
    void OpenGroup(const std::vector<std::string>& ids) {
        // The settings select the test group on the local server, so the tree offers it once the
        // application starts, and the path below opens it.
        WriteIni("[ENVIRONMENT]\nNAME=Taro\nEMAIL=taro@example.jp\n[NNTPREG10]\nSelected=1\n"
                 "[Selection]\n0=127.0.0.1,kestro.test.post\n");
        const store::GroupFiles files(m_work, kInnHost, kGroupPost);
        files.MakeFolder();
        // Numbers start at 1 in the order given, so the first Message-ID becomes entry "1".
        for (std::size_t i = 0; i < ids.size(); ++i) Cache(files, std::to_string(i + 1), ids[i]);
        Start();
        Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "kestro", "test", "post"}));
    }
    // The handle of the header tree entry of number; 0 when none.
    long long Header(const std::string& number) {
        const CHeaderPane& headers = m_dlg->Headers();
        // NextOf(0) gives the first entry, and 0 ends the walk. Matching the number plus a blank
        // keeps "1" from matching an entry "10".
        for (long long h = headers.NextOf(0); h; h = headers.NextOf(h))
            if (headers.Label(h).rfind(number + " ", 0) == 0) return h;
        return 0;
    }
    static QStringList Names(QMenu* menu) {
        QStringList names;
        // Only actions with an object name are collected, so separators and other unnamed entries
        // are left out.
        for (QAction* action : menu->actions())
            if (!action->objectName().isEmpty()) names << action->objectName();
        return names;
    }
    static std::string Stat(const std::string& id) {
        LineClient client;
        // The three-digit status is 223 while the server has the article and 430 once it is gone.
        // "no server" stands in when the connection fails.
        return client.Open() ? client.Command("STAT " + id).substr(0, 3) : "no server";
    }
};

TEST_F(OwnArticleMenuTest, TheUsersArticleCanBeCancelledAndNoOtherIsOffered) {
    const std::string own = PostOwn("own article " + compose_testing::Token());
    OpenGroup({own, "<plain-1@kestro.test>"});
    // Entry 2 is a Message-ID the user never posted, so its menu must offer neither cancel nor
    // replacement.
    std::unique_ptr<QMenu> foreign(m_dlg->MakeHeaderMenu(Header("2")));
    EXPECT_FALSE(Names(foreign.get()).contains(QStringLiteral("menuCancelArticle")));
    EXPECT_FALSE(Names(foreign.get()).contains(QStringLiteral("menuSupersedeArticle")));

    std::unique_ptr<QMenu> menu(m_dlg->MakeHeaderMenu(Header("1")));
    QAction* cancel = menu->findChild<QAction*>(QStringLiteral("menuCancelArticle"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("menuSupersedeArticle")), nullptr);

    // Asked first: Cancel sends nothing.
    WhenModal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("この記事を取り消してもよろしいですか？"));
        box->button(QMessageBox::Cancel)->click();
    });
    // Answering Cancel in the question box leaves the article on the server, so STAT still returns
    // 223.
    cancel->trigger();
    EXPECT_EQ(Stat(own), "223");

    QString told;
    WhenModal<QMessageBox>([&told](QMessageBox* box) {
        box->button(QMessageBox::Ok)->click();
        // After OK, the next message box is expected to report the result, and AnswerMessageBox
        // records its text in told.
        AnswerMessageBox(&told);
    });
    cancel->trigger();
    EXPECT_EQ(told, QStringLiteral("記事の取り消しを送りました。"));
    // The cancel removes only the user's article; the other one is still there.
    EXPECT_EQ(Stat(own), "430");
    EXPECT_EQ(Stat("<plain-1@kestro.test>"), "223");
}

TEST_F(OwnArticleMenuTest, AReplacementIsComposedFromTheArticleAndTakesItsPlace) {
    const std::string subject = "to be replaced " + compose_testing::Token();
    const std::string own = PostOwn(subject);
    OpenGroup({own});
    std::unique_ptr<QMenu> menu(m_dlg->MakeHeaderMenu(Header("1")));
    QAction* supersede = menu->findChild<QAction*>(QStringLiteral("menuSupersedeArticle"));
    ASSERT_NE(supersede, nullptr);
    const std::string token = compose_testing::Token();
    QString shownSubject, shownGroup;
    // The handler is registered before the trigger because the compose dialog is modal. The nested
    // handler answers the posting question raised by the button with id 1.
    WhenModal<CPostDlg>([&](CPostDlg* dlg) {
        shownSubject = Edit(dlg, 1017)->text();
        shownGroup = Edit(dlg, 1014)->text();
        // The body is replaced with a fresh token so the replacement can be found on the server by
        // FindArticle.
        Body(dlg)->setPlainText(QString::fromStdString(token + "\nthe corrected text"));
        WhenModal<QMessageBox>([](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("投稿してもよろしいですか？"));
            box->button(QMessageBox::Ok)->click();
        });
        Control<QPushButton>(dlg, 1)->click();
    });
    supersede->trigger();
    EXPECT_EQ(shownSubject.toStdString(), subject);
    EXPECT_EQ(shownGroup.toStdString(), kGroupPost);
    // Posting the replacement removes the original, and the new article names it in its Supersedes
    // header.
    EXPECT_EQ(Stat(own), "430");
    const std::string replacement = compose_testing::FindArticle(kGroupPost, token);
    EXPECT_NE(replacement.find("Supersedes: " + own), std::string::npos) << replacement;
}

}  // namespace
