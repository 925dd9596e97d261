// The header line parser of the header update: continuations joined, names matched in any case,
// encoded words decoded across folds, long values cut on character boundaries.
#include <gtest/gtest.h>

#include "kestro/nntp/HeaderLineParser.h"
#include "kestro/nntp/SenderSplit.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/PythonOracle.h"

namespace {

using test_support::JisWord;
using test_support::Sjis;

// Each case feeds its lines in order to a fresh parser, then compares all six values and
// LastReference. Unknown headers, and continuations of them, leave the values untouched.
TEST(HeaderLineParser, JoinsContinuationsAndMatchesHeaderNames) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // Initialised in the order message id, sender, subject, date, content type, references,
        // matching the comparisons below.
        nntp::HeaderValues want;
        std::string ref;
    } cases[] = {
        {"TAB continuation between plain words becomes one blank",
         {"Subject: first half", "\tsecond half"},
         {"", "", "first half second half", "", "", ""},
         ""},
        {"TAB continuation inside Japanese text adds nothing",
         {"Subject: " + Sjis("長い件"), "\t" + Sjis("名です")},
         {"", "", Sjis("長い件名です"), "", "", ""},
         ""},
        {"TAB continuation inside ISO-2022-JP text adds nothing",
         {"Subject: \x1b$BD9$$7o\x1b(B", "\t\x1b$BL>\x1b(B"},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"TAB continuation of Japanese text before a plain word",
         {"Subject: " + Sjis("件名"), "\t(2)"},
         {"", "", Sjis("件名") + " (2)", "", "", ""},
         ""},
        {"Shift_JIS words folded inside a character",
         {"Subject: =?shift_jis?B?k/qW?=", "\t=?shift_jis?B?ew==?="},
         {"", "", Sjis("日本"), "", "", ""},
         ""},
        {"EUC-JP words folded inside a character",
         {"Subject: =?EUC-JP?B?xvzL?=", " =?euc-jp?B?3A==?="},
         {"", "", Sjis("日本"), "", "", ""},
         ""},
        {"blank continuation keeps its blank",
         {"Subject: first half", " second half"},
         {"", "", "first half second half", "", "", ""},
         ""},
        {"encoded words on both lines",
         {"Subject: " + JisWord("長い"), "\t" + JisWord("件名")},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"encoded words folded with a blank lose the blank",
         {"Subject: " + JisWord("長い"), " " + JisWord("件"), "  " + JisWord("名")},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"a fold between a word and text keeps its blank",
         {"Subject: " + JisWord("長い"), " (2)", " " + JisWord("件名")},
         {"", "", Sjis("長い (2) 件名"), "", "", ""},
         ""},
        {"folded References on a TAB keeps the ids apart by one blank",
         {"References: <r1@x> <r2@x>", "\t<r3@x>"},
         {"", "", "", "", "", "<r1@x> <r2@x> <r3@x>"},
         "<r3@x>"},
        {"folded References on a blank",
         {"References: <r1@x> <r2@x>", " <r3@x>"},
         {"", "", "", "", "", "<r1@x> <r2@x> <r3@x>"},
         "<r3@x>"},
        {"continuation after an unknown header is dropped",
         {"Subject: s", "X-Face: abc", "\tdef", " ghi"},
         {"", "", "s", "", "", ""},
         ""},
        {"continuation before any header is dropped",
         {"\torphan", "From: a@b"},
         {"", "a@b", "", "", "", ""},
         ""},
        {"a later header replaces an earlier one",
         {"Subject: one", "\tmore", "Subject: two"},
         {"", "", "two", "", "", ""},
         ""},
        {"names ignore case, value two characters after the colon",
         {"MESSAGE-ID: <m@x>", "content-type:xtext/plain", "DaTe:", "FROM:ab"},
         {"<m@x>", "b", "", "", "text/plain", ""},
         ""},
        {"one reference without blank is all of it",
         {"References: <only@x>"},
         {"", "", "", "", "", "<only@x>"},
         "<only@x>"},
    };
    // A fresh parser for each case, because a later header replaces an earlier one and state left
    // from the last case would change the values.
    for (const Case& c : cases) {
        nntp::CHeaderLineParser parser;
        for (const auto& line : c.lines) parser.Feed(line);
        const nntp::HeaderValues& v = parser.Values();
        EXPECT_EQ(v.strMessageId, c.want.strMessageId) << c.name;
        EXPECT_EQ(v.strFrom, c.want.strFrom) << c.name;
        EXPECT_EQ(v.strSubject, c.want.strSubject) << c.name;
        EXPECT_EQ(v.strDate, c.want.strDate) << c.name;
        EXPECT_EQ(v.strContentType, c.want.strContentType) << c.name;
        EXPECT_EQ(v.strReferences, c.want.strReferences) << c.name;
        // The last id of References: the text after its last blank, or all of it when there is no
        // blank, as the "<only@x>" case shows.
        EXPECT_EQ(parser.LastReference(), c.ref) << c.name;
    }
}

