// Articles in every charset the programs read, written by Python's email package: the subject
// through the header decoding and the body through the article cache's line transformation come
// out as Python reads them, in Shift-JIS (extension units where code page 932 lacks a character).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestro/nntp/ArticleCache.h"
#include "tests/support/CharsetArticles.h"
#include "tests/support/Iconv.h"
#include "textcodec/CTextConverter.h"

namespace {

using test_support::FromHex;
using test_support::SjisKept;

using Case = test_support::CharsetArticle;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The body as a reader joins it: quoted-printable soft line breaks ("=" at a line's end) joined,
// each line ended with LF.
std::string Body(const std::vector<std::string>& lines, std::size_t from) {
    std::string body;
    for (std::size_t k = from; k < lines.size(); ++k) {
        if (!lines[k].empty() && lines[k].back() == '=') {
            body += lines[k].substr(0, lines[k].size() - 1);
            continue;
        }
        body += lines[k] + "\n";
    }
    return body;
}

TEST(CharsetArticles, CacheAndHeaderAgainstPython) {
    const std::vector<Case> cases = test_support::PythonCharsetArticles();
    ASSERT_GE(cases.size(), 55u);
    for (const Case& c : cases) {
        const std::string name = c.charset + " " + c.encoding;
        nntp::CArticleLineTransform transform;
        std::vector<std::string> cached, written;
        for (const std::string& line : Lines(c.article)) {
            transform.Transform(line, written);
            cached.insert(cached.end(), written.begin(), written.end());
        }
        transform.Finish(written);
        cached.insert(cached.end(), written.begin(), written.end());

        std::size_t blank = 0;
        while (blank < cached.size() && !cached[blank].empty()) ++blank;
        ASSERT_LT(blank, cached.size()) << name;
        std::string subject;
        for (std::size_t k = 0; k < blank; ++k)
            if (cached[k].starts_with("Subject: ")) subject = cached[k].substr(9);
        EXPECT_EQ(subject, SjisKept(c.subject)) << name;
        EXPECT_EQ(Body(cached, blank + 1), SjisKept(c.body)) << name;
        if (c.encoding == "base64") {
            EXPECT_NE(std::find(cached.begin(), cached.begin() + blank,
                                nntp::CArticleLineTransform::kDecodedEncoding),
                      cached.begin() + blank)
                << name;
        }
        // The header decoding of the newsreader, word by word, as the header update uses it.
        for (const std::string& line : Lines(c.article)) {
            if (!line.starts_with("Subject: ")) continue;
            EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(line.substr(9))),
                      SjisKept(c.subject))
                << name;
        }
    }
}

}  // namespace
