// Japanese articles without a charset, or with one their bytes cannot be in (written by Python,
// tests/support/UnlabeledArticles.h): their subject, sender and body come out as Python reads them
// in the charset they were written in, through the article cache's line transformation and the
// header update's parser, and posted to the INN test group through the header update and the
// article cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderLineParser.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/GroupCharset.h"
#include "kestro/store/HeaderDb.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnlabeledArticles.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace {

using test_support::SjisKept;
using test_support::UnlabeledArticle;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Subject, From and body (LF lines) of cached lines.
struct Shown {
    std::string subject, from, body;
};

Shown ShownOf(const std::vector<std::string>& cached) {
    Shown shown;
    std::size_t k = 0;
    for (; k < cached.size() && !cached[k].empty(); ++k) {
        if (cached[k].starts_with("Subject: ")) shown.subject = cached[k].substr(9);
        if (cached[k].starts_with("From: ")) shown.from = cached[k].substr(6);
    }
    for (++k; k < cached.size(); ++k) shown.body += cached[k] + "\n";
    return shown;
}

Shown Transformed(const std::string& article,
                  textcodec::JapaneseCharset group = textcodec::JapaneseCharset::None) {
    nntp::CArticleLineTransform transform(textcodec::Utf8Decoding::On, group);
    std::vector<std::string> cached, written;
    for (const std::string& line : Lines(article)) {
        transform.Transform(line, written);
        cached.insert(cached.end(), written.begin(), written.end());
    }
    transform.Finish(written);
    cached.insert(cached.end(), written.begin(), written.end());
    return ShownOf(cached);
}

nntp::HeaderValues Parsed(const std::string& article,
                          textcodec::JapaneseCharset group = textcodec::JapaneseCharset::None) {
    nntp::CHeaderLineParser parser(textcodec::Utf8Decoding::On, group);
    for (const std::string& line : Lines(article)) {
        if (line.empty()) break;
        parser.Feed(line);
    }
    parser.End();
    return parser.Values();
}

std::vector<UnlabeledArticle> Cases() {
    std::vector<UnlabeledArticle> cases = test_support::PythonUnlabeledArticles();
    for (UnlabeledArticle& c : cases)
        c.article = test_support::FillArticle(c.article, test_support::kGroupCharset, "offline");
    return cases;
}

TEST(UnlabeledArticles, CacheAndHeaderUpdateReadThemAsWritten) {
    const std::vector<UnlabeledArticle> cases = Cases();
    ASSERT_GE(cases.size(), 40u) << "python3 did not write the cases";
    for (const UnlabeledArticle& c : cases) {
        const Shown shown = Transformed(c.article);
        EXPECT_EQ(shown.subject, SjisKept(c.subject)) << c.name;
        EXPECT_EQ(shown.from, SjisKept(c.from)) << c.name;
        EXPECT_EQ(shown.body, SjisKept(c.body)) << c.name;
        const nntp::HeaderValues values = Parsed(c.article);
        EXPECT_EQ(values.strSubject, SjisKept(c.subject)) << c.name;
        EXPECT_EQ(values.strFrom, SjisKept(c.from)) << c.name;
    }
}

// A kanji-only EUC-JP header reads as many half-width kana in Shift_JIS: the guess takes it as
// Shift_JIS; the group's charset reads it as written, in the header update and in the cache.
TEST(UnlabeledArticles, TheGroupsCharsetReadsWhatTheGuessCannotTell) {
    const std::string euc = test_support::Iconv("EUC-JP", "UTF-8", "新聞").value();
    const std::string article = "From: a@example.com\r\nSubject: " + euc + "\r\n\r\n" + euc + "\r\n";
    EXPECT_NE(Parsed(article).strSubject, SjisKept("新聞"));
    EXPECT_EQ(Parsed(article, textcodec::JapaneseCharset::EucJp).strSubject, SjisKept("新聞"));
    const Shown shown = Transformed(article, textcodec::JapaneseCharset::EucJp);
    EXPECT_EQ(shown.subject, SjisKept("新聞"));
    EXPECT_EQ(shown.body, SjisKept("新聞\n"));
}

