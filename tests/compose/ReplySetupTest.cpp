// The reply's subject, references and quote file, from the group's header database and the
// selected part list entry.
#include <gtest/gtest.h>

#include "kestro/compose/OwnArticle.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Paths.h"
#include "tests/support/TempFolder.h"

namespace {

// A subject is kept when it starts with "re:" in any case followed by a blank. Otherwise "Re: " is
// put in front, so "Re:hello" becomes "Re: Re:hello". An empty subject stays empty instead of
// becoming "Re: ".
TEST(ReplySubject, ReOnlyWithColonAndBlankIsKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"Re: hello", "Re: hello"},
        {"RE: hello", "RE: hello"},
        {"re: hello", "re: hello"},
        {"rE: x", "rE: x"},
        {"Re:hello", "Re: Re:hello"},
        {"Re hello", "Re: Re hello"},
        {"Fwd: hello", "Re: Fwd: hello"},
        {"Re: ", "Re: "},
        {"Re:", "Re: Re:"},
        {"\x93\xfa\x96\x7b", "Re: \x93\xfa\x96\x7b"},
        {"", ""},
    };
    for (const auto& [orig, subject] : cases)
        EXPECT_EQ(compose::ReplySubject(orig), subject) << orig;
}

// Only ".htm" counts, in any case, and only when it comes after the last dot of the file name. So
// "x.html" does not count, and neither does a dot in a folder name.
TEST(IsHtmlQuoteFile, ExtensionFromTheLastDotInAnyCase) {
    EXPECT_TRUE(compose::IsHtmlQuoteFile("/tmp/k/1HtmlText2.htm"));
    EXPECT_TRUE(compose::IsHtmlQuoteFile("/tmp/k/x.HTM"));
    EXPECT_FALSE(compose::IsHtmlQuoteFile("/tmp/k/x.html"));
    EXPECT_FALSE(compose::IsHtmlQuoteFile("/tmp/k/body.txt"));
    EXPECT_FALSE(compose::IsHtmlQuoteFile("/tmp/k.htm/x"));
    EXPECT_FALSE(compose::IsHtmlQuoteFile(""));
}

// SetUp creates the group's folder and a header table with two rows. Row 10 has no references. Row
// 11 stores the chain "<one@x> <ten@x>".
class PrepareReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const store::GroupFiles files(m_work.path(), "news.example", "fj.test");
        ASSERT_TRUE(files.MakeFolder());
        const auto mdb = files.HeaderMdb();
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
        store::CHeaderRowWriter writer(mdb);
        // The fields are given by position. The results below show that the second is the
        // Message-ID, the fourth the subject and the sixth the references.
        ASSERT_TRUE(writer.Store({"10", "<ten@x>", "a", "Top", "", "", "", "", ""}));
        ASSERT_TRUE(
            writer.Store({"11", "<eleven@x>", "b", "Re: Top", "", "<one@x> <ten@x>", "", "", ""}));
        ASSERT_TRUE(writer.Commit());
    }
    // The request has an article selected and the given label. Part selection stays off unless a
    // test turns it on.
    compose::ReplyRequest Request(const std::string& label) const {
        compose::ReplyRequest r;
        r.workDir = m_work.path();
        r.strServer = "news.example";
        r.strGroup = "fj.test";
        r.bArticleSelected = true;
        r.strHeaderLabel = label;
        return r;
    }
    test_support::TempFolder m_work;
};

// The label's number, up to the first blank, is looked up. References are the stored chain
// followed by the article's own Message-ID, so 11 gives "<one@x> <ten@x> <eleven@x>". For a number
// no longer stored, the subject comes from the label text and the references are empty. With no
// part selected there is no quote file.
TEST_F(PrepareReplyTest, ReferencesAreTheStoredChainThenTheArticleItself) {
    struct Case {
        const char* label;
        const char* subject;
        const char* references;
    } const cases[] = {
        {"10 Top", "Top", "<ten@x>"},
        {"11 Re: Top", "Re: Top", "<one@x> <ten@x> <eleven@x>"},
        {"12 Gone", "Gone", ""},  // no longer in the database
        {"10", "", ""},           // no blank: nothing to look up
    };
    for (const Case& c : cases) {
        const compose::ReplySetup setup = compose::PrepareReply(Request(c.label));
        EXPECT_EQ(setup.strOrigSubject, c.subject) << c.label;
        EXPECT_EQ(setup.strReferences, c.references) << c.label;
        EXPECT_EQ(setup.strQuoteFile, "") << c.label;
    }
}

// Entries with a colon name header.txt and body.txt. Otherwise the text after the blank names the
// file, ending in ".htm" when the part data is 1 and ".txt" when it is 0. Every file lies in the
// platform's part folder.
TEST_F(PrepareReplyTest, QuoteFileIsThePartFileOfTheSelectedEntry) {
    struct Case {
        const char* entry;
        int data;
        const char* file;
    } const cases[] = {
        {"0: Header", 0, "header.txt"},
        {"1: Body", 0, "body.txt"},
        {"2 PlainText1", 0, "PlainText1.txt"},
        {"3 HtmlText2", 1, "HtmlText2.htm"},
    };
    for (const Case& c : cases) {
        compose::ReplyRequest r = Request("10 Top");
        r.bPartSelected = true;
        r.strPartText = c.entry;
        r.nPartData = c.data;
        EXPECT_EQ(compose::PrepareReply(r).strQuoteFile, (platform::PartFolder() / c.file).string())
            << c.entry;
    }
}

TEST_F(PrepareReplyTest, NoArticleSelectedGivesNoSubjectAndNoReferences) {
    compose::ReplyRequest r = Request("10 Top");
    r.bArticleSelected = false;
    // The label would match row 10, but without an article selected nothing is looked up.
    const compose::ReplySetup setup = compose::PrepareReply(r);
    EXPECT_EQ(setup.strOrigSubject, "");
    EXPECT_EQ(setup.strReferences, "");
}

}  // namespace

namespace {

// Where a reply goes, from the Followup-To of the article replied to.
TEST(ApplyFollowupTo, GroupsOrTheAuthorsAddress) {
    // Followup-To is split on commas, blanks are trimmed and empty entries are dropped. "poster"
    // on its own, in any case, turns the reply into mail: it goes to the Reply-To address when
    // there is one, and to the From address otherwise. Mixed with groups, "poster" is kept as one
    // of the group names.
    const struct {
        const char* followupTo;
        const char* replyTo;
        const char* groups;
        bool bPoster;
        const char* address;
    } cases[] = {
        {"", "", "", false, ""},
        {"fj.test", "", "fj.test", false, ""},
        {" fj.a , fj.b,,", "", "fj.a,fj.b", false, ""},
        {"poster", "", "", true, "taro@example.jp"},
        {"Poster", "Mail Me <mail@example.jp>", "", true, "mail@example.jp"},
        {"poster,fj.test", "", "poster,fj.test", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.followupTo);
        compose::ArticleHeader article;
        article.strFrom = "Taro <taro@example.jp>";
        article.strFollowupTo = c.followupTo;
        article.strReplyTo = c.replyTo;
        compose::ReplySetup setup;
        compose::ApplyFollowupTo(article, setup);
        EXPECT_EQ(setup.strGroups, c.groups);
        EXPECT_EQ(setup.bPoster, c.bPoster);
        EXPECT_EQ(setup.strMailAddress, c.address);
    }
}

}  // namespace
