// The NNTP dialogue against the real INN server that scripts/inn-start runs on 127.0.0.1:119.
#include <gtest/gtest.h>
#include <algorithm>

#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"

namespace {

using namespace test_support;

class Inn : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL is a fatal failure inside SetUp, so gtest skips the test body; the test is
        // marked failed, not skipped, when the server is down.
        if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
        std::string message;
        ASSERT_TRUE(nntp::OpenConnection(client, kInnHost, nntp::NntpAction::HeaderUpdate, message))
            << message;
    }
    // TearDown runs even when SetUp failed, so CloseConnection can be handed a client that never
    // opened.
    void TearDown() override { nntp::CloseConnection(client); }
    CNntpClient client;
};

// This test uses its own client rather than the fixture's, because it must connect by name instead
// of by kInnHost.
TEST(InnHost, LocalhostReachesTheServer) {
    // "localhost" may resolve to ::1 first, where nothing listens; the next address is tried.
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "localhost", nntp::NntpAction::ServerSearch, message));
    long first = 0, last = 0;
    // A successful GROUP proves the connection reached a live server, not just an open socket.
    EXPECT_TRUE(nntp::SelectGroup(client, kGroupPlain, first, last));
    nntp::CloseConnection(client);
}

TEST_F(Inn, ListShowsTheTestGroups) {
    ASSERT_TRUE(client.List());
    std::vector<std::string> names;
    for (int i = 0; i < client.GetGroupCount(); ++i) names.push_back(client.GetGroupName(i));
    for (const char* group :
         {kGroupPlain, kGroupJapanese, kGroupLarge, kGroupEmpty, kGroupPost, kGroupFill})
        EXPECT_NE(std::find(names.begin(), names.end(), group), names.end()) << group;
    // A second pass checks one group's fields; std::stol throws if strLast is not numeric, which
    // also fails the test.
    for (int i = 0; i < client.GetGroupCount(); ++i) {
        if (client.GetGroupName(i) == kGroupPlain) {
            EXPECT_EQ(client.GetGroup(i).strPost, "y");
            EXPECT_EQ(std::stol(client.GetGroup(i).strLast), 3);
        }
    }
}

TEST_F(Inn, GroupGivesTheServersNumbers) {
    for (const char* group : {kGroupPlain, kGroupJapanese, kGroupEmpty, kGroupPost}) {
        long expectFirst = 0, expectLast = 0, first = -1, last = -1;
        // The expected range comes from InnGroupRange, a separate query to the server. first and
        // last start at -1, so a SelectGroup that leaves them unwritten cannot match.
        ASSERT_TRUE(InnGroupRange(group, expectFirst, expectLast)) << group;
        EXPECT_TRUE(nntp::SelectGroup(client, group, first, last)) << group;
        EXPECT_EQ(first, expectFirst) << group;
        EXPECT_EQ(last, expectLast) << group;
    }
    long first = 0, last = 0;
    // An unknown group must make SelectGroup return false.
    EXPECT_FALSE(nntp::SelectGroup(client, "kestro.test.no-such-group", first, last));
}

TEST_F(Inn, HeadOfEachPlainArticle) {
    long first = 0, last = 0;
    ASSERT_TRUE(nntp::SelectGroup(client, kGroupPlain, first, last));
    // The group must hold exactly three articles, so the loop below covers three real numbers plus
    // one past the end.
    ASSERT_EQ(last - first + 1, 3);
    std::vector<std::string> subjects;
    // The loop runs to last + 1 so that the final HEAD asks for a missing article. With first 1
    // and last 3, numbers 1 to 4 are asked, and only 4 must fail.
    for (long n = first; n <= last + 1; ++n) {
        std::vector<std::string> lines;
        bool ok =
            test_support::Head(client, n, [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(ok, n <= last) << n;
        for (const std::string& line : lines) {
            // substr(9) drops the nine characters of "Subject: ".
            if (line.starts_with("Subject: ")) subjects.push_back(line.substr(9));
        }
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"Plain article 1", "Re: Plain article 1",
                                                  "Plain article 3"}));
}

