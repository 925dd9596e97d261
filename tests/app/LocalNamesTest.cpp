/*
 * Checks the rules that turn a message id into a cache file name and path, and the round trip of a
 * header index line through FormatIndexLine and ParseIndexLine.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kestro/app/LocalNames.h"

using namespace kestro;

// An id wrapped in angle brackets loses the brackets and gains ".ntx". The path is the folder
// joined with that name.
TEST(ArticleCacheName, OrdinaryIdGivesTheIdWithoutBracketsAndNtx)
{
    EXPECT_EQ(ArticleCacheFileName("<abc.123@news.example.jp>"), "abc.123@news.example.jp.ntx");
    EXPECT_EQ(ArticleCacheFileName("<plain-1@kestro.test>"), "plain-1@kestro.test.ntx");
    EXPECT_EQ(ArticleCachePath("/w/s/g", "<a@b>"), std::filesystem::path("/w/s/g/a@b.ntx"));
}

// An id must begin with '<' and end with '>'. Otherwise both the name and the path are empty, and
// a leading blank already fails.
TEST(ArticleCacheName, IdsWithoutBothBracketsHaveNoCacheFile)
{
    for (const char* id : {"", "<", ">", "a@b", "<a@b", "a@b>", " <a@b>"})
        EXPECT_EQ(ArticleCacheFileName(id), "") << id;
    EXPECT_TRUE(ArticleCachePath("/w", "a@b").empty());
}

// Every name is non-empty, has no '/' or NUL, and sits directly in the folder. All 11 ids must map
// to distinct names, so "<a/b>", "<a%2Fb>", "<a%>" and "<a%25>" cannot collide.
TEST(ArticleCacheName, HostileIdsStayOneComponentInsideTheFolder)
{
    const std::vector<std::string> ids = {"<../../etc/passwd>", "<..>", "<.>", "<>", "<a/b@c>",
                                          "<a\\b>", "<a%2Fb>", "<a/b>", "<a%>", "<a%25>",
                                          std::string("<a\0b>", 5)};
    std::set<std::string> names;
    for (const std::string& id : ids) {
        const std::string name = ArticleCacheFileName(id);
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(name.find('/'), std::string::npos) << id;
        EXPECT_EQ(name.find('\0'), std::string::npos) << id;
        const auto path = ArticleCachePath("/w/s/g", id);
        EXPECT_EQ(path.parent_path(), std::filesystem::path("/w/s/g")) << id;
        EXPECT_NE(path.filename(), "..");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), ids.size()) << "two ids share a cache file";
}

// length counts the characters between the brackets. Up to 251, the name is that text plus ".ntx",
// at most 255 bytes; beyond that, the name is shortened and must still differ. Nine lengths times
// two final characters gives 18 names.
TEST(ArticleCacheName, LongIdsStayDistinctAndFitOneName)
{
    std::set<std::string> names;
    for (std::size_t length : {249u, 250u, 251u, 252u, 253u, 254u, 255u, 256u, 600u}) {
        for (char last : {'1', '2'}) {
            const std::string id = "<" + std::string(length - 1, 'x') + last + ">";
            const std::string name = ArticleCacheFileName(id);
            EXPECT_LE(name.size(), 255u) << length;
            EXPECT_EQ(name.substr(name.size() - 4), ".ntx");
            if (length <= 251)
                EXPECT_EQ(name, id.substr(1, id.size() - 2) + ".ntx");
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), 18u);

    const std::string a = "<" + std::string(600, 'x') + "1>";
    const std::string b = "<" + std::string(600, 'x') + "2>";
    EXPECT_NE(ArticleCacheFileName(a), ArticleCacheFileName(b));
    EXPECT_LE(ArticleCacheFileName(a).size(), 255u);
}

// The id may hold blanks and commas, or lack brackets; the format puts a blank after the row and "
// ," before the handle.
TEST(HeaderIndexLine, FormatAndParseRoundTrip)
{
    struct Case {
        long row;
        std::string id;
        long long handle;
    } cases[] = {{0, "<a@b>", 1}, {41, "<a b,c@d>", 77}, {3, "noangle", 123456789012LL},
                 {9, "<" + std::string(400, 'q') + ">", 5}};
    for (const auto& c : cases) {
        const std::string line = FormatIndexLine(c.row, c.id, c.handle);
        long row = -1;
        std::string id;
        long long handle = 0;
        ASSERT_TRUE(ParseIndexLine(line, &row, &id, &handle)) << line;
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(handle, c.handle);
    }
    EXPECT_EQ(FormatIndexLine(0, "<a@b>", 12), "0 <a@b> ,12");
}

// Lines are rejected when there is no blank, when underscores stand in for the blanks, or when the
// comma comes before the blank.
TEST(HeaderIndexLine, LinesWithoutCommaOrBlankArePassedOver)
{
    EXPECT_FALSE(ParseIndexLine("0<a@b>12", nullptr, nullptr, nullptr));
    EXPECT_FALSE(ParseIndexLine("0_<a@b>_,12", nullptr, nullptr, nullptr));
    EXPECT_FALSE(ParseIndexLine("0,1 <a>", nullptr, nullptr, nullptr));
}
