// Message ids longer than a field (255 bytes) cannot be stored whole, and a cut one could never
// be fetched: "更新" leaves such a header out and says how many it left; an article whose stored
// id cannot be fetched (a cut id kept by an older update) says so when it is clicked.
#include <QLabel>

#include "AppFixture.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

using test_support::ScriptedServer;
using namespace std::chrono_literals;

namespace {

std::string Head(long n, const std::string& id) {
    return "221 " + std::to_string(n) + " " + id + " head\r\nFrom: u@example.jp\r\nSubject: s" +
           std::to_string(n) + "\r\nMessage-ID: " + id + "\r\n.\r\n";
}

class LongMessageIdTest : public GroupWindowTest {
protected:
    QLabel* Status() const { return m_dlg->findChild<QLabel*>("ctl1032"); }
};

TEST_F(LongMessageIdTest, UpdateLeavesOutAHeaderWhoseIdIsTooLongAndSaysSo) {
    const std::string longId = "<" + std::string(254, 'x') + "@example.jp>";   // 267 bytes
    const std::string fitting = "<" + std::string(241, 'y') + "@example.jp>";  // 255 bytes
    ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n")
        .Expect("HEAD 1", Head(1, "<a1@example.jp>"))
        .Expect("HEAD 2", Head(2, longId))
        .Expect("HEAD 3", Head(3, fitting));
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Open("127.0.0.1", "fj.test");
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    Button(1006)->click();
    EXPECT_TRUE(server.WaitDone(30s));

    const std::vector<HeaderRecord> rows = store::ReadHeaders(m_mdb);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].MESID, "<a1@example.jp>");
    EXPECT_EQ(rows[1].MESID, fitting);
    EXPECT_EQ(HeaderLabels().size(), 2u);
    EXPECT_EQ(Status()->text(), QStringLiteral("新しいヘッダー 2 件  "
                                               "Message-ID が長すぎる記事 1 件は保存しませんでした"));
}

TEST_F(LongMessageIdTest, AClickOnAnArticleWhoseIdCannotBeFetchedSaysSo) {
    Open("127.0.0.1", "fj.test");
    // A row an older update stored with its id cut to the field: no ">" at its end.
    AddHeaderRows(m_mdb, {HeaderRow("1", "<" + std::string(254, 'x'), "cut")});
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    SelectHeader(Header("1 "));
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsBusy(); }));
    EXPECT_EQ(Status()->text(), CKestroDlg::ArticleNotFetchedText());
    EXPECT_EQ(store::ReadHeaders(m_mdb)[0].READ, "") << "an article never shown stays unread";
}

}  // namespace
