// The check before a post: half-width katakana, lines wider than 76 columns and their wrapping,
// the signature's lines, and the setting.
#include <gtest/gtest.h>

#include <fstream>

#include "kestro/compose/PostCheck.h"
#include "tests/support/TempFolder.h"

using namespace compose;

namespace {

const std::string kKana = "\xb1\xb2";   // ｱｲ (half-width)
const std::string kAi = "\x88\xa4";     // 愛: its second byte is no katakana
const std::string kSo = "\x83\x5c";     // ソ

TEST(PostCheckTest, HalfWidthKatakanaAreSingleBytesOnly) {
    EXPECT_TRUE(HasHalfWidthKatakana("abc" + kKana));
    // A byte that follows a lead byte belongs to its double-byte character, so neither pair here
    // counts as katakana, even though a byte on its own might.
    EXPECT_FALSE(HasHalfWidthKatakana("abc" + kAi + kSo));
    EXPECT_FALSE(HasHalfWidthKatakana(""));
}

// Each case is checked three ways: the count of wide lines, the wrapped text, and that the wrapped
// text has no line wider than the limit.
TEST(PostCheckTest, WideLinesAreCountedAndWrappedWithinTheirWidth) {
    const std::string words = "aaaa bbbb cccc";  // 14 columns
    const struct {
        std::string text;
        std::size_t columns;
        int wide;
        std::string wrapped;
    } cases[] = {
        {"short\r\n", 10, 0, "short\r\n"},
        {words, 10, 1, "aaaa bbbb \r\ncccc"},
        {words + "\r\n" + words + "\r\n", 10, 2, "aaaa bbbb \r\ncccc\r\naaaa bbbb \r\ncccc\r\n"},
        {"abcdefghijkl", 5, 1, "abcde\r\nfghij\r\nkl"},
        // A double-byte character is never cut in two.
        {"ab" + kAi + kAi + kAi, 5, 1, "ab" + kAi + "\r\n" + kAi + kAi},
        {"  leading", 4, 1, "  le\r\nadin\r\ng"},
        {std::string(76, 'x'), 76, 0, std::string(76, 'x')},
        {std::string(77, 'x'), 76, 1, std::string(76, 'x') + "\r\nx"},
    };
    // At 10 columns, "aaaa bbbb cccc" breaks after the blank, and the blank stays at the line's
    // end. Text without blanks is cut at every fifth column. A line of exactly 76 columns is not
    // wide, while 77 is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CountWideLines(c.text, c.columns), c.wide);
        EXPECT_EQ(WrapLines(c.text, c.columns), c.wrapped);
        EXPECT_EQ(CountWideLines(WrapLines(c.text, c.columns), c.columns), 0);
    }
}

TEST(PostCheckTest, SignatureLinesAndTheSetting) {
    // A last line without CR LF still counts, so "--\r\nTaro" gives 2. A trailing CR LF adds no
    // empty line, so five ended lines give 5.
    EXPECT_EQ(CountLines(""), 0);
    EXPECT_EQ(CountLines("--\r\nTaro"), 2);
    EXPECT_EQ(CountLines("1\r\n2\r\n3\r\n4\r\n5\r\n"), 5);
    test_support::TempFolder folder;
    const auto ini = folder / "kestro.ini";
    // With no settings file the check is on. CHECKBEFOREPOST=0 turns it off, and 1 turns it back
    // on.
    EXPECT_TRUE(CheckBeforePostIsOn(ini));
    std::ofstream(ini, std::ios::binary) << "[POSTING]\r\nCHECKBEFOREPOST=0\r\n";
    EXPECT_FALSE(CheckBeforePostIsOn(ini));
    std::ofstream(ini, std::ios::binary) << "[POSTING]\r\nCHECKBEFOREPOST=1\r\n";
    EXPECT_TRUE(CheckBeforePostIsOn(ini));
}

}  // namespace
