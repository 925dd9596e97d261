// Articles asked for by message id: what a user gives is checked before it goes into a command
// line, and a parent outside the stored range comes from the INN server by its id ("ARTICLE <id>")
// into the article cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/MessageIdInput.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/TempFolder.h"

namespace {

using nntp::MessageIdProblem;

TEST(MessageIdInput, TakesAnIdWithOrWithoutBracketsAndRefusesTheRest) {
    const struct {
        std::string text;
        MessageIdProblem problem;
        std::string id;
    } cases[] = {
        {"<a.1@example.jp>", MessageIdProblem::None, "<a.1@example.jp>"},
        {"a.1@example.jp", MessageIdProblem::None, "<a.1@example.jp>"},
        {"  <a.1@example.jp>\r\n", MessageIdProblem::None, "<a.1@example.jp>"},
        {"", MessageIdProblem::Empty, ""},
        {" \t ", MessageIdProblem::Empty, ""},
        {"<a 1@example.jp>", MessageIdProblem::Blank, ""},
        {"<a@example.jp>\r\nQUIT", MessageIdProblem::Blank, ""},
        {"<a@b>\nPOST", MessageIdProblem::Blank, ""},
        {std::string("<a@b\0c>", 7), MessageIdProblem::Blank, ""},
        {"<a.example.jp>", MessageIdProblem::NoAt, ""},
        {"<@example.jp>", MessageIdProblem::NoAt, ""},
        {"<a@>", MessageIdProblem::NoAt, ""},
        {"<a@b", MessageIdProblem::NoAt, ""},
        {"<a<b@c>", MessageIdProblem::NoAt, ""},
        {"<" + std::string(244, 'a') + "@b.jp>", MessageIdProblem::TooLong, ""},
        {"<" + std::string(243, 'a') + "@b.jp>", MessageIdProblem::None,
         "<" + std::string(243, 'a') + "@b.jp>"},
    };
    for (const auto& c : cases) {
        std::string id = "left over";
        EXPECT_EQ(nntp::NormalizeMessageId(c.text, id), c.problem) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    // Only a normalised id is sent: anything else is Unavailable without a connection.
    test_support::TempFolder temp;
    const store::GroupFiles files(temp.path(), "127.0.0.1", test_support::kGroupCharset);
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCachedById(files, "<a@b>\r\nQUIT", message),
              nntp::CacheResult::Unavailable);
    EXPECT_EQ(nntp::EnsureArticleCachedById(files, "a@b", message),
              nntp::CacheResult::Unavailable);
}

// A reply stored by "更新" resumed past its parent: the parent is not in the header table, and
// comes from the server by the id the reply's References name, cached as any article.
TEST(MessageIdInn, AParentOutsideTheStoredRangeComesByItsId) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    const char* group = test_support::kGroupCharset;
    const std::string tag = std::to_string(::getpid()) + "." + std::to_string(std::time(nullptr));
    const std::string parentId = "<parent." + tag + "@guess.test>";
    const std::string replyId = "<reply." + tag + "@guess.test>";
    test_support::LineClient client;
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client
                    .Post({"From: a@example.jp", std::string("Newsgroups: ") + group,
                           "Subject: the parent " + tag, "Message-ID: " + parentId},
                          {"parent body"})
                    .starts_with("240"));
    long first = 0, parentNumber = 0;
    ASSERT_TRUE(test_support::InnGroupRange(group, first, parentNumber));
    ASSERT_TRUE(client
                    .Post({"From: b@example.jp", std::string("Newsgroups: ") + group,
                           "Subject: Re: the parent " + tag, "Message-ID: " + replyId,
                           "References: " + parentId},
                          {"reply body"})
                    .starts_with("240"));
    client.Close();
    long replyNumber = 0;
    ASSERT_TRUE(test_support::InnGroupRange(group, first, replyNumber));
    ASSERT_GT(replyNumber, parentNumber);

    test_support::TempFolder temp;
    test_support::CollectingRequest request(
        store::GroupFiles(temp.path(), test_support::kInnHost, group), temp.path() / "kestro.mdb",
        true);
    CDbAccess db;
    ASSERT_TRUE(db.CreateDatabase(request.mdbPath, "", 0));
    ASSERT_TRUE(request.files.MakeFolder());
    // "更新" resumes at LASTHEADER: past the parent, so the reply is stored and its parent not
    // (other suites may post to the group meanwhile: the reply need not be its last article).
    ASSERT_TRUE(store::WriteLastHeader(request.files.HeaderIni(), parentNumber + 1));
    test_support::QuietView view;
    std::string message;
    nntp::CHeaderUpdate update(view);
    ASSERT_EQ(update.Run(request, message), nntp::HeaderUpdateResult::Completed) << message;
    const auto rows = store::ReadHeaders(request.files.HeaderMdb());
    const auto reply = std::find_if(rows.begin(), rows.end(),
                                    [&](const HeaderRecord& r) { return r.MESID == replyId; });
    ASSERT_NE(reply, rows.end());
    EXPECT_EQ(reply->REF, parentId);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                             [&](const HeaderRecord& r) { return r.MESID == parentId; }));

    ASSERT_EQ(nntp::EnsureArticleCachedById(request.files, reply->REF, message),
              nntp::CacheResult::Fetched)
        << message;
    std::ifstream in(request.files.CacheFile(parentId), std::ios::binary);
    const std::string cached((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(cached.find("Subject: the parent " + tag + "\r\n"), std::string::npos);
    EXPECT_NE(cached.find("\r\n\r\nparent body\r\n"), std::string::npos);
    EXPECT_EQ(nntp::EnsureArticleCachedById(request.files, parentId, message),
              nntp::CacheResult::Cached);
    // An id the server does not have: nothing cached.
    EXPECT_EQ(nntp::EnsureArticleCachedById(request.files, "<none." + tag + "@guess.test>",
                                            message),
              nntp::CacheResult::Unavailable);
}

}  // namespace
