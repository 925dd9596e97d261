// Shift-JIS <-> ISO-2022-JP conversions of both converters.
#include <gtest/gtest.h>

#include <string>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

using namespace std::string_literals;

// ISO-2022-JP escapes: ESC $ B starts a run of two-byte JIS X 0208 codes, ESC ( B goes back to
// ASCII.
const std::string kToJis = "\x1b$B";
const std::string kToAscii = "\x1b(B";
const std::string kKanji = "\x8a\xbf";       // 漢
const std::string kJi = "\x8e\x9a";          // 字
const std::string kKanjiJis = "\x34\x41";    // 漢 in JIS
const std::string kJiJis = "\x3b\x7a";       // 字 in JIS

TEST(IsLeadByte, CoversTheWiderRange) {
    struct Case { unsigned char b; bool lead; };
    // Both converters take 0x80–0xA0 and 0xE0–0xFF as lead bytes, while 0xA1–0xDF, the half-width
    // kana, stand alone as single bytes.
    const Case cases[] = {
        {0x00, false}, {0x41, false}, {0x7F, false}, {0x80, true}, {0x81, true}, {0x9F, true},
        {0xA0, true},  {0xA1, false}, {0xB1, false}, {0xDF, false}, {0xE0, true}, {0xFC, true},
        {0xFD, true},  {0xFF, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::IsLeadByte(c.b), c.lead) << std::hex << int(c.b);
        EXPECT_EQ(viewer::CTextConverter::IsLeadByte(c.b), c.lead) << std::hex << int(c.b);
    }
}

// Each of the 94 × 94 JIS codes from 0x21 to 0x7E is turned into a Shift-JIS pair in place; both
// converters must give the same pair, and converting back must give the code again.
TEST(PairConversion, RoundTripsEveryJisCode) {
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            unsigned char a = static_cast<unsigned char>(j1), b = static_cast<unsigned char>(j2);
            CTextConverter::JisPairToSjis(a, b);
            EXPECT_TRUE(CTextConverter::IsLeadByte(a));
            unsigned char va = static_cast<unsigned char>(j1), vb = static_cast<unsigned char>(j2);
            viewer::CTextConverter::JisPairToSjis(va, vb);
            EXPECT_EQ(va, a);
            EXPECT_EQ(vb, b);
            CTextConverter::SjisPairToJis(a, b);
            // ASSERT stops at the first pair that does not come back, rather than reporting
            // thousands of failures.
            ASSERT_EQ(a, j1);
            ASSERT_EQ(b, j2);
        }
    }
}

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(SjisToJis, Table) {
    const Case cases[] = {
        {"run then ascii", kKanji + kJi + "abc", kToJis + kKanjiJis + kJiJis + kToAscii + "abc"},
        {"run alone", kKanji + kJi, kToJis + kKanjiJis + kJiJis + kToAscii},
        {"run closed before CR", "a" + kKanji + "\r\n", "a" + kToJis + kKanjiJis + kToAscii + "\r\n"},
        {"half-width kana pass", "\xb1\xb2\xdf" + kKanji, "\xb1\xb2\xdf" + kToJis + kKanjiJis + kToAscii},
        {"two runs", kKanji + " " + kJi, kToJis + kKanjiJis + kToAscii + " " + kToJis + kJiJis + kToAscii},
        {"empty", "", ""},
        {"ascii unchanged", "Subject: hello\r\n", "Subject: hello\r\n"},
        {"lone lead byte at the end", "a\x8a", "a\x8a"},
        {"lone lead byte after a run", kKanji + "\x8a", kToJis + kKanjiJis + kToAscii + "\x8a"},
        {"text ends at a zero byte", "a"s + '\0' + kKanji, "a"},
    };
    // A Shift-JIS run is wrapped in ESC $ B … ESC ( B, closed before the next single byte; a lone
    // lead byte is copied as it is and a zero byte ends the text.
    for (const Case& c : cases) EXPECT_EQ(CTextConverter::SjisToJis(c.in), c.out) << c.name;
}

// 5000 runs of one kanji and an 'a': the 15000 input bytes must give 45000, nine per run, with
// none dropped or cut.
TEST(SjisToJis, ManyShortRunsComeOutWhole) {
    std::string in, expected;
    for (int k = 0; k < 5000; ++k) {
        in += kKanji + "a";
        expected += kToJis + kKanjiJis + kToAscii + "a";
    }
    EXPECT_EQ(CTextConverter::SjisToJis(in), expected);
}

TEST(JisToSjis, Table) {
    const Case cases[] = {
        {"no escape: unchanged, 8-bit too", "abc\xb1\x8a\xbf\xff", "abc\xb1\x8a\xbf\xff"},
        {"JIS X 0208 then ESC ( B", kToJis + kKanjiJis + kToAscii + "x", kKanji + "x"},
        {"ESC ( J ends the run too", kToJis + kKanjiJis + "\x1b(Jx", kKanji + "x"},
        {"ESC $ @ starts a run", "\x1b$@" + kKanjiJis + kJiJis + kToAscii, kKanji + kJi},
        {"ESC ( B first flips to double-byte", kToAscii + kKanjiJis, kKanji},
        {"ESC ( I dropped, kana codes copied", "\x1b(I12", "12"},
        {"text around", "a " + kToJis + kKanjiJis + kJiJis + kToAscii + " b", "a " + kKanji + kJi + " b"},
        {"every line starts single-byte", kKanjiJis + "\x1b", kKanjiJis + "\x1b"},
        {"cut-off escape kept", "a\x1b$", "a\x1b$"},
        {"escape alone at the end", kToJis, ""},
        {"lone byte in double-byte mode kept", kToJis + kKanjiJis + "4", kKanji + "4"},
        {"lone byte right after the escape kept", kToJis + "4", "4"},
        {"text ends at a zero byte", kToJis + kKanjiJis + '\0' + kJiJis, kKanji},
        {"empty", "", ""},
    };
    // Both converters must read the same input to the same Shift-JIS; JIS bytes with no escape
    // before them are copied unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::JisToSjis(c.in), c.out) << c.name;
        EXPECT_EQ(viewer::CTextConverter::JisToSjis(c.in), c.out) << c.name;
    }
}

// Leads 0x81–0x9F, each with trails from 0x40 in steps of 7, mixed with ASCII and a half-width
// kana, must come back unchanged through SjisToJis then JisToSjis.
TEST(JisToSjis, UndoesSjisToJisOnMixedText) {
    std::string sjis;
    for (unsigned lead = 0x81; lead <= 0x9F; ++lead) {
        sjis += "x \xb1";
        for (unsigned trail = 0x40; trail <= 0xFC; trail += 7) {
            // 0x40 + 9 × 7 lands on 0x7F, which is not a Shift-JIS trail byte, so that pair is
            // left out.
            if (trail == 0x7F) continue;
            sjis += static_cast<char>(lead);
            sjis += static_cast<char>(trail);
        }
    }
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::SjisToJis(sjis)), sjis);
}

}  // namespace
