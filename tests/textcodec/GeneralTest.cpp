// FindLongestPrefix, SplitFields and GetTempFile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "textcodec/CTextConverter.h"

namespace {

// Each case names the length FindLongestPrefix must return: the longest leading part of key that
// occurs anywhere in text. For "abd" in "xxabyabcz", "abd" never occurs but "ab" does, so the
// result is 2. An empty key or an empty text gives 0.
TEST(FindLongestPrefix, Table) {
    struct Case {
        std::string key, text;
        int length;
    };
    const Case cases[] = {
        {"abc", "xxabyabcz", 3},
        {"abd", "xxabyabcz", 2},
        {"abc", "", 0},
        {"", "abc", 0},
        {"abc", "ABC", 0},        // case counts
        {"abcdef", "zzabc", 3},   // the text ends inside the key
        {"\xbf", "\x8a\xbf", 1},  // a match may start on a trail byte
        {"\x8a\xbf\x8e\x9a", "x\x8a\xbf\x8e\x9ay", 4},
    };
    // Key and text are streamed on failure so that a failing row can be told apart from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(CTextConverter::FindLongestPrefix(c.key, c.text), c.length)
            << c.key << " in " << c.text;
}

TEST(SplitFields, Table) {
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> pieces;
    };
    // Adjacent, leading or trailing separators each give an empty piece, so the count is the
    // number of separators plus one; an empty text still gives one empty piece.
    const Case cases[] = {
        {"fj.comp.lang", '.', {"fj", "comp", "lang"}},
        {"a..b", '.', {"a", "", "b"}},
        {"a.", '.', {"a", ""}},
        {".a", '.', {"", "a"}},
        {"", '.', {""}},
        {"no separator", '.', {"no separator"}},
        {"<a@x> <b@y>", ' ', {"<a@x>", "<b@y>"}},
    };
    for (const Case& c : cases) {
        // Every slot starts as "old", so the check below proves that SplitFields empties each of
        // the 8 slots past the returned count rather than leaving them as they were.
        std::string parts[8] = {"old", "old", "old", "old", "old", "old", "old", "old"};
        const int count = CTextConverter::SplitFields(c.text, parts, 8, c.separator);
        ASSERT_EQ(count, static_cast<int>(c.pieces.size())) << c.text;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(parts[k], k < count ? c.pieces[static_cast<std::size_t>(k)] : "") << c.text;
    }
}

// With 6 pieces and a limit of 3, slot 2 gets only "c", not the rest of the text. Slot 3, beyond
// the limit, stays empty, and a limit of 0 returns 0.
TEST(SplitFields, MorePiecesThanSlotsFillEverySlotAndNoMore) {
    std::string parts[4];
    EXPECT_EQ(CTextConverter::SplitFields("a.b.c.d.e.f", parts, 3, '.'), 3);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[2], "c");
    EXPECT_EQ(parts[3], "");
    EXPECT_EQ(CTextConverter::SplitFields("a.b", parts, 0, '.'), 0);
}

TEST(SplitFields, LongTextIsSplitWhole) {
    std::string text;
    // 60 runs of 100 letters, each followed by a blank, give 6060 characters. The final blank adds
    // an empty 61st piece. Piece 59 is letter 'a' + 59 % 26, that is 'h'.
    for (int k = 0; k < 60; ++k) text += std::string(100, static_cast<char>('a' + k % 26)) + " ";
    std::string parts[64];
    EXPECT_EQ(CTextConverter::SplitFields(text, parts, 64, ' '), 61);
    EXPECT_EQ(parts[59], std::string(100, 'a' + 59 % 26));
}

// Two calls must name two different files, each existing, regular, empty and directly inside
// platform::TempFolder(); both are removed so the test leaves nothing behind.
TEST(GetTempFile, MakesANewEmptyFileInThePrivateFolder) {
    const std::string first = CTextConverter::GetTempFile();
    const std::string second = CTextConverter::GetTempFile();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        const std::filesystem::path path(name);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << name;
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << name;
        EXPECT_EQ(path.parent_path(), platform::TempFolder()) << name;
        std::filesystem::remove(path);
    }
}

}  // namespace
