// Articles posted by CArticlePost to the local INN server, fetched back and read by Python's
// email package strictly in the charset they declare: every header and text part decodes without
// an error, the text is what was typed (in ISO-2022-JP with 〓 for what it lacks), and every
// byte is 7-bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <sstream>

#include "kestro/compose/ArticlePost.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/personal/Environment.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

using namespace compose;
using namespace test_support;

namespace {

class QuietView : public IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

// Reads each article given on standard input (in hex, one to a line) strictly; prints, one to a
// line in hex, the defects found in its Subject and From lines, the subject, the sender's name and
// address, the content type, the type, charset and text of each part, or a line "ERROR ..." for
// the first thing it could not read; then a line "END".
constexpr const char* kStrictReader = R"(
import sys, email
from email import policy
def out(text): print(text.encode('utf-8').hex() or '-')
def read(raw):
  try:
      bad = [b for b in raw if b >= 0x80]
      if bad: raise ValueError('8-bit byte')
      msg = email.message_from_bytes(raw, policy=policy.default)
      subject, sender = msg['subject'], msg['from']
      parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
      defects = list(msg.defects) + [d for p in parts for d in p.defects]
      if defects: raise ValueError(repr(defects))
      out(' '.join(type(d).__name__ for d in list(subject.defects) + list(sender.defects)))
      out(str(subject)); out(sender.addresses[0].display_name); out(sender.addresses[0].addr_spec)
      out(msg.get_content_type())
      for p in parts:
          charset = p.get_content_charset()
          out(p.get_content_type()); out(charset)
          out(p.get_payload(decode=True).decode(charset, 'strict').replace('\r\n', '\n'))
  except Exception as e:
      print('ERROR', type(e).__name__, str(e).encode('utf-8').hex())
for line in sys.stdin.read().split():
    read(bytes.fromhex(line))
    print('END')
)";

struct ReadArticle {
    std::string error;  // empty when the article was read
    std::vector<std::string> fields;
};

std::vector<ReadArticle> ReadStrictly(const std::vector<std::string>& articles) {
    std::string input;
    for (const std::string& article : articles) input += ToHex(article) + "\n";
    const auto out = RunPython(kStrictReader, input);
    EXPECT_TRUE(out.has_value());
    std::vector<ReadArticle> read(1);
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line == "END")
            read.emplace_back();
        else if (line.rfind("ERROR", 0) == 0)
            read.back().error = line;
        else
            read.back().fields.push_back(line == "-" ? "" : FromHex(line));
    }
    read.pop_back();
    return read;
}

std::string Token() {
    static std::atomic<int> n{0};
    return "charset-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr)) + "-" +
           std::to_string(++n);
}

// The article of the group holding token, as a reader gets it; empty when there is none.
std::string FindArticle(const std::string& group, const std::string& token) {
    long first = 0, last = 0;
    LineClient client;
    if (!InnGroupRange(group, first, last) || !client.Open()) return {};
    client.Command("GROUP " + group);
    for (long n = last; n >= first && n > last - 100; --n) {
        if (client.Command("ARTICLE " + std::to_string(n)).rfind("220 ", 0) != 0) continue;
        std::vector<std::string> lines;
        client.ReadBody(lines);
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        if (text.find(token) != std::string::npos) return text;
    }
    return {};
}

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
const std::string kNameJis = "〓橋 〓子 ";  // the blank before "<" travels in the last word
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
    };
    std::vector<std::string> tokens, articles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string token = Token();
        tokens.push_back(token);
        personal::WriteEnvironment(m_folder / "kestro.ini",
                                   {Sjis(c.name), "poster@example.jp", Sjis(c.signature)});
        PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = Sjis(c.subject);
        request.strBody = token + "\r\n" + Sjis(c.body);
        request.bHtml = c.bHtml;
        request.charset = c.charset;
        request.settingsPath = m_folder / "kestro.ini";
        QuietView view;
        std::string message;
        ASSERT_EQ(CArticlePost(view).Run(request, message), PostResult::Posted) << message;

        articles.push_back(FindArticle(kGroupPost, token));
        ASSERT_FALSE(articles.back().empty());
    }
    const std::vector<ReadArticle> reads = ReadStrictly(articles);
    ASSERT_EQ(reads.size(), std::size(cases));
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const auto& c = cases[k];
        const ReadArticle& read = reads[k];
        const std::string& token = tokens[k];
        const std::string& article = articles[k];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read.error, "") << article;
        ASSERT_EQ(read.fields.size(), 5 + c.parts.size()) << article;
        // The ISO-2022-JP words go as described, one right after the other without a blank,
        // which Python notes; the UTF-8 words are standard.
        if (c.charset == ArticleCharset::Utf8) EXPECT_EQ(read.fields[0], "");
        EXPECT_EQ(read.fields[1], c.readSubject);
        EXPECT_EQ(read.fields[2], c.readName);
        EXPECT_EQ(read.fields[3], "poster@example.jp");
        EXPECT_EQ(read.fields[4], c.bHtml ? "multipart/alternative" : "text/plain");
        for (std::size_t i = 0; i < c.parts.size(); i += 3) {
            EXPECT_EQ(read.fields[5 + i], c.parts[i]);
            EXPECT_EQ(read.fields[6 + i], c.parts[i + 1]);
            // The token line runs on into the next line in a plain part made from HTML.
            const std::string opening = token + (c.bHtml && i == 0 ? "" : "\n");
            EXPECT_EQ(read.fields[7 + i], opening + c.parts[i + 2]);
        }
    }
}

}  // namespace