// Python encodes the same subject at widths 30, 60 and 76, giving three different splits into
// encoded words. Each split is fed line by line, and all three must decode to the same Shift-JIS
// subject.
TEST(HeaderLineParser, LongJapaneseSubjectsFoldedAsPythonWritesThem) {
    // Python's email package splits a long subject into many encoded words, folded with blanks.
    const auto output = test_support::RunPython(R"(
import sys
from email.header import Header
subject = sys.stdin.read()
for width in (30, 60, 76):
    print(Header(subject, 'iso-2022-jp', maxlinelen=width).encode(linesep='\n').encode().hex())
)",
                                                "長い件名を分けて送る。これは折り返しの確認です");
    // RunPython gives an empty result when python3 or its email package cannot run; the test then
    // fails rather than passing with nothing checked.
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream forms(*output);
    int count = 0;
    // Each form is printed as one hex token, so the escape bytes and line breaks of the encoded
    // header cannot break the stream's word splitting.
    for (std::string hex; forms >> hex; ++count) {
        const std::string value = test_support::FromHex(hex);
        nntp::CHeaderLineParser parser;
        std::istringstream lines("Subject: " + value);
        // getline splits on the '\n' the encoder used as its line separator, so each fold reaches
        // Feed as its own line with its leading blank.
        for (std::string line; std::getline(lines, line);) parser.Feed(line);
        EXPECT_EQ(parser.Values().strSubject,
                  Sjis("長い件名を分けて送る。これは折り返しの確認です"))
            << value;
    }
    // Three tokens, one for each width, so a lost or merged line of output is caught.
    EXPECT_EQ(count, 3);
}

// Folded between two UTF-8 words that cut a character, the subject still comes out whole; a cut
// that nothing completes shows as "?".
TEST(HeaderLineParser, Utf8CharacterCutAcrossAFold) {
    // In UTF-8 each character here is three bytes, so an offset not divisible by three cuts a
    // character. Offset 7 leaves the first byte of the third character, and 4 the first byte of
    // the second; 2 and 8 split the Q case mid-character.
    const std::string subject = "日本語の件名";  // three bytes a character
    // Builds one B word from raw bytes, which need not be whole characters.
    auto b = [](std::string_view bytes) {
        return "=?UTF-8?B?" + std::string(CTextConverter::Base64Encode(std::string(bytes))) + "?=";
    };
    // Builds a Q word that writes every byte as =XX, so a cut can fall on any byte.
    auto q = [](std::string_view bytes) {
        std::string word = "=?utf-8?q?";
        for (unsigned char c : bytes) {
            char hex[4];
            // "=%02X" writes three characters plus the terminator, which fits the four-byte
            // buffer.
            std::snprintf(hex, sizeof hex, "=%02X", c);
            word += hex;
        }
        return word + "?=";
    };
    const std::string_view u = subject;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string subject;
        std::string from;
    };
    const std::vector<Case> cases = {
        {"B, folded on a blank",
         {"Subject: " + b(u.substr(0, 7)), " " + b(u.substr(7))},
         Sjis("日本語の件名"),
         ""},
        {"B, folded on a TAB",
         {"Subject: " + b(u.substr(0, 4)), "\t" + b(u.substr(4))},
         Sjis("日本語の件名"),
         ""},
        {"Q, three lines each cut",
         {"Subject: " + q(u.substr(0, 2)), "  " + q(u.substr(2, 6)), " " + q(u.substr(8))},
         Sjis("日本語の件名"),
         ""},
        {"the next header does not complete it",
         {"Subject: " + b(u.substr(0, 7)), "From: a@b"},
         Sjis("日本") + "?",
         "a@b"},
        {"the header ends on the cut",
         {"From: a@b", "Subject: " + b(u.substr(0, 8))},
         Sjis("日本") + "??",
         "a@b"},
        {"text after the cut word keeps it apart",
         {"Subject: " + b(u.substr(0, 7)) + " x", " " + b(u.substr(7))},
         Sjis("日本") + "? x ??" + Sjis("の件名"),
         ""},
    };
    for (const Case& c : cases) {
        nntp::CHeaderLineParser parser;
        for (const auto& line : c.lines) parser.Feed(line);
        parser.End();
        EXPECT_EQ(parser.Values().strSubject, c.subject) << c.name;
        EXPECT_EQ(parser.Values().strFrom, c.from) << c.name;
    }
}

// Each value has a fixed limit, and whatever passes it is dropped rather than split inside a
// two-byte character.
TEST(HeaderLineParser, LongValuesAreCutOnCharacterBoundaries) {
    const std::string kanji = Sjis("漢");  // two bytes
    nntp::CHeaderLineParser parser;
    parser.Feed("References: <a@x> <b@x>");
    // 9000 bytes far exceed the References limit; being folded on a TAB, this run also stands as
    // the last id.
    parser.Feed("\t" + std::string(9000, 'r'));
    // "a" plus kValueSize bytes already overflows the subject, so the kanji on the next line has
    // no room and is dropped whole.
    parser.Feed("Subject: a" + std::string(nntp::CHeaderLineParser::kValueSize, 'b'));
    parser.Feed("\t" + kanji);
    parser.Feed("From: xy");
    // 200 runs of seven bytes put the sender far past the split's limit.
    for (int i = 0; i < 200; ++i) parser.Feed(" " + kanji + kanji + kanji);
    const nntp::HeaderValues& v = parser.Values();
    // References keeps one byte fewer than kReferencesSize, while the subject fills kValueSize
    // exactly.
    EXPECT_EQ(v.strReferences.size(), nntp::CHeaderLineParser::kReferencesSize - 1);
    EXPECT_EQ(v.strSubject.size(), nntp::CHeaderLineParser::kValueSize);
    EXPECT_EQ(parser.LastReference(), std::string(255, 'r'));  // the folded id is one of its own

    // "xy" and runs of " 漢漢漢": a character spans bytes 1022 and 1023, so the sender split's
    // 1023 bytes end before it.
    std::string name, address;
    // By byte: "xy" is bytes 0–1, and each run begins with its blank at 2+7k. Byte 1022 is
    // 2+7·145+5, where a run's third kanji starts. The whole characters therefore end at byte
    // 1021, and 1022 − 2 ("xy") − 1 (blank) = 1019 bytes of address.
    nntp::SplitSender(v.strFrom, name, address);
    EXPECT_EQ(name, "xy");
    EXPECT_EQ(address.size(), 1019u);
    EXPECT_EQ(address.substr(address.size() - 2), kanji);
}

}  // namespace
