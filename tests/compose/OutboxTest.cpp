// The outbox: posts kept whole, one file each, and sent later; one the server refuses stays,
// and a server that cannot be reached leaves every post where it is.
#include <gtest/gtest.h>

#include <fstream>

#include "kestro/compose/CancelLock.h"
#include "kestro/compose/Outbox.h"
#include "kestro/nntp/NntpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

using namespace compose;
using test_support::ScriptedServer;

namespace {

// The view drops status text and message pumping, so SendOutbox runs without a window.
class QuietView : public IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

// Each test gets its own folder holding a settings file with a name and address, and the cancel
// secret path points inside it. TearDown clears the secret source and resets the port redirect to
// 0, so later tests reach neither.
class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_work / "kestro.ini", std::ios::binary)
            << "[ENVIRONMENT]\r\nNAME=Taro\r\nEMAIL=taro@example.jp\r\n";
        SetCancelSecretSource({nullptr, m_work / "secret"});
    }
    void TearDown() override {
        SetCancelSecretSource({});
        nntp_testing::RedirectNntpPort(0);
    }
    PostRequest Request(const std::string& subject) const {
        PostRequest request;
        request.strServer = "127.0.0.1";
        request.strGroup = "fj.test,fj.misc";
        request.strSubject = subject;
        // The body holds non-ASCII bytes, a line starting with a dot and an empty line, and each
        // must come back unchanged.
        request.strBody = "line \x93\xfa\x96\x7b\r\n.dot\r\n\r\n";
        request.strReferences = "<a@b> <c@d>";
        request.strFollowupTo = "fj.misc";
        // The Message-ID is built from the subject, so each saved post is distinct and the sent
        // one can be found by it.
        request.strMessageId = "<" + subject + "@example.jp>";
        // Only the subject "html" switches to HTML and UTF-8, so the loop covers both charsets.
        request.bHtml = subject == "html";
        request.charset = subject == "html" ? ArticleCharset::Utf8 : ArticleCharset::Iso2022Jp;
        request.settingsPath = m_work / "kestro.ini";
        return request;
    }
    test_support::TempFolder m_work;
};

TEST_F(OutboxTest, APostIsKeptWholeAndComesBackAsItWas) {
    for (const char* subject : {"plain", "html"}) {
        const PostRequest request = Request(subject);
        const std::filesystem::path file = SaveToOutbox(m_work.path(), request);
        ASSERT_FALSE(file.empty());
        PostRequest loaded;
        loaded.settingsPath = request.settingsPath;
        ASSERT_TRUE(LoadOutboxPost(file, loaded));
        EXPECT_EQ(loaded.strServer, request.strServer);
        EXPECT_EQ(loaded.strGroup, request.strGroup);
        EXPECT_EQ(loaded.strSubject, request.strSubject);
        EXPECT_EQ(loaded.strBody, request.strBody);
        EXPECT_EQ(loaded.strReferences, request.strReferences);
        EXPECT_EQ(loaded.strFollowupTo, request.strFollowupTo);
        EXPECT_EQ(loaded.strMessageId, request.strMessageId);
        EXPECT_EQ(loaded.bHtml, request.bHtml);
        EXPECT_EQ(loaded.charset, request.charset);
    }
    // The two passes of the loop leave two files in the outbox.
    EXPECT_EQ(OutboxPosts(m_work.path()).size(), 2u);
    // A file cut short (a kill while it was written elsewhere) is no post.
    const std::filesystem::path cut = m_work / "outbox" / "0-cut.post";
    // The file sits in the outbox folder but stops after "GROUP ", so LoadOutboxPost must refuse
    // it rather than fill a partial request.
    std::ofstream(cut, std::ios::binary) << "SERVER MTI3LjAuMC4x\r\nGROUP ";
    PostRequest loaded;
    EXPECT_FALSE(LoadOutboxPost(cut, loaded));
}

TEST_F(OutboxTest, SendingTakesOutWhatWasSentAndKeepsTheRest) {
    SaveToOutbox(m_work.path(), Request("first"));
    SaveToOutbox(m_work.path(), Request("second"));
    SaveToOutbox(m_work.path(), Request("third"));
    ScriptedServer server;
    // The script holds three connections, one per post, taken in order. The first post is accepted
    // with 240 and the second is refused with 441. On the third connection the server greets with
    // 400 and closes. The expected result is one sent, two left, and one message for each post
    // left.
    server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("240 ok\r\n");
    server.Connection().Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle(
        "441 no such group\r\n");
    server.Connection().Greet("400 busy\r\n", {}, test_support::After::Close);
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    QuietView view;
    const OutboxResult result = SendOutbox(m_work.path(), m_work / "kestro.ini", view);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(result.nSent, 1);
    EXPECT_EQ(result.nLeft, 2);
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0], "441 no such group\r\n");
    const auto left = OutboxPosts(m_work.path());
    ASSERT_EQ(left.size(), 2u);
    PostRequest second;
    // Among the kept files, the test expects the refused post first. The refused post stays in the
    // outbox just like the one that never reached the server.
    ASSERT_TRUE(LoadOutboxPost(left[0], second));
    EXPECT_EQ(second.strSubject, "second");
    // The first went out with its kept Message-ID.
    const std::vector<std::string> sent = server.Received(0);
    // Received(0) holds the lines of the first connection. The kept Message-ID must appear there
    // as an unchanged header line, so sending does not make up a new one.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Message-ID: <first@example.jp>"), sent.end());
}

}  // namespace
