// MIME encoded words: the newsreader's and the mail viewer's decoders, the newsreader's encoder.
#include <gtest/gtest.h>

#include <string>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

const std::string kKanjiJi = "\x8a\xbf\x8e\x9a";  // 漢字
const std::string kNihon = "\x93\xfa\x96{";       // 日本
const std::string kKanjiJiWord = "GyRCNEE7ehsoQg==";  // ESC $ B 漢字 ESC ( B
const std::string kKanjiJiJis = "\x1b$B4A;z\x1b(B";

struct Case {
    const char* name;
    std::string line;
    std::string news;    // newsreader: DecodeHeaderWords
    std::string viewer;  // mail viewer: DecodeHeaderWords
};

TEST(DecodeHeaderWords, Table) {
    const Case cases[] = {
        {"B word in a subject", "Subject: [" "=?ISO-2022-JP?B?" + kKanjiJiWord + "?=] end",
         "Subject: [" + kKanjiJiJis + "] end", "Subject: [" + kKanjiJiJis + "] end"},
        {"two words keep the space between them",
         "=?ISO-2022-JP?B?" + kKanjiJiWord + "?= =?ISO-2022-JP?B?" + kKanjiJiWord + "?=",
         kKanjiJiJis + " " + kKanjiJiJis, kKanjiJiJis + " " + kKanjiJiJis},
        {"lower-case b: newsreader only", "=?iso-2022-jp?b?" + kKanjiJiWord + "?=", kKanjiJiJis,
         "=?iso-2022-jp?b?" + kKanjiJiWord + "?="},
        {"mixed case", "=?Iso-2022-Jp?B?" + kKanjiJiWord + "?=", kKanjiJiJis,
         "=?Iso-2022-Jp?B?" + kKanjiJiWord + "?="},
        {"lower-case charset, upper-case B: both", "=?iso-2022-jp?B?" + kKanjiJiWord + "?=",
         kKanjiJiJis, kKanjiJiJis},
        {"ISO-2022-JP Q word: newsreader only", "=?ISO-2022-JP?Q?=1B$B4A;z=1B(B?=", kKanjiJiJis,
         "=?ISO-2022-JP?Q?=1B$B4A;z=1B(B?="},
        {"UTF-8 stays", "=?UTF-8?B?5ryi5a2X?=", "=?UTF-8?B?5ryi5a2X?=", "=?UTF-8?B?5ryi5a2X?="},
        {"Shift_JIS stays", "=?Shift_JIS?B?ir+Omg==?=", "=?Shift_JIS?B?ir+Omg==?=",
         "=?Shift_JIS?B?ir+Omg==?="},
        {"empty word", "a=?ISO-2022-JP?B?" "?=b", "ab", "ab"},
        {"line ends inside a word", "Re: =?ISO-2022-JP?B?GyRCNEE7", "Re: ", "Re: "},
        {"line ends right after the prefix", "x =?us-ascii?Q?", "x ", "x "},
        {"underscore stays in a Q word", "=?us-ascii?Q?a_b=41?=", "a_bA", "a_bA"},
        {"ISO-8859-1 Q gives its 8-bit bytes", "=?iso-8859-1?Q?caf=E9?=", "caf\xe9", "caf\xe9"},
        {"ISO-8859-1 B in upper case", "=?ISO-8859-1?B?Y2Fm6Q==?=", "caf\xe9", "caf\xe9"},
        {"ISO-8859-2: viewer only", "=?iso-8859-2?Q?x=B1?=", "=?iso-8859-2?Q?x=B1?=", "x\xb1"},
        {"US-ASCII B", "=?US-ASCII?B?YWJj?=", "abc", "abc"},
        {"equals signs that start no word", "a=b =? =?x", "a=b =? =?x", "a=b =? =?x"},
        {"the character after ? is skipped whatever it is", "=?us-ascii?Q?ab?xyz", "abyz", "abyz"},
        {"? as the last character", "=?us-ascii?Q?ab?", "ab", "ab"},
        {"no equals sign at all", "plain \x8a\xbf text", "plain \x8a\xbf text", "plain \x8a\xbf text"},
        {"empty line", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::DecodeHeaderWords(c.line), c.news) << c.name;
        EXPECT_EQ(viewer::CTextConverter::DecodeHeaderWords(c.line), c.viewer) << c.name;
    }
}

TEST(DecodeHeaderWords, ThenJisToSjisGivesTheJapaneseText) {
    const std::string line = "Subject: Re: =?ISO-2022-JP?B?" + kKanjiJiWord + "?= (2)";
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(line)),
              "Subject: Re: " + kKanjiJi + " (2)");
    EXPECT_EQ(viewer::CTextConverter::JisToSjis(viewer::CTextConverter::DecodeHeaderWords(line)),
              "Subject: Re: " + kKanjiJi + " (2)");
}

TEST(DecodeHeaderWords, WordsLongerThanTheAccumulatorAreDecodedWhole) {
    std::string text;
    for (int k = 0; k < 600; ++k) text += kKanjiJi;
    const std::string encoded = CTextConverter::EncodeHeaderWords(text);
    ASSERT_GT(encoded.size(), 3000u);
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(encoded)), text);
    EXPECT_EQ(viewer::CTextConverter::JisToSjis(viewer::CTextConverter::DecodeHeaderWords(encoded)),
              text);
}

struct EncodeCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(EncodeHeaderWords, Table) {
    const EncodeCase cases[] = {
        {"ASCII unchanged", "Subject: hello world", "Subject: hello world"},
        {"the byte after a run travels inside the word", kNihon + "x",
         "=?ISO-2022-JP?B?GyRCRnxLXBsoQng=?="},
        {"run at the end", "Subject: " + kNihon, "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?="},
        {"half-width kana unchanged", "\xb1\xb2", "\xb1\xb2"},
        {"lone lead byte at the end stays", "a\x8a", "a\x8a"},
        {"empty", "", ""},
    };
    for (const EncodeCase& c : cases) EXPECT_EQ(CTextConverter::EncodeHeaderWords(c.in), c.out) << c.name;
}

TEST(EncodeHeaderWords, EachRunBecomesItsOwnWord) {
    const std::string encoded =
        CTextConverter::EncodeHeaderWords("Subject: " + kKanjiJi + kKanjiJi + kKanjiJi + " " + kNihon);
    // The space ends the first run and so travels inside the first word.
    const std::string second = "?==?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=";
    ASSERT_GE(encoded.size(), second.size());
    EXPECT_EQ(encoded.substr(encoded.size() - second.size()), second);
    EXPECT_EQ(encoded.find("=?ISO-2022-JP?B?"), std::string("Subject: ").size());
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(encoded)),
              "Subject: " + kKanjiJi + kKanjiJi + kKanjiJi + " " + kNihon);
}

}  // namespace
