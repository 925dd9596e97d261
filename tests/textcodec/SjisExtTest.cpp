// Characters code page 932 cannot hold, kept in the Shift-JIS text as extension units: every code
// point goes in and comes back out, the units are whole double-byte characters to every walk over
// Shift-JIS, and a cut or stray unit reads back as U+FFFD or the geta mark, never as another
// character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SjisBytes.h"
#include "platform/SjisExt.h"
#include "tests/support/Iconv.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8.h"

namespace {

using test_support::ExtensionUnits;
using test_support::Iconv;

// One code point in UTF-8 (checked against iconv on a sample below).
std::string Utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(SjisExt, Utf8OfTheTestAgreesWithIconv) {
    for (char32_t cp : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFDu, 0x10000u, 0x20BB7u,
                        0x1F600u, 0x10FFFFu}) {
        std::string utf32(4, '\0');
        for (int k = 0; k < 4; ++k) utf32[k] = static_cast<char>(cp >> (8 * k) & 0xFF);
        EXPECT_EQ(Iconv("UTF-8", "UTF-32LE", utf32), Utf8(cp));
    }
}

TEST(SjisExt, EveryCodePointAsTheDescribedUnitsAndBack) {
    std::size_t count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        std::string units;
        const bool bWritten = platform::AppendSjisExt(units, cp);
        ASSERT_EQ(bWritten, cp >= 0x80 && !(cp >= 0xD800 && cp <= 0xDFFF)) << static_cast<unsigned>(cp);
        if (!bWritten) {
            ASSERT_TRUE(units.empty());
            continue;
        }
        ++count;
        ASSERT_EQ(units, ExtensionUnits(cp)) << static_cast<unsigned>(cp);
        for (std::size_t k = 0; k < units.size(); k += 2) {
            ASSERT_TRUE(platform::IsSjisLeadByte(static_cast<unsigned char>(units[k])));
            ASSERT_TRUE(platform::IsSjisExtLead(static_cast<unsigned char>(units[k])));
        }
        const platform::SjisExtChar back = platform::DecodeSjisExt(units, 0);
        ASSERT_EQ(back.cp, cp);
        ASSERT_EQ(back.length, platform::kSjisExtLength);
    }
    EXPECT_EQ(count, 0x110000u - 0x80u - 0x800u);
}

// Every code point that is a character, written in UTF-8 (as an article brings it) and taken back
// out in UTF-8 (as an article leaves), comes back as it was: the code page's own characters
// through it, the others as extension units. Only the seven JIS variants come back as the code
// page's own forms, which are the same Shift-JIS characters.
TEST(SjisExt, Utf8ThroughShiftJisKeepsEveryCharacter) {
    const std::vector<std::pair<char32_t, char32_t>> variants = {
        {0x301C, 0xFF5E}, {0x2212, 0xFF0D}, {0x2016, 0x2225}, {0x2014, 0x2015},
        {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}};
    std::string all, expected;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF) continue;  // a BOM is dropped
        all += Utf8(cp);
        char32_t wanted = cp;
        for (const auto& [from, to] : variants)
            if (cp == from) wanted = to;
        expected += Utf8(wanted);
    }
    const std::string sjis = textcodec::Utf8ToSjis(all);
    EXPECT_EQ(textcodec::SjisToUtf8(sjis), expected);
    // The yen sign and the overline stay themselves, not 0x5C and 0x7E.
    EXPECT_EQ(textcodec::Utf8ToSjis("\xC2\xA5\xE2\x80\xBE\\~"),
              ExtensionUnits(0xA5) + ExtensionUnits(0x203E) + "\\~");
}

TEST(SjisExt, TheIssuesTextsAgainstIconv) {
    for (const std::string utf8 :
         {"𠮷", "😀", "Café Müller", "Straße", "€", "👩‍👩‍👧‍👦", "👍🏽", "🏴󠁧󠁢󠁳󠁣󠁴󠁿", "한국어",
          "简体中文", "مرحبا", "שלום", "絵文字😀とcafé、𠮷野家"}) {
        const std::string sjis = textcodec::Utf8ToSjis(utf8);
        EXPECT_EQ(sjis, test_support::SjisKept(utf8)) << utf8;
        EXPECT_EQ(textcodec::SjisToUtf8(sjis), utf8) << utf8;
        EXPECT_EQ(sjis.find("\x81\xAC"), std::string::npos) << utf8;
    }
}

// A text cut anywhere, and units that do not make a character, never give another character.
TEST(SjisExt, CutsAndStrayUnitsReadAsReplacement) {
    const std::string text = "a" + ExtensionUnits(0x20BB7) + "b";  // a𠮷b
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string utf8 = textcodec::SjisToUtf8(text.substr(0, cut));
        if (cut >= 2 && cut < 7) {
            EXPECT_EQ(utf8.substr(0, 1), "a");
            EXPECT_NE(utf8.find("\xEF\xBF\xBD"), std::string::npos) << cut;
        }
        EXPECT_EQ(utf8.find("\xF0\xA0\xAE\xB7"), cut >= 7 ? 1 : std::string::npos) << cut;
    }
    const struct {
        const char* name;
        std::string sjis, utf8;
    } cases[] = {
        {"a stray following unit", "x\x86\x40y", "x\xEF\xBF\xBDy"},
        {"two units only", std::string("\x85\x40\x86\x41") + "z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"ASCII is never made", "\x85\x40\x86\x40\x86\x41", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate is never made", ExtensionUnits(0xD800),
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", ExtensionUnits(0x110000), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a lead byte at the end", "x\x85", "x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(textcodec::SjisToUtf8(c.sjis), c.utf8) << c.name;
}

// Going out in ISO-2022-JP, each character outside code page 932 is one character JIS lacks, and
// becomes one geta mark.
TEST(SjisExt, OneCharacterToTheIso2022JpSide) {
    const std::string sjis = textcodec::Utf8ToSjis("a😀b😀€");
    const auto found = CTextConverter::FindNonJisCharacters(sjis);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].strSjis, ExtensionUnits(0x1F600));
    EXPECT_EQ(found[1].strSjis, ExtensionUnits(0x20AC));
    EXPECT_FALSE(found[0].bSevenBit);
    EXPECT_EQ(Iconv("UTF-8", "ISO-2022-JP", CTextConverter::SjisToJis(sjis)), "a〓b〓〓");
    // Rows 9 to 12 of an article in ISO-2022-JP (no characters) never turn into a unit.
    const std::string jis = "\x1B$B" + std::string("\x29\x21\x2B\x21\x2B\x22") + "\x1B(B";
    EXPECT_EQ(CTextConverter::JisToSjis(jis), "\x81\xAC\x81\xAC\x81\xAC");
}

}  // namespace
