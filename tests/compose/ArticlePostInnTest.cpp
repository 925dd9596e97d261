// Articles posted by CArticlePost to the local INN server, fetched back and read by Python's
// email package strictly in the charset they declare: every header and text part decodes without
// an error, the text is what was typed (in ISO-2022-JP with one 〓 for each character it lacks), and every
// byte is 7-bit.
#include <gtest/gtest.h>

#include "kestro/compose/ArticlePost.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/personal/Environment.h"
#include "tests/compose/PostedArticles.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempFolder.h"

using namespace compose;
using namespace test_support;

namespace {

class QuietView : public IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

class ArticlePostInnTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InnIsUp()) GTEST_SKIP() << "the local news server is not running (scripts/inn-start)";
        nntp_testing::RedirectNntpPort(0);
    }
    TempFolder m_folder{"kestro-post-charset"};
};

// Text a user writes, with characters ISO-2022-JP lacks, in UTF-8 (as typed), and as it reads
// after an ISO-2022-JP post.
const std::string kName = "髙橋 﨑子";
const std::string kNameJis = "〓橋 〓子";
const std::string kSubject = "Re: ①の件 Ⅱ ㈱ｶﾀｶﾅ";
const std::string kSubjectJis = "Re: 〓の件 〓 〓〓〓〓〓";

