// Shift-JIS <-> ISO-2022-JP conversions of both converters.
#include <gtest/gtest.h>

#include <string>

#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8.h"
#include "textcodec/ViewerConverter.h"

namespace {

using namespace std::string_literals;

// ESC $ B switches to the two-byte JIS set and ESC ( B switches back to ASCII. Every run that
// SjisToJis writes is expected to open with the first and close with the second.
const std::string kToJis = "\x1b$B";
const std::string kToAscii = "\x1b(B";
// Each Shift-JIS pair here has a JIS form with both bytes in 0x21..0x7E. The expected outputs are
// built from these.
const std::string kKanji = "\x8a\xbf";     // 漢
const std::string kJi = "\x8e\x9a";        // 字
const std::string kKanjiJis = "\x34\x41";  // 漢 in JIS
const std::string kJiJis = "\x3b\x7a";     // 字 in JIS

// Both converters must agree on each byte. 0x80..0xA0 and 0xE0..0xFF are lead bytes, while ASCII
// and 0xA1..0xDF are single bytes. The byte is streamed in hex on failure so that the row can be
// found.
TEST(IsLeadByte, CoversTheWiderRange) {
    struct Case {
        unsigned char b;
        bool lead;
    };
    const Case cases[] = {
        {0x00, false}, {0x41, false}, {0x7F, false}, {0x80, true},  {0x81, true},
        {0x9F, true},  {0xA0, true},  {0xA1, false}, {0xB1, false}, {0xDF, false},
        {0xE0, true},  {0xFC, true},  {0xFD, true},  {0xFF, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::IsLeadByte(c.b), c.lead) << std::hex << int(c.b);
        EXPECT_EQ(viewer::CTextConverter::IsLeadByte(c.b), c.lead) << std::hex << int(c.b);
    }
}

// What goes out in UTF-8 (a login): code page 932 text, its extensions included.
TEST(SjisToUtf8, Table) {
    struct Case {
        std::string sjis, utf8;
    };
    // The last two rows show that a lead byte with no usable trail byte turns into '?' on its own.
    // The byte after it, here a space, is kept.
    const Case cases[] = {
        {"kestro", "kestro"},
        {kKanji + kJi, "\xe6\xbc\xa2\xe5\xad\x97"},
        {"\xb1", "\xef\xbd\xb1"},      // half-width katakana
        {"\x87\x40", "\xe2\x91\xa0"},  // circled one, an NEC special character
        {"a\x8a", "a?"},               // a lead byte the text ends after
        {"\x8a\x20"
         "b",
         "? b"},  // a lead byte before no trail byte
    };
    for (const Case& c : cases) EXPECT_EQ(textcodec::SjisToUtf8(c.sjis), c.utf8) << c.sjis;
}

// Walks all 94 x 94 = 8836 JIS codes. JisPairToSjis converts the pair in place and must give a
// lead byte first. The viewer converter must give the same pair. SjisPairToJis must then restore
// the original codes. ASSERT stops at the first mismatch instead of reporting thousands.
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
            // a and b now hold the Shift-JIS pair, so this converts them back in place.
            CTextConverter::SjisPairToJis(a, b);
            ASSERT_EQ(a, j1);
            ASSERT_EQ(b, j2);
        }
    }
}

