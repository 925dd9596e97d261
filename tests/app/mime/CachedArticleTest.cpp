// Articles as today's mail and news programs write them (made by Python's email package), taken
// through the article cache's line transformation and the body split: each part file reads as
// Python's own decoding of the part.
#include <gtest/gtest.h>

#include <sstream>

#include "kestro/app/mime/ArticleSplitter.h"
#include "kestro/nntp/ArticleCache.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::FromHex;
using test_support::ToHex;

// Writes one article (hex, CR LF line ends) and then, per text part, the part's decoded text in
// CP932 (hex) with CR LF line ends.
constexpr char kArticles[] = R"(
import sys
from email.charset import Charset, QP, BASE64
from email.mime.text import MIMEText
from email.mime.multipart import MIMEMultipart

def charset(name, body):
    cs = Charset(name)
    cs.body_encoding = body
    return cs

texts = [bytes.fromhex(t).decode('utf-8') for t in sys.stdin.read().split()]
m = MIMEMultipart('mixed', boundary='=_b_=')
m['Subject'] = 'test'
parts = [MIMEText(texts[0], 'plain', charset('iso-2022-jp', QP)),
         MIMEText(texts[1], 'html', charset('iso-2022-jp', QP)),
         MIMEText(texts[2], 'html', 'us-ascii'),
         MIMEText(texts[3], 'plain', 'iso-2022-jp')]
for p in parts:
    m.attach(p)
print(m.as_bytes(policy=m.policy.clone(linesep='\r\n')).hex())
for p in parts:
    text = p.get_payload(decode=True).decode(p.get_content_charset())
    print(text.replace('\n', '\r\n').encode('cp932').hex())
)";

TEST(CachedArticle, PartsReadAsPythonDecodesThem) {
    const std::string texts[] = {
        "日本語の長い段落です。quoted-printable で送られた ISO-2022-JP の本文が、ソフト改行で"
        "切られても正しく読めることを確かめます。二行目も長く書いておきます、句読点や「かぎかっこ」"
        "も"
        "入れて。等号 = も、行末の等号 = も\n\n短い行\n末尾に空白 \n最後の行",
        "<p>ＨＴＭＬの段落も長く書いておきます。ソフト改行が文字の途中に入っても、"
        "つながって読めるはずです。<a href=\"x?id=12\">リンク</a></p>\n",
        "<p><a href=\"page?id=12&amp;x=3D4\">after a quoted-printable part</a></p>\n",
        "七ビットの本文\n二行目\n",
    };
    std::string input;
    for (const std::string& t : texts) input += ToHex(t) + "\n";
    const auto output = test_support::RunPython(kArticles, input);
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream lines(*output);
    std::string articleHex;
    ASSERT_TRUE(lines >> articleHex);
    const std::string article = FromHex(articleHex);

    const test_support::TempFolder dir("cached-article");
    std::string cache;
    CArticleLineTransform transform;
    std::string out;
    for (std::size_t start = 0; start < article.size();) {
        std::size_t end = article.find("\r\n", start);
        if (end == std::string::npos) end = article.size();
        if (transform.Transform(article.substr(start, end - start), out)) cache += out + "\r\n";
        start = end + 2;
    }
    test_support::WriteBytes(dir / "a.ntx", cache);
    std::vector<PartEntry> entries;
    CArticleSplitter splitter(dir.path());
    EXPECT_FALSE(splitter.SplitArticle(dir / "a.ntx", entries));
    ASSERT_EQ(entries.size(), 5u);
    const char* const files[] = {"PlainText1.txt", "HtmlText2.htm", "HtmlText3.htm",
                                 "PlainText4.txt"};
    for (const char* name : files) {
        std::string expectedHex;
        ASSERT_TRUE(lines >> expectedHex);
        const std::string got = test_support::ReadBytes(dir / name);
        // The line break before a delimiter belongs to the delimiter, but the split writes the
        // line it ends like any other: the file holds one line end more than the part's text.
        const std::string expected = FromHex(expectedHex) + "\r\n";
        EXPECT_EQ(got, expected) << name;
    }
}

}  // namespace
