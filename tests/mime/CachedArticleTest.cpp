// Articles as today's mail and news programs write them (made by Python's email package), taken
// through the article cache's line transformation and the body split: each part file reads as
// Python's own decoding of the part.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <sstream>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/nntp/ArticleCache.h"
#include "tests/mime/InnPost.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"
#include "textcodec/CTextConverter.h"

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
    nntp::CArticleLineTransform transform;
    std::vector<std::string> out;
    for (std::size_t start = 0; start < article.size();) {
        std::size_t end = article.find("\r\n", start);
        if (end == std::string::npos) end = article.size();
        transform.Transform(article.substr(start, end - start), out);
        for (const std::string& line : out) cache += line + "\r\n";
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

// An article in UTF-8 as Python's email package writes it by default: text parts in base64 (a
// long line, a character Shift-JIS lacks, an HTML line that ends in "="), one in quoted-printable,
// and a binary attachment. Writes the article (hex, CR LF line ends), the attachment's base64
// lines as written (hex, CR LF), then per text part its decoded text in CP932 (hex, CR LF).
constexpr char kUtf8Article[] = R"(
import sys
from email.charset import Charset, QP
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

mid, group = sys.stdin.read().split()
qp = Charset('utf-8')
qp.body_encoding = QP
texts = [('本文は UTF-8 の base64 で送られます。絵文字😀も入ります。\n二行目は長い行：' +
          'とても長い' * 40 + '\n最後の行\n', 'plain', 'utf-8'),
         ('quoted-printable の UTF-8 本文です。' + '長い段落' * 20 + '\n', 'plain', qp),
         ('<p>ＨＴＭＬも base64 です。<a href=\n"x">行末の等号</a></p>\n', 'html', 'utf-8')]
m = MIMEMultipart('mixed', boundary='=_utf8_=')
m['From'] = 'Tester <tester@example.com>'
m['Newsgroups'] = group
m['Subject'] = 'UTF-8 base64'
m['Message-ID'] = mid
for text, subtype, charset in texts:
    m.attach(MIMEText(text, subtype, charset))
attachment = MIMEApplication(bytes(range(256)) * 3, Name='data.bin')
m.attach(attachment)
crlf = lambda t: t.replace('\n', '\r\n')
print(m.as_bytes(policy=m.policy.clone(linesep='\r\n')).hex())
print(crlf(attachment.get_payload()).encode('ascii').hex())
for text, subtype, charset in texts:
    print(sjis_kept(crlf(text)).hex())
)";

// The article posted to INN, cached and split: the UTF-8 text parts read as Python decodes them,
// whatever their transfer encoding; the attachment stays in the cache as it was sent.
TEST(CachedArticle, Utf8PartsInBase64FromInn) {
    using namespace test_support;
    if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const std::string id = "<utf8-base64-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::time(nullptr)) + "@kestro.test>";
    const auto output =
        RunPython(std::string(kSjisKeptPython) + kUtf8Article, id + " " + kGroupPost + "\n");
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream hex(*output);
    std::string articleHex, attachmentHex;
    ASSERT_TRUE(hex >> articleHex >> attachmentHex);
    const std::string article = FromHex(articleHex);

    std::string number;
    PostToInn(article, id, number);
    if (HasFatalFailure()) return;

    const TempFolder dir("utf8-base64");
    const store::GroupFiles files(dir.path(), kInnHost, kGroupPost);
    std::filesystem::create_directories(files.Folder());
    std::string message;
    ASSERT_EQ(nntp::EnsureArticleCached(files, id, number, message), nntp::CacheResult::Fetched)
        << message;
    const std::string cached = ReadBytes(files.CacheFile(id));
    EXPECT_NE(cached.find(FromHex(attachmentHex)), std::string::npos);
    // The two parts decoded say 8bit; the attachment says base64 still.
    const auto count = [&cached](const std::string& line) {
        int n = 0;
        for (std::size_t at = 0;
             (at = cached.find("\r\n" + line + "\r\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(count("Content-Transfer-Encoding: 8bit"), 2);
    EXPECT_EQ(count("Content-Transfer-Encoding: base64"), 1);

    const std::filesystem::path parts = dir / "parts";
    std::filesystem::create_directories(parts);
    std::vector<PartEntry> entries;
    CArticleSplitter splitter(parts);
    EXPECT_FALSE(splitter.SplitArticle(files.CacheFile(id), entries));
    // The binary attachment is listed under its name, with no part file.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[4].strText, "4 data.bin");
    EXPECT_EQ(entries[4].nData, kAttachmentPartData);
    // The quoted-printable part's line before the delimiter is written as a line of its own.
    const std::pair<const char*, const char*> kFiles[] = {
        {"PlainText1.txt", ""}, {"PlainText2.txt", "\r\n"}, {"HtmlText3.htm", ""}};
    for (const auto& [name, extra] : kFiles) {
        std::string expectedHex;
        ASSERT_TRUE(hex >> expectedHex);
        EXPECT_EQ(ReadBytes(parts / name), FromHex(expectedHex) + extra) << name;
    }
}

// A subject folded inside a UTF-8 character, and a base64 UTF-8 body whose text has no line end
// at all: the cache keeps both whole.
TEST(CachedArticle, Utf8CutByAFoldAndABodyWithoutLineEnd) {
    using namespace test_support;
    if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const std::string id = "<utf8-cut-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::time(nullptr)) + "@kestro.test>";
    const std::string subject = "日本語の件名";
    auto word = [](const std::string& bytes) {
        return "=?UTF-8?B?" + std::string(CTextConverter::Base64Encode(bytes)) + "?=";
    };
    // Base64Encode answers in one shared buffer: each result is copied before the next call.
    const std::string body = CTextConverter::Base64Encode("日本語の本文");
    const std::string first = word(subject.substr(0, 7)), second = word(subject.substr(7));
    const std::string article = "From: a@example.com\r\nNewsgroups: " + std::string(kGroupPost) +
                                "\r\nSubject: " + first + "\r\n " + second +
                                "\r\nMessage-ID: " + id +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
                                "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                body + "\r\n";
    std::string number;
    PostToInn(article, id, number);
    if (HasFatalFailure()) return;

    const TempFolder dir("utf8-cut");
    const store::GroupFiles files(dir.path(), kInnHost, kGroupPost);
    std::filesystem::create_directories(files.Folder());
    std::string message;
    ASSERT_EQ(nntp::EnsureArticleCached(files, id, number, message), nntp::CacheResult::Fetched)
        << message;
    const std::string cached = ReadBytes(files.CacheFile(id));
    EXPECT_NE(cached.find("\r\n" + Sjis("Subject: 日本語の件名") + "\r\n"), std::string::npos)
        << cached;
    EXPECT_TRUE(cached.ends_with("\r\n\r\n" + Sjis("日本語の本文") + "\r\n")) << cached;
}

}  // namespace