// Shared by the SjisToJis and JisToSjis tables. The name is printed on failure.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// A run is closed before any single byte, CR, or end of text, and reopened for the next pair.
// Half-width kana stay 8-bit outside runs. A lone lead byte at the end is copied. A zero byte ends
// the text. Pairs with no JIS code (IBM extension, user-defined area, or a bad trail byte) become
// the geta mark 0x22 0x2E inside the run.
TEST(SjisToJis, Table) {
    const Case cases[] = {
        {"run then ascii", kKanji + kJi + "abc", kToJis + kKanjiJis + kJiJis + kToAscii + "abc"},
        {"run alone", kKanji + kJi, kToJis + kKanjiJis + kJiJis + kToAscii},
        {"run closed before CR", "a" + kKanji + "\r\n",
         "a" + kToJis + kKanjiJis + kToAscii + "\r\n"},
        {"half-width kana pass", "\xb1\xb2\xdf" + kKanji,
         "\xb1\xb2\xdf" + kToJis + kKanjiJis + kToAscii},
        {"two runs", kKanji + " " + kJi,
         kToJis + kKanjiJis + kToAscii + " " + kToJis + kJiJis + kToAscii},
        {"empty", "", ""},
        {"ascii unchanged", "Subject: hello\r\n", "Subject: hello\r\n"},
        {"lone lead byte at the end", "a\x8a", "a\x8a"},
        {"lone lead byte after a run", kKanji + "\x8a", kToJis + kKanjiJis + kToAscii + "\x8a"},
        {"text ends at a zero byte", "a"s + '\0' + kKanji, "a"},
        {"NEC row 13 stays 7-bit", "\x87\x40\x87\x55", kToJis + "\x2d\x21\x2d\x36" + kToAscii},
        {"IBM extension becomes the geta mark", "a\xfb\xfc" + kKanji,
         "a" + kToJis + "\x22\x2e" + kKanjiJis + kToAscii},
        {"user-defined area becomes the geta mark", "\xf0\x40\xf9\xfc",
         kToJis + "\x22\x2e\x22\x2e" + kToAscii},
        {"a broken pair becomes the geta mark",
         "\x8a\x1f"
         "b",
         kToJis + "\x22\x2e" + kToAscii + "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(CTextConverter::SjisToJis(c.in), c.out) << c.name;
}

// 5000 runs of one pair each, split by 'a', make 15000 bytes in. Every run must be escaped on its
// own, giving 5000 x (3 + 2 + 3 + 1) = 45000 bytes out.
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
        {"ESC ( B at the start keeps single-byte", kToAscii + kKanjiJis, kKanjiJis},
        {"runs that meet", kToJis + kKanjiJis + kToAscii + kToJis + kJiJis + kToAscii,
         kKanji + kJi},
        {"a designation repeated", kToJis + kToJis + kKanjiJis + kToAscii + kToAscii + "x",
         kKanji + "x"},
        {"ESC ( J then ESC $ B", "a\x1b(J\x1b$@" + kKanjiJis + "\x1b(Jb", "a" + kKanji + "b"},
        {"ESC ( I dropped, kana codes copied", "\x1b(I12", "12"},
        {"ESC ( I leaves double-byte mode on", kToJis + kKanjiJis + "\x1b(I" + kJiJis + kToAscii,
         kKanji + kJi},
        {"an ESC right after a sequence", kToJis + "\x1b(Bab", "ab"},
        {"text around", "a " + kToJis + kKanjiJis + kJiJis + kToAscii + " b",
         "a " + kKanji + kJi + " b"},
        {"every line starts single-byte", kKanjiJis + "\x1b", kKanjiJis + "\x1b"},
        {"cut-off escape kept", "a\x1b$", "a\x1b$"},
        {"escape alone at the end", kToJis, ""},
        {"lone byte in double-byte mode kept", kToJis + kKanjiJis + "4", kKanji + "4"},
        {"lone byte right after the escape kept", kToJis + "4", "4"},
        {"text ends at a zero byte", kToJis + kKanjiJis + '\0' + kJiJis, kKanji},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::JisToSjis(c.in), c.out) << c.name;
        EXPECT_EQ(viewer::CTextConverter::JisToSjis(c.in), c.out) << c.name;
    }
}

// For each lead byte, pairs it with every trail 0x01..0xFF between "x" and "y". The output must be
// one run: "x" plus the 3-byte escape at the front, and the 3-byte escape plus "y" at the back. So
// the run holds size - 8 = 510 bytes, two per pair whether mapped or made geta. Each byte must lie
// in 0x21..0x7E.
TEST(SjisToJis, NeverPutsAnEightBitOrControlByteInsideARun) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        if (!CTextConverter::IsLeadByte(static_cast<unsigned char>(lead))) continue;
        std::string text = "x";
        for (unsigned trail = 1; trail <= 0xFF; ++trail) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
        }
        const std::string jis = CTextConverter::SjisToJis(text + "y");
        ASSERT_EQ(jis.substr(0, 4), "x" + kToJis);
        ASSERT_EQ(jis.substr(jis.size() - 4), kToAscii + "y");
        const std::string run = jis.substr(4, jis.size() - 8);
        ASSERT_EQ(run.size(), 2u * 255);
        for (char c : run) ASSERT_TRUE(c >= 0x21 && c <= 0x7E) << std::hex << lead;
    }
}

