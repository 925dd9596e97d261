// A cached article saved as a message file: its text bodies in UTF-8 with headers that say so,
// soft line breaks joined, header words beyond ASCII as encoded words, other parts as cached;
// read back by Python's email package (strict) as the article that was posted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kestro/mime/MessageFile.h"
#include "kestro/nntp/ArticleCache.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kKanji = "\x8a\xbf\x8e\x9a";       // 漢字 in Shift-JIS
const std::string kKanjiUtf8 = "\xe6\xbc\xa2\xe5\xad\x97";

TEST(MessageFile, TextBodiesInUtf8OtherPartsAsCached) {
    const struct {
        const char* name;
        std::string cached, message;
    } cases[] = {
        {"a Shift-JIS body becomes UTF-8 and its header says so",
         "Subject: s\nContent-Type: text/plain; charset=ISO-2022-JP\n\n" + kKanji + "\n",
         "Subject: s\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n\r\n" + kKanjiUtf8 + "\r\n"},
        {"a header without a type gets one",
         "Subject: s\r\n\r\nbody\r\n",
         "Subject: s\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n\r\nbody\r\n"},
        {"soft line breaks the cache kept are joined",
         "Content-Type: text/html; charset=Shift_JIS\n"
         "Content-Transfer-Encoding: 8bit (soft line breaks kept)\n\n<p>=\n" + kKanji + "=\n",
         "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n"
         "MIME-Version: 1.0\r\n\r\n<p>" + kKanjiUtf8 + "\r\n"},
        {"a multipart: its text part in UTF-8, the attachment as it stands",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\npre\n--b\n"
         "Content-Type: text/plain; charset=\"iso-2022-jp\"\n\n" + kKanji + "\n--b\n"
         "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n5ryi\n"
         "--b--\n",
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\n"
         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
             kKanjiUtf8 + "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n5ryi\r\n--b--\r\n"},
        {"a folded ASCII header stays as it stands",
         "References: <a@x>\n\t<b@x>\nSubject: s\n\nb\n",
         "References: <a@x>\r\n\t<b@x>\r\nSubject: s\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n\r\nb\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageFileText(c.cached), c.message) << c.name;
}

TEST(MessageFile, WritesTheWholeFileOrNothing) {
    test_support::TempFolder dir;
    const auto cache = dir.path() / "a@x.ntx";
    test_support::WriteBytes(cache, "Subject: s\r\n\r\nbody\r\n");
    const auto target = dir.path() / "saved.eml";
    ASSERT_TRUE(WriteMessageFile(cache, target));
    EXPECT_EQ(test_support::ReadBytes(target),
              "Subject: s\r\nContent-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n\r\nbody\r\n");
    EXPECT_FALSE(WriteMessageFile(dir.path() / "missing.ntx", dir.path() / "other.eml"));
    EXPECT_FALSE(WriteMessageFile(cache, dir.path() / "no" / "such" / "folder.eml"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a@x.ntx", "saved.eml"}));
    EXPECT_EQ(MessageFileName("<a.b@example.jp>"), "a.b@example.jp.eml");
    EXPECT_EQ(MessageFileName("<../../x>"), "x.eml");
    EXPECT_EQ(MessageFileName(""), "article.eml");
}

// Python's article in UTF-8 (an 8bit plain part, a quoted-printable HTML part with soft breaks
// inside characters, encoded-word From and Subject), cached as the newsreader caches it, then
// saved: Python's email package reads the saved file with its strict policy (a defect fails)
// and finds the subject, the sender and both texts as posted (in Shift-JIS terms, the emoji as
// its extension units).
TEST(MessageFile, PythonReadsTheSavedArticleStrictly) {
    const auto article = test_support::PythonUtf8Article("<eml-1@kestro.test>", "kestro.test.post");
    if (!article) GTEST_FAIL() << "python3 did not run";
    nntp::CArticleLineTransform transform;
    std::string cached;
    std::vector<std::string> lines;
    std::istringstream in(article->strArticle);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        transform.Transform(line, lines);
        for (const std::string& l : lines) cached += l + "\r\n";
    }
    transform.Finish(lines);
    for (const std::string& l : lines) cached += l + "\r\n";

    static const char kScript[] = R"(
import sys
from email import message_from_bytes, policy
m = message_from_bytes(sys.stdin.buffer.read(), policy=policy.strict)
texts = [str(m['subject']), str(m['from'])]
for part in m.walk():
    assert not part.defects, part.defects
    if part.get_content_maintype() == 'text':
        texts.append(part.get_content().split('\n')[0].rstrip('\r'))
print(' '.join(sjis_kept(t).hex() for t in texts))
)";
    const auto output = test_support::RunPython(std::string(test_support::kSjisKeptPython) + kScript,
                                                MessageFileText(cached));
    ASSERT_TRUE(output) << "Python could not read the message file";
    std::istringstream read(*output);
    std::vector<std::string> texts;
    for (std::string hex; read >> hex;) texts.push_back(test_support::FromHex(hex));
    ASSERT_EQ(texts.size(), 4u) << *output;
    EXPECT_EQ(texts[0], article->strSubject);
    EXPECT_EQ(texts[1], article->strFrom);
    EXPECT_EQ(texts[2], article->strBodyLine);
    EXPECT_EQ(texts[3], article->strHtmlLine);
}

}  // namespace
