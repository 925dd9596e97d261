// The header search without widgets: what an article's text is (subject from the header
// database, cached header lines, first body block), the walk from a given line, and matches that
// start only at a character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "kestro/store/HeaderSearch.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "tests/support/Iconv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using test_support::Sjis;

namespace {

class IndexView : public IHeaderSearchView {
public:
    int GetIndexCount() override { return static_cast<int>(lines.size()); }
    std::string GetIndexLine(int i) override { return lines.at(static_cast<std::size_t>(i)); }
    bool PumpMessages() override { return true; }
    std::vector<std::string> lines;
};

TEST(ContainsAtCharacter, MatchesStartOnlyAtACharacter) {
    struct Case {
        std::string text, key;
        bool found;
    } cases[] = {
        {"abc", "bc", true},
        {"abc", "cd", false},
        {"", "a", false},
        {"abc", "", false},
        // "茶" is 92 83: "茶A" holds the bytes of "ア" (83 41) from its second byte on.
        {Sjis("茶A"), Sjis("ア"), false},
        {Sjis("茶Aア"), Sjis("ア"), true},
        // "表" is 95 5C: its second byte is no backslash.
        {Sjis("表"), "\\", false},
        {Sjis("表\\"), "\\", true},
        // Half-width katakana are single bytes.
        {Sjis("ｱｲｳ"), Sjis("ｲｳ"), true},
        // A later match at a boundary after an earlier one inside a character.
        {Sjis("茶A") + Sjis("茶") + "A" + Sjis("ア"), Sjis("ア"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsAtCharacter(c.text, c.key), c.found) << c.text << " / " << c.key;
}

class HeaderSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_files = store::GroupFiles(m_temp.path(), "news.example", "fj.test");
        m_files.MakeFolder();
        const fs::path mdb = m_files.HeaderMdb();
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
        CDbTable table;
        ASSERT_TRUE(table.Open(store::kHeaderTable, mdb));
        const std::string longId = "<" + std::string(200, 'i') + "@x>";
        const struct {
            std::string id, sub, cached;  // cached: the cache file's text, none when empty
        } rows[] = {
            {"<a@x>", "Alpha",
             "Subject: Alpha\r\nX-Tag: tagvalue\r\n\r\nfirst block word\r\nline two\r\n\r\n"
             "second paragraph\r\n"},
            {"<b@x>", "Beta only in the database", ""},
            {"<c@x>", "Gamma",
             "Subject: Gamma\r\nX-Long: " + std::string(5000, 'h') + "needle\r\n\r\nbody\r\n"},
            {"<d@x>", "Delta",
             "Subject: Delta\r\nX-A: abc\r\nX-B: def\r\n\r\n" + Sjis("茶Aセット") + "\r\n"},
            {longId, "Long id", "Subject: Long id\r\n\r\nlongbody\r\n"},
            {"no-brackets", "Epsilon", ""},
            {"<e@x>", "Alpha again", ""},
        };
        long row = 0;
        for (const auto& r : rows) {
            ASSERT_TRUE(table.AddNew());
            table.SetField("Num", std::to_string(row + 1).c_str());
            table.SetField("MESID", r.id.c_str());
            table.SetField("SUB", r.sub.c_str());
            ASSERT_TRUE(table.Update());
            m_view.lines.push_back(store::FormatIndexLine(row, r.id, row + 1));
            if (!r.cached.empty()) test_support::WriteBytes(m_files.CacheFile(r.id), r.cached);
            ++row;
        }
    }

    // The line found from nStart, or -1 at the end.
    int Find(const std::string& text, bool header, bool body, int start = 0) {
        CHeaderSearch search(m_view);
        const HeaderSearchResult r = search.Run({text, header, body, m_files}, start);
        EXPECT_EQ(r.outcome == HeaderSearchResult::Found, r.nLine >= 0) << text;
        return r.outcome == HeaderSearchResult::Found ? r.nLine : -1;
    }

    test_support::TempFolder m_temp{"search"};
    store::GroupFiles m_files;
    IndexView m_view;
};

TEST_F(HeaderSearchTest, WhatEachArticleIsSearchedIn) {
    struct Case {
        const char* text;
        bool header, body;
        int line;
    } cases[] = {
        {"tagvalue", true, false, 0},  // a cached header line
        {"tagvalue", false, true, -1},
        {"first block word", false, true, 0},
        {"first block word", true, false, -1},
        {"second paragraph", true, true, -1},  // only the first body block
        {"Beta only", false, false, 1},        // the subject, from the database, not cached
        {"needle", true, false, 2},            // a long header is not cut
        {"abcX-B", true, false, 3},            // lines are joined without separators
        {"longbody", false, true, 4},          // a long index line is read whole
        {"Epsilon", true, true, -1},           // an id without ">" is passed over
        {"alpha", true, true, -1},             // case counts
        {"", true, true, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.text, c.header, c.body), c.line) << c.text;
    EXPECT_EQ(Find(Sjis("ア"), true, true), -1);
    EXPECT_EQ(Find(Sjis("セット"), false, true), 3);
}

TEST_F(HeaderSearchTest, WalksFromTheGivenLineToTheEnd) {
    EXPECT_EQ(Find("Alpha", true, true, 0), 0);
    EXPECT_EQ(Find("Alpha", true, true, 1), 6);
    EXPECT_EQ(Find("Alpha", true, true, 7), -1);
    EXPECT_EQ(Find("Alpha", true, true, 100), -1);
}

TEST_F(HeaderSearchTest, ALineWithoutHandleIsNoStop) {
    m_view.lines[0] = store::FormatIndexLine(0, "<a@x>", 0);
    EXPECT_EQ(Find("Alpha", true, true), 6);
}

TEST_F(HeaderSearchTest, ClosingTheWindowStopsTheWalk) {
    class ClosingView : public IndexView {
    public:
        bool PumpMessages() override { return false; }
    } view;
    // Enough lines to outlast a pump interval, none of which matches.
    for (int i = 0; i < 200000; ++i) view.lines.push_back(m_view.lines[1]);
    CHeaderSearch search(view);
    EXPECT_EQ(search.Run({"no such text", true, true, m_files}, 0).outcome,
              HeaderSearchResult::Stopped);
}

}  // namespace