// Tries every pair of nonzero, non-ESC bytes in one run followed by "z". Each pair must give
// exactly two bytes and "z" one, so the size is 3, with no zero byte.
TEST(JisToSjis, NeverMakesAZeroByte) {
    // Only bytes outside the JIS code range can give one: such a pair is kept as it is.
    for (unsigned first = 1; first <= 0xFF; ++first) {
        for (unsigned second = 1; second <= 0xFF; ++second) {
            if (first == 0x1B || second == 0x1B) continue;
            const std::string pair{static_cast<char>(first), static_cast<char>(second)};
            const std::string sjis = CTextConverter::JisToSjis(kToJis + pair + kToAscii + "z");
            ASSERT_EQ(sjis.find('\0'), std::string::npos) << std::hex << first << ' ' << second;
            ASSERT_EQ(sjis.size(), 3u) << std::hex << first << ' ' << second;
        }
    }
    // A pair with a byte outside 0x21..0x7E comes out unchanged.
    EXPECT_EQ(CTextConverter::JisToSjis(kToJis + "\x9f\x21" + kToAscii), "\x9f\x21");
    EXPECT_EQ(CTextConverter::JisToSjis(kToJis + "\x22\x82" + kToAscii), "\x22\x82");
}

// This overload converts one piece of a longer text. bDouble carries the mode in and out. held
// reports how many trailing bytes, such as a cut pair or escape, were not converted and must be
// resent with the next piece. The whole-text overload copies such bytes instead.
TEST(JisToSjis, APieceGoesOnInTheModeOfThePieceBefore) {
    struct PieceCase {
        const char* name;
        std::string text;
        bool bDoubleIn;
        std::string out;
        bool bDoubleOut;
        std::size_t held;
    };
    const PieceCase cases[] = {
        {"run left open", kToJis + kKanjiJis, false, kKanji, true, 0},
        {"starts double-byte", kJiJis + kToAscii + "a", true, kJi + "a", false, 0},
        {"starts double-byte without an escape", kKanjiJis, true, kKanji, true, 0},
        {"a character cut in two", kToJis + kKanjiJis + "4", false, kKanji, true, 1},
        {"an escape sequence cut", "a\x1b$", false, "a", false, 2},
        {"a lone ESC", "a\x1b", false, "a", false, 1},
        {"single-byte: nothing held", "abc", false, "abc", false, 0},
    };
    for (const PieceCase& c : cases) {
        bool bDouble = c.bDoubleIn;
        // Starts at 99 so that each case proves held is always written, 0 included.
        std::size_t held = 99;
        EXPECT_EQ(CTextConverter::JisToSjis(c.text, bDouble, &held), c.out) << c.name;
        EXPECT_EQ(bDouble, c.bDoubleOut) << c.name;
        EXPECT_EQ(held, c.held) << c.name;
    }
}

// Pairs under the lead bytes of extension units (0x85, 0x86) hold no character: each comes back
// as the geta mark, so that no article can make an extension unit.
TEST(JisToSjis, UndoesSjisToJisOnMixedText) {
    std::string sjis, expected;
    // Each lead byte gets "x \xb1" first, so its pairs form a fresh run after half-width kana.
    // Trails step by 7 from 0x40 up to 0xF6, and 0x40 + 9 x 7 = 0x7F is skipped because it is not
    // a trail byte.
    for (unsigned lead = 0x81; lead <= 0x9F; ++lead) {
        sjis += "x \xb1";
        expected += "x \xb1";
        for (unsigned trail = 0x40; trail <= 0xFC; trail += 7) {
            if (trail == 0x7F) continue;
            sjis += static_cast<char>(lead);
            sjis += static_cast<char>(trail);
            if (lead == 0x85 || lead == 0x86) {
                expected += "\x81\xac";
            } else {
                expected += static_cast<char>(lead);
                expected += static_cast<char>(trail);
            }
        }
    }
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::SjisToJis(sjis)), expected);
}

}  // namespace