// The cases posted to the test group, then read by the header update (from the last article
// before them on) and fetched into the article cache.
TEST(UnlabeledArticlesInn, HeaderUpdateAndCacheReadThemAsWritten) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    const char* group = test_support::kGroupCharset;
    long first = 0, before = 0;
    ASSERT_TRUE(test_support::InnGroupRange(group, first, before))
        << group << " is missing: run scripts/inn-start";
    const std::string tag = "run" + std::to_string(::getpid()) + "t" + std::to_string(std::time(nullptr));

    std::vector<UnlabeledArticle> cases = test_support::PythonUnlabeledArticles();
    ASSERT_GE(cases.size(), 40u) << "python3 did not write the cases";
    // A body the guess cannot tell (kanji of EUC-JP that read as half-width kana in Shift_JIS):
    // the group's charset decides it.
    const std::string euc = test_support::Iconv("EUC-JP", "UTF-8", "新聞").value();
    cases.push_back({"group-charset",
                     "From: a@example.com\r\nNewsgroups: {GROUP}\r\nSubject: s\r\n"
                     "Message-ID: <{TAG}.group@guess.test>\r\n\r\n" + euc + "\r\n",
                     "s", "a@example.com", "新聞\n"});
    test_support::LineClient client;
    ASSERT_TRUE(client.Open());
    std::map<std::string, const UnlabeledArticle*> byId;
    for (UnlabeledArticle& c : cases) {
        c.article = test_support::FillArticle(c.article, group, tag);
        std::vector<std::string> lines = Lines(c.article);
        const auto blank = std::find(lines.begin(), lines.end(), std::string());
        ASSERT_NE(blank, lines.end()) << c.name;
        // INN takes raw UTF-8 in a header, not raw EUC-JP, Shift_JIS or ISO-2022-JP escapes:
        // those articles go with an ASCII Subject and From (their raw headers are read in the
        // test above, by the same parser the header update uses).
        if (c.name.find("-utf-8-") == std::string::npos) {
            for (auto it = lines.begin(); it != blank; ++it) {
                if (it->starts_with("Subject: ")) *it = "Subject: " + c.name;
                if (it->starts_with("From: ")) *it = "From: poster@example.jp";
            }
            c.subject = c.name;
            c.from = "poster@example.jp";
        }
        const std::string status =
            client.Post({lines.begin(), blank}, {blank + 1, lines.end()});
        ASSERT_TRUE(status.starts_with("240")) << c.name << ": " << status;
        const std::size_t at = c.article.find("Message-ID: ");
        const std::string id =
            c.article.substr(at + 12, c.article.find("\r\n", at) - at - 12);
        byId[id] = &c;
    }
    client.Close();

    test_support::TempFolder temp;
    test_support::CollectingRequest request(
        store::GroupFiles(temp.path(), test_support::kInnHost, group), temp.path() / "kestro.mdb",
        true);
    CDbAccess db;
    ASSERT_TRUE(db.CreateDatabase(request.mdbPath, "", 0));
    ASSERT_TRUE(request.files.MakeFolder());
    ASSERT_TRUE(store::WriteLastHeader(request.files.HeaderIni(), before));
    ASSERT_TRUE(store::WriteGroupCharset(request.files, textcodec::JapaneseCharset::EucJp));
    test_support::QuietView view;
    std::string message;
    nntp::CHeaderUpdate update(view);
    ASSERT_EQ(update.Run(request, message), nntp::HeaderUpdateResult::Completed) << message;

    std::size_t seen = 0;
    for (const HeaderRecord& row : store::ReadHeaders(request.files.HeaderMdb())) {
        const auto it = byId.find(row.MESID);
        if (it == byId.end()) continue;
        ++seen;
        const UnlabeledArticle& c = *it->second;
        // The group's charset (EUC-JP) is read only where the bytes can be in it: the
        // Shift_JIS and UTF-8 senders and subjects still read as written.
        EXPECT_EQ(row.SUB, SjisKept(c.subject)) << c.name;
        EXPECT_EQ(row.FROM, SjisKept(c.from)) << c.name;

        std::string fetched;
        ASSERT_EQ(nntp::EnsureArticleCached(request.files, row.MESID, row.Num, fetched),
                  nntp::CacheResult::Fetched)
            << c.name << ": " << fetched;
        CFile file;
        ASSERT_TRUE(file.Open(request.files.CacheFile(row.MESID), CFile::modeRead));
        std::vector<std::string> cached;
        for (std::string line; CTextConverter::ReadWholeLine(file, line);) {
            if (line == ".") break;
            cached.push_back(line);
        }
        const Shown shown = ShownOf(cached);
        EXPECT_EQ(shown.subject, SjisKept(c.subject)) << c.name;
        EXPECT_EQ(shown.body, SjisKept(c.body)) << c.name;
    }
    EXPECT_EQ(seen, cases.size());
}

}  // namespace
