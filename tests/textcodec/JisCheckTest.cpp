// What ISO-2022-JP (JIS X 0208) can carry of a Shift-JIS text, checked against Python's
// iso2022_jp and cp932 codecs; SjisToJis keeps every double-byte run 7-bit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PythonOracle.h"
#include "textcodec/CTextConverter.h"

namespace {

using test_support::FromHex;
using test_support::RunPython;
using test_support::ToHex;

const std::string kToJis = "\x1b$B";
const std::string kToAscii = "\x1b(B";

std::string Found(const std::string& sjis) {
    std::string s;
    for (const auto& c : CTextConverter::FindNonJisCharacters(sjis))
        s += ToHex(c.strSjis) + (c.bSevenBit ? "/7 " : "/8 ");
    return s;
}

TEST(FindNonJisCharacters, Table) {
    struct Case {
        const char* name;
        std::string sjis;
        std::string found;
    };
    const Case cases[] = {
        {"JIS X 0208 and ASCII", "\x8a\xbf\x8e\x9a abc \x81\x60\x88\x9f\x98\x72\xea\xa4", ""},
        {"the last two characters of JIS X 0208", "\xea\xa3\xea\xa4", ""},
        {"IBM extension kanji", "\xfb\xfc\x8b\xb4 \xfa\xb1", "fbfc/8 fab1/8 "},
        {"NEC-selected IBM extension", "\xee\xe0", "eee0/7 "},
        {"NEC row 13, each once", "\x87\x40\x87\x40\x87\x55", "8740/7 8755/7 "},
        {"unassigned cell of row 2", "\x81\xad", "81ad/7 "},
        {"user-defined area", "\xf0\x40\xf9\xfc", "f040/8 f9fc/8 "},
        {"half-width katakana", "\xb1\xb2\xb1", "b1/8 b2/8 "},
        {"lead byte at the end", "a\x8a", "8a/8 "},
        {"in order of appearance", "\x87\x40\xfb\xfc\x87\x40\xb1", "8740/7 fbfc/8 b1/8 "},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(c.sjis), c.found) << c.name;
}

// Which of the 94 x 94 codes Python's iso2022_jp decodes: a row of "0" and "1" per first code.
constexpr char kJisX0208Oracle[] = R"(
for j1 in range(0x21, 0x7f):
    row = ''
    for j2 in range(0x21, 0x7f):
        try:
            (b'\x1b$B' + bytes([j1, j2]) + b'\x1b(B').decode('iso2022_jp')
            row += '1'
        except UnicodeDecodeError:
            row += '0'
    print(row)
)";

TEST(FindNonJisCharacters, EveryJisCodeAgreesWithPython) {
    const auto output = RunPython(kJisX0208Oracle);
    ASSERT_TRUE(output) << "python3 is needed for this test";
    std::istringstream rows(*output);
    int characters = 0;
    std::string row;
    for (int j1 = 0x21; j1 <= 0x7E && rows >> row; ++j1) {
        ASSERT_EQ(row.size(), 94u);
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const bool bDefined = row[j2 - 0x21] == '1';
            characters += bDefined;
            unsigned char a = static_cast<unsigned char>(j1), b = static_cast<unsigned char>(j2);
            CTextConverter::JisPairToSjis(a, b);
            const std::string sjis{static_cast<char>(a), static_cast<char>(b)};
            SCOPED_TRACE(testing::Message() << std::hex << j1 << ' ' << j2);
            EXPECT_EQ(CTextConverter::FindNonJisCharacters(sjis).empty(), bDefined);
            // Every code of the 94 x 94 square goes out as its own two 7-bit bytes, but rows 9
            // to 12: their Shift-JIS lead bytes 0x85 and 0x86 begin extension units, and a pair
            // there that is not one goes out as the geta mark.
            const bool bExtensionLead = a == 0x85 || a == 0x86;
            EXPECT_EQ(CTextConverter::SjisToJis(sjis),
                      kToJis + (bExtensionLead ? std::string("\x22\x2e") : std::string{char(j1), char(j2)}) +
                          kToAscii);
        }
    }
    EXPECT_EQ(characters, 6879);
}

// For each Shift-JIS code and what SjisToJis made of it: whether iso2022_jp accepts that, and
// what a strict encoder writes for the character cp932 gives the code ("-": nothing it can).
constexpr char kExtensionOracle[] = R"(
import sys
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    sjis, ours = (bytes.fromhex(x) for x in line.split(' '))
    try:
        ours.decode('iso2022_jp')
        accepted = '1'
    except UnicodeDecodeError:
        accepted = '0'
    try:
        strict = sjis.decode('cp932').encode('iso2022_jp').hex()
    except UnicodeError:
        strict = '-'
    print(accepted, strict)
)";

TEST(FindNonJisCharacters, EveryCodeOfTheExtensionRowsAgainstPython) {
    struct Row {
        unsigned lead;
        bool bSevenBit;
    };
    std::vector<Row> rows = {{0x87, true}, {0xED, true}, {0xEE, true}};
    for (unsigned lead = 0xF0; lead <= 0xFC; ++lead) rows.push_back({lead, false});

    std::vector<std::string> codes, outputs;
    std::string input;
    for (const Row& row : rows) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const std::string sjis{static_cast<char>(row.lead), static_cast<char>(trail)};
            const std::string jis = CTextConverter::SjisToJis(sjis);
            codes.push_back(sjis);
            outputs.push_back(jis);
            input += ToHex(sjis) + " " + ToHex(jis) + "\n";

            SCOPED_TRACE(testing::Message() << std::hex << row.lead << ' ' << trail);
            for (char c : jis) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
            const auto found = CTextConverter::FindNonJisCharacters(sjis);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].strSjis, sjis);
            EXPECT_EQ(found[0].bSevenBit, row.bSevenBit);
            if (!row.bSevenBit) {
                EXPECT_EQ(jis, kToJis + "\x22\x2e" + kToAscii);  // the geta mark
            }
        }
    }
    const auto output = RunPython(kExtensionOracle, input);
    ASSERT_TRUE(output) << "python3 is needed for this test";
    std::istringstream lines(*output);
    int strictCount = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        std::string accepted, strict;
        ASSERT_TRUE(lines >> accepted >> strict);
        SCOPED_TRACE(testing::Message() << ToHex(codes[k]));
        const bool bGeta = outputs[k] == kToJis + "\x22\x2e" + kToAscii;
        // The geta mark is JIS X 0208; the 7-bit codes of these rows are outside it.
        EXPECT_EQ(accepted, bGeta ? "1" : "0");
        // Where a strict encoder can write the character at all, it is a twin of a JIS X 0208
        // character (such as the NEC row-13 "≒"), written with a code other than this one.
        if (strict != "-") {
            ++strictCount;
            EXPECT_NE(FromHex(strict), outputs[k]);
        }
    }
    EXPECT_GT(strictCount, 0);
}

TEST(EncodeHeaderWords, RunsStay7Bit) {
    const std::string word = CTextConverter::EncodeHeaderWords("\xfb\xfc\x8b\xb4");  // 髙橋
    const std::string prefix = "=?ISO-2022-JP?B?";
    ASSERT_EQ(word.substr(0, prefix.size()), prefix);
    const std::string run =
        CTextConverter::Base64Decode(word.substr(prefix.size(), word.size() - prefix.size() - 2));
    EXPECT_EQ(run, kToJis + "\x22\x2e\x36\x36" + kToAscii);
}

}  // namespace