TEST_F(Inn, ArticleKeepsItsLinesAndIsoBytes) {
    long first = 0, last = 0;
    ASSERT_TRUE(nntp::SelectGroup(client, kGroupPlain, first, last));
    std::vector<std::string> lines;
    ASSERT_TRUE(nntp::ReadArticle(client, std::to_string(last),
                                  [&](const std::string& l) { lines.push_back(l); }));
    // The first empty line ends the headers, so the body is compared from the line after it.
    auto body = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(body, lines.end());
    // The lone "." is a body line, so the reader must end the article only at the real terminator,
    // not at this line.
    EXPECT_EQ(std::vector<std::string>(body + 1, lines.end()),
              (std::vector<std::string>{"Below is a line holding only a dot.", ".",
                                        "..and one that begins with a dot."}));

    ASSERT_TRUE(nntp::SelectGroup(client, kGroupJapanese, first, last));
    lines.clear();
    ASSERT_TRUE(nntp::ReadArticle(client, std::to_string(first),
                                  [&](const std::string& l) { lines.push_back(l); }));
    // "こんにちは、世界。" in ISO-2022-JP
    const std::string hello = "\x1b$B$3$s$K$A$O!\"@$3&!#\x1b(B";
    EXPECT_NE(std::find(lines.begin(), lines.end(), hello), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Message-ID: <jp-1@kestro.test>"), lines.end());
    // An article number the group lacks must make ReadArticle return false.
    EXPECT_FALSE(nntp::ReadArticle(client, "999999", [](const std::string&) {}));
}

TEST_F(Inn, ALargeArticleArrivesWhole) {
    long first = 0, last = 0;
    ASSERT_TRUE(nntp::SelectGroup(client, kGroupLarge, first, last));
    int numbered = 0;
    std::string lastLine;
    ASSERT_TRUE(nntp::ReadArticle(client, std::to_string(first), [&](const std::string& line) {
        if (line.starts_with("Line ")) ++numbered;
        lastLine = line;
    }));
    // Both the count and the final line must be right, which shows the reply was neither cut short
    // nor run into the next one.
    EXPECT_EQ(numbered, 3000);
    EXPECT_TRUE(lastLine.starts_with("Line 3000 ")) << lastLine;
    // The next command reads its own reply.
    std::vector<std::string> lines;
    // The HEAD reply must contain this article's own Message-ID, so no leftover of the large reply
    // was taken as its answer.
    EXPECT_TRUE(
        test_support::Head(client, first, [&](const std::string& l) { lines.push_back(l); }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Message-ID: <large-1@kestro.test>"),
              lines.end());
}

TEST_F(Inn, PostIsAcceptedWith240) {
    long before = 0, after = 0, first = 0;
    // The last number before posting is taken from the server directly, not through the client
    // under test.
    ASSERT_TRUE(InnGroupRange(kGroupPost, first, before));
    std::string reply;
    ASSERT_TRUE(nntp::BeginPost(client, reply)) << reply;
    for (const char* line :
         {"From: Tester <tester@example.com>", "Newsgroups: kestro.test.post",
          "Subject: posted by the transport test", "", "A body line.", ".", "The end."})
        ASSERT_TRUE(nntp::SendPostLine(client, line));
    ASSERT_TRUE(nntp::EndPost(client, reply)) << reply;
    ASSERT_TRUE(InnGroupRange(kGroupPost, first, after));
    // A larger last number shows the server stored the new article.
    EXPECT_GT(after, before);
    std::vector<std::string> lines;
    // SelectGroup overwrites after with the client's own view, and that number is the article read
    // back.
    ASSERT_TRUE(nntp::SelectGroup(client, kGroupPost, first, after));
    ASSERT_TRUE(nntp::ReadArticle(client, std::to_string(after),
                                  [&](const std::string& l) { lines.push_back(l); }));
    auto body = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(body, lines.end());
    EXPECT_EQ(std::vector<std::string>(body + 1, lines.end()),
              (std::vector<std::string>{"A body line.", ".", "The end."}));
}

}  // namespace