TEST_F(ArticlePostInnTest, EveryFormIsReadStrictlyInItsCharset) {
    std::string longLine;
    while (longLine.size() < 3000) longLine += "髙い=山﨑 ①② ";
    const struct {
        const char* what;
        ArticleCharset charset;
        bool bHtml;
        std::string name, subject, body, signature;
        // Expected, read back: name, subject, then each part's type, charset and text.
        std::string readName, readSubject;
        std::vector<std::string> parts;
    } cases[] = {
        {"UTF-8, plain",
         ArticleCharset::Utf8,
         false,
         kName,
         kSubject,
         "髙橋です。\r\n.dot ①\r\n" + longLine + "\r\nend \r\n",
         "-- \r\n﨑",
         kName,
         kSubject,
         {"text/plain", "utf-8", "髙橋です。\n.dot ①\n" + longLine + "\nend \n-- \n﨑\n\n"}},
        {"UTF-8, HTML",
         ArticleCharset::Utf8,
         true,
         kName,
         kSubject,
         "<HTML><BODY>\r\n<P>①髙<BR>\r\n.次</P>\r\n</BODY></HTML>",
         "--\r\nｱｲｳ",
         kName,
         kSubject,
         {"text/plain", "utf-8", "①髙\n.次\n--\nｱｲｳ\n", "text/html", "utf-8",
          "<HTML><BODY>\n<P>①髙<BR>\n.次</P>\n\n--<BR>\nｱｲｳ<BR>\n</BODY></HTML>\n"}},
        {"UTF-8, text that would fit",
         ArticleCharset::Utf8,
         false,
         "山田 太郎",
         "日本語 subject",
         "本文",
         "",
         "山田 太郎",
         "日本語 subject",
         {"text/plain", "utf-8", "本文\n\n"}},
        {"ISO-2022-JP kept all the same",
         ArticleCharset::Iso2022Jp,
         false,
         kName,
         kSubject,
         "髙橋です ｱｲｳ\r\n①Ⅱ㈱",
         "﨑",
         kNameJis,
         kSubjectJis,
         {"text/plain", "iso-2022-jp", "〓橋です 〓〓〓\n〓〓〓\n〓\n\n"}},
        {"ISO-2022-JP, HTML",
         ArticleCharset::Iso2022Jp,
         true,
         kName,
         kSubject,
         "<P>①髙<BR>",
         "",
         kNameJis,
         kSubjectJis,
         {"text/plain", "iso-2022-jp", "〓〓\n", "text/html", "iso-2022-jp",
          "<P>〓〓<BR>\n</BODY></HTML>\n"}},
        {"ISO-2022-JP, a name of Japanese words and plain text",
         ArticleCharset::Iso2022Jp,
         false,
         "山田 一郎 (Ichiro) 鈴木",
         "件名",
         "本文",
         "",
         "山田 一郎 (Ichiro) 鈴木",
         "件名",
         {"text/plain", "iso-2022-jp", "本文\n\n"}},
        {"a plain name with a comma and a dot",
         ArticleCharset::Iso2022Jp,
         false,
         "Suzuki, Ichiro \"I.\"",
         "subject",
         "body",
         "",
         "Suzuki, Ichiro \"I.\"",
         "subject",
         {"text/plain", "iso-2022-jp", "body\n\n"}},
        {"UTF-8, characters outside code page 932",
         ArticleCharset::Utf8,
         false,
         "Zoë 👍🏽",
         "Re: 絵文字😀とcafé、𠮷野家",
         "絵文字😀とcafé、𠮷野家\r\n👩‍👩‍👧‍👦 Straße €",
         "-- \r\n𠮷",
         "Zoë 👍🏽",
         "Re: 絵文字😀とcafé、𠮷野家",
         {"text/plain", "utf-8", "絵文字😀とcafé、𠮷野家\n👩‍👩‍👧‍👦 Straße €\n-- \n𠮷\n\n"}},
        {"ISO-2022-JP, one 〓 for each character outside code page 932",
         ArticleCharset::Iso2022Jp,
         false,
         "山田",
         "Re: 絵文字😀とcafé、𠮷野家",
         "絵文字😀とcafé",
         "",
         "山田",
         "Re: 絵文字〓とcaf〓、〓野家",
         {"text/plain", "iso-2022-jp", "絵文字〓とcaf〓\n\n"}},
        {"UTF-8, a plain name with a comma",
         ArticleCharset::Utf8,
         false,
         "Suzuki, Ichiro",
         "subject",
         "body",
         "",
         "Suzuki, Ichiro",
         "subject",
         {"text/plain", "utf-8", "body\n\n"}},
    };
    std::vector<std::string> tokens, articles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tokens.push_back(compose_testing::Token());
        personal::WriteEnvironment(m_folder / "kestro.ini",
                                   {SjisKept(c.name), "poster@example.jp", SjisKept(c.signature)});
        PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = SjisKept(c.subject);
        request.strBody = tokens.back() + "\r\n" + SjisKept(c.body);
        request.bHtml = c.bHtml;
        request.charset = c.charset;
        request.settingsPath = m_folder / "kestro.ini";
        QuietView view;
        std::string message;
        ASSERT_EQ(CArticlePost(view).Run(request, message), PostResult::Posted) << message;
        articles.push_back(compose_testing::FindArticle(kGroupPost, tokens.back()));
        ASSERT_FALSE(articles.back().empty());
    }
    const std::vector<compose_testing::StrictRead> reads = compose_testing::ReadStrictly(articles);
    ASSERT_EQ(reads.size(), std::size(cases));
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const auto& c = cases[k];
        const compose_testing::StrictRead& read = reads[k];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read.error, "") << articles[k];
        EXPECT_EQ(read.headerDefects, "");
        EXPECT_EQ(read.subject, c.readSubject);
        EXPECT_EQ(read.name, c.readName);
        EXPECT_EQ(read.address, "poster@example.jp");
        EXPECT_EQ(read.type, c.bHtml ? "multipart/alternative" : "text/plain");
        std::vector<compose_testing::StrictRead::Part> parts;
        for (std::size_t i = 0; i < c.parts.size(); i += 3) {
            // The token line runs on into the next line in a plain part made from HTML.
            const std::string opening = tokens[k] + (c.bHtml && i == 0 ? "" : "\n");
            parts.push_back({c.parts[i], c.parts[i + 1], opening + c.parts[i + 2]});
        }
        EXPECT_EQ(read.parts, parts);
    }
}

}  // namespace
