// "Message-ID を開く" over a host of its own (FakeHost): an id pasted without brackets opens the
// article from the INN server into the group's cache; an id with a blank or a line end, or without
// "@", is refused with a message and no connection.
#include <gtest/gtest.h>

#include <memory>

#include "kestro/app/MessageIdHandler.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "tests/app/AppFixture.h"
#include "tests/app/FakeHost.h"
#include "tests/support/InnServer.h"

namespace {

class MessageIdHandlerTest : public AppTest {
protected:
    FakeHost& MakeHost(const std::string& server, const std::string& group) {
        m_host = std::make_unique<FakeHost>(store::GroupFiles(m_work, server, group),
                                            (m_work / "kestro.ini").string(),
                                            (m_work / "kestro.mdb").string());
        return *m_host;
    }
    std::unique_ptr<FakeHost> m_host;
};

TEST_F(MessageIdHandlerTest, AnIdIsCheckedThenOpenedFromTheServer) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    // A scripted server would see any command sent: the refused ids go to a port nobody answers.
    FakeHost& refused = MakeHost("127.0.0.1:1", test_support::kGroupPlain);
    kestro::CMessageIdHandler check(refused);
    for (const char* text : {"", "<a b@c>", "<a@c>\r\nQUIT", "plain-1.kestro.test"})
        EXPECT_TRUE(check.Open(QString::fromUtf8(text)).empty()) << text;
    EXPECT_EQ(refused.messages.size(), 4);
    EXPECT_TRUE(refused.statuses.isEmpty()) << "nothing was sent";

    FakeHost& host = MakeHost(test_support::kInnHost, test_support::kGroupPlain);
    kestro::CMessageIdHandler handler(host);
    const std::filesystem::path cache = handler.Open(QStringLiteral(" plain-1@kestro.test "));
    ASSERT_FALSE(cache.empty()) << host.statuses.join("|").toStdString();
    EXPECT_EQ(cache, host.files.CacheFile("<plain-1@kestro.test>"));
    EXPECT_TRUE(store::IsArticleCached(cache));
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.stoppable, 0);

    EXPECT_TRUE(handler.Open(QStringLiteral("<no-such-article@kestro.test>")).empty());
    EXPECT_EQ(host.statuses.value(host.statuses.size() - 1),
              QStringLiteral("サーバーにこの記事はありません"));
}

}  // namespace
