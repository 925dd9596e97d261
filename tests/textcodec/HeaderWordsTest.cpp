// MIME encoded words: the newsreader's and the mail viewer's decoders, the newsreader's encoder.
#include <gtest/gtest.h>

#include "tests/support/Iconv.h"

#include <cctype>
#include <sstream>
#include <string>

#include "tests/support/PythonOracle.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

// Shift-JIS bytes; the decoders' results are compared with these after JisToSjis, or directly for
// charsets that decode straight to Shift-JIS.
const std::string kKanjiJi = "\x8a\xbf\x8e\x9a";      // 漢字
const std::string kNihon = "\x93\xfa\x96{";           // 日本
// The first table case shows that this Base64 text decodes to the bytes of kKanjiJiJis.
// ISO-2022-JP words come out of DecodeHeaderWords still in JIS, with their escape sequences.
const std::string kKanjiJiWord = "GyRCNEE7ehsoQg==";  // ESC $ B 漢字 ESC ( B
const std::string kKanjiJiJis = "\x1b$B4A;z\x1b(B";

// Separate newsreader and viewer expectations let the two decoders differ per row; every row here
// expects the same output from both.
struct Case {
    const char* name;
    std::string line;
    std::string news;    // newsreader: DecodeHeaderWords
    std::string viewer;  // mail viewer: DecodeHeaderWords
};

// Linear whitespace (blanks, TABs and a CRLF fold) between two adjacent decoded words is dropped,
// while whitespace between a word and plain text is kept. A word whose charset is unknown, or
// whose charset name is 10 KB long, is copied out as plain text. It therefore counts as text, so
// the blanks around it stay.
TEST(DecodeHeaderWords, Table) {
    // A word left unclosed at the end of the line is dropped, but the blank before it stays. A
    // word ends at its first '?' after the encoded text, and the next character is skipped even if
    // it is not '='. In the broken Base64 row, a group shortened to one '=' still gives its bytes
    // and a lone "t" gives nothing. A Shift_JIS character split over two words is rejoined because
    // the blank between the words goes.
    const Case cases[] = {
        {"B word in a subject",
         "Subject: ["
         "=?ISO-2022-JP?B?" +
             kKanjiJiWord + "?=] end",
         "Subject: [" + kKanjiJiJis + "] end", "Subject: [" + kKanjiJiJis + "] end"},
        {"the blank between two words goes",
         "=?ISO-2022-JP?B?" + kKanjiJiWord + "?= =?ISO-2022-JP?B?" + kKanjiJiWord + "?=",
         kKanjiJiJis + kKanjiJiJis, kKanjiJiJis + kKanjiJiJis},
        {"blanks, TABs and a fold between two words go",
         "=?us-ascii?Q?a?= \t =?us-ascii?Q?b?=\r\n =?us-ascii?B?Yw==?=", "abc", "abc"},
        {"words that touch", "=?us-ascii?Q?a?==?us-ascii?Q?b?=", "ab", "ab"},
        {"blanks between a word and text stay", "x =?us-ascii?Q?a?= y =?us-ascii?Q?b?= z",
         "x a y b z", "x a y b z"},
        {"a word in an unknown charset is text",
         "=?us-ascii?Q?a?= =?X-NO-SUCH?Q?b?= =?us-ascii?Q?c?=", "a =?X-NO-SUCH?Q?b?= c",
         "a =?X-NO-SUCH?Q?b?= c"},
        {"EUC-JP", "=?us-ascii?Q?a?= =?EUC-JP?Q?b?= =?euc-jp?B?tMG7+g==?=", "ab" + kKanjiJi,
         "ab" + kKanjiJi},
        {"a blank before a word never closed stays", "=?us-ascii?Q?a?= =?us-ascii?Q?b", "a ", "a "},
        {"underscores in a Q word are blanks", "=?us-ascii?Q?a_b__c=5F?=", "a b  c_", "a b  c_"},
        {"underscores outside a word stay", "a_b =?us-ascii?B?YV9i?=", "a_b a_b", "a_b a_b"},
        {"lower-case b", "=?iso-2022-jp?b?" + kKanjiJiWord + "?=", kKanjiJiJis, kKanjiJiJis},
        {"mixed case", "=?Iso-2022-Jp?B?" + kKanjiJiWord + "?=", kKanjiJiJis, kKanjiJiJis},
        {"lower-case charset, upper-case B: both",
         "=?iso-2022-jp?B?" + kKanjiJiWord + "?=", kKanjiJiJis, kKanjiJiJis},
        {"ISO-2022-JP Q word", "=?ISO-2022-JP?Q?=1B$B4A;z=1B(B?=", kKanjiJiJis, kKanjiJiJis},
        {"Shift_JIS", "=?Shift_JIS?B?ir+Omg==?=", kKanjiJi, kKanjiJi},
        {"Shift_JIS cut between two words", "=?shift_jis?Q?=8A?= =?SHIFT_JIS?Q?=BF?=", "\x8a\xbf",
         "\x8a\xbf"},
        {"an RFC 2231 language", "=?Shift_JIS*ja?B?ir+Omg==?=", kKanjiJi, kKanjiJi},
        {"UTF-16 with its zero bytes", "=?UTF-16BE?B?AGEAYg==?=", "ab", "ab"},
        {"a broken base64 group", "=?EUC-JP?B?tMG7+g=?= =?EUC-JP?B?t?=", kKanjiJi, kKanjiJi},
        {"empty word",
         "a=?ISO-2022-JP?B?"
         "?=b",
         "ab", "ab"},
        {"line ends inside a word", "Re: =?ISO-2022-JP?B?GyRCNEE7", "Re: ", "Re: "},
        {"line ends right after the prefix", "x =?us-ascii?Q?", "x ", "x "},
        {"underscore in a Q word", "=?us-ascii?Q?a_b=41?=", "a bA", "a bA"},
        {"ISO-8859-1 Q: what code page 932 lacks is kept as extension units",
         "=?iso-8859-1?Q?caf=E9?=", "caf" + test_support::ExtensionUnits(0xE9),
         "caf" + test_support::ExtensionUnits(0xE9)},
        {"ISO-8859-1 B in upper case", "=?ISO-8859-1?B?Y2Fm6Q==?=",
         "caf" + test_support::ExtensionUnits(0xE9), "caf" + test_support::ExtensionUnits(0xE9)},
        {"ISO-8859-2", "=?iso-8859-2?Q?x=B1?=", "x" + test_support::ExtensionUnits(0x105),
         "x" + test_support::ExtensionUnits(0x105)},
        {"ISO-8859-5", "=?iso-8859-5?q?=BC?=", "\x84\x4d", "\x84\x4d"},
        {"a charset name of 10 KB",
         "=?" + std::string(10240, 'x') + "?B?YQ==?=", "=?" + std::string(10240, 'x') + "?B?YQ==?=",
         "=?" + std::string(10240, 'x') + "?B?YQ==?="},
        {"US-ASCII B", "=?US-ASCII?B?YWJj?=", "abc", "abc"},
        {"equals signs that start no word", "a=b =? =?x", "a=b =? =?x", "a=b =? =?x"},
        {"the character after ? is skipped whatever it is", "=?us-ascii?Q?ab?xyz", "abyz", "abyz"},
        {"? as the last character", "=?us-ascii?Q?ab?", "ab", "ab"},
        {"no equals sign at all", "plain \x8a\xbf text", "plain \x8a\xbf text",
         "plain \x8a\xbf text"},
        {"empty line", "", "", ""},
    };
    // Each row runs through both decoders with their default settings, and the row name tags any
    // failure.
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::DecodeHeaderWords(c.line), c.news) << c.name;
        EXPECT_EQ(viewer::CTextConverter::DecodeHeaderWords(c.line), c.viewer) << c.name;
    }
}

// Words in UTF-8, in both programs: decoded to Shift-JIS when UTF-8 decoding is on (the
// default), left as they are when it is off.
TEST(DecodeHeaderWords, Utf8Words) {
    const std::string half = CTextConverter::Base64Encode("\xe6\xbc");  // 漢 cut after two bytes
    const std::string rest = CTextConverter::Base64Encode("\xa2\xe5\xad\x97");  // its last byte, 字
    const struct {
        const char* name;
        std::string line, shown;
    } cases[] = {
        {"B word", "Subject: [=?UTF-8?B?5ryi5a2X?=] end", "Subject: [" + kKanjiJi + "] end"},
        {"Q word in lower case", "=?utf-8?q?=E6=BC=A2=E5=AD=97_x?=", kKanjiJi + " x"},
        {"mixed case", "=?Utf-8?b?5ryi5a2X?=", kKanjiJi},
        {"beside an ISO-2022-JP word",
         "=?ISO-2022-JP?B?" + kKanjiJiWord + "?= =?UTF-8?B?5ryi5a2X?=", kKanjiJiJis + kKanjiJi},
        {"half-width katakana", "=?UTF-8?B?772x?=", "\xb1"},
        {"wave dash as code page 932 has it", "=?UTF-8?B?44Cc?=", "\x81\x60"},
        {"a character Shift-JIS lacks is kept", "=?UTF-8?B?8J+YgGE=?=",
         test_support::ExtensionUnits(0x1F600) + "a"},
        {"an accented letter too", "=?UTF-8?Q?caf=C3=A9?=",
         "caf" + test_support::ExtensionUnits(0xE9)},
        {"bytes outside UTF-8 become ?", "=?UTF-8?Q?a=FF=C3b?=", "a??b"},
        {"a byte-order mark goes", "=?UTF-8?B?77u/YQ==?=", "a"},
        {"a character cut between two adjacent words is whole",
         "=?UTF-8?B?" + half + "?= =?UTF-8?B?" + rest + "?=", kKanjiJi},
        {"a character cut with no word after it", "=?UTF-8?B?" + half + "?= x", "?? x"},
        {"a cut character and a word of another charset",
         "=?UTF-8?B?" + half + "?= =?us-ascii?Q?z?=", "??z"},
        {"empty word",
         "a=?UTF-8?B?"
         "?=b",
         "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTextConverter::DecodeHeaderWords(c.line), c.shown) << c.name;
        EXPECT_EQ(viewer::CTextConverter::DecodeHeaderWords(c.line), c.shown) << c.name;
        // Off, the first UTF-8 word stays in the line as it is.
        std::string lower = c.line;
        // The copy is lower-cased only to find "=?utf-8?" whatever its case; the word itself is
        // cut from the original line so its case is preserved.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::size_t at = lower.find("=?utf-8?");
        const std::string word = c.line.substr(at, c.line.find("?=", at + 10) + 2 - at);
        EXPECT_NE(
            CTextConverter::DecodeHeaderWords(c.line, textcodec::Utf8Decoding::Off).find(word),
            std::string::npos)
            << c.name;
        EXPECT_NE(viewer::CTextConverter::DecodeHeaderWords(c.line, textcodec::Utf8Decoding::Off)
                      .find(word),
                  std::string::npos)
            << c.name;
    }
    // With decoding off, a line that holds only a UTF-8 word comes back byte for byte.
    EXPECT_EQ(
        CTextConverter::DecodeHeaderWords("=?UTF-8?B?5ryi5a2X?=", textcodec::Utf8Decoding::Off),
        "=?UTF-8?B?5ryi5a2X?=");
}

// The decoders keep ISO-2022-JP text in JIS. Only JisToSjis turns it into Shift-JIS, and the text
// around the word passes through both steps unchanged.
TEST(DecodeHeaderWords, ThenJisToSjisGivesTheJapaneseText) {
    const std::string line = "Subject: Re: =?ISO-2022-JP?B?" + kKanjiJiWord + "?= (2)";
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(line)),
              "Subject: Re: " + kKanjiJi + " (2)");
    EXPECT_EQ(viewer::CTextConverter::JisToSjis(viewer::CTextConverter::DecodeHeaderWords(line)),
              "Subject: Re: " + kKanjiJi + " (2)");
}

// This overload carries state across the physical lines of a folded header. bAfterWord says
// whether the previous line ended in a word, and bEndsInWord is set to whether this one does. With
// bAfterWord true, the leading fold blank before a word is dropped (" =?us-ascii?Q?b?=" gives
// "b"); with it false, the blank stays (" b").
TEST(DecodeHeaderWords, AFoldBetweenTwoWordsGoesAcrossLines) {
    struct FoldCase {
        const char* name;
        std::string line;
        bool bAfterWord;
        std::string out;
        bool bEndsInWord;
    };
    const FoldCase cases[] = {
        {"continues a word with a word", " =?us-ascii?Q?b?=", true, "b", true},
        {"TAB fold", "\t=?us-ascii?Q?b?= c", true, "b c", false},
        {"continues a word with text", " b", true, " b", false},
        {"continues text with a word", " =?us-ascii?Q?b?=", false, " b", true},
        {"ends in a word, then a blank", "=?us-ascii?Q?b?= ", false, "b ", false},
        {"word never closed", " =?us-ascii?Q?b", true, " ", false},
    };
    for (const FoldCase& c : cases) {
        // The flag starts as the opposite of the expected value, so the check below proves that
        // the call writes it in every case.
        bool bEndsInWord = !c.bEndsInWord;
        EXPECT_EQ(CTextConverter::DecodeHeaderWords(c.line, c.bAfterWord, bEndsInWord), c.out)
            << c.name;
        EXPECT_EQ(bEndsInWord, c.bEndsInWord) << c.name;
    }
}

// Python's email package decodes each header value (and makes the folded forms that Python
// itself writes for long Japanese subjects); its text, in CP932, is what the newsreader must show.
constexpr char kEmailOracle[] = R"(
import sys
from email.header import Header, decode_header, make_header
def show(value):
    text = str(make_header(decode_header(value)))
    print(value.encode('ascii').hex(), text.encode('cp932').hex())
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    kind, data = line.split(' ')
    data = bytes.fromhex(data)
    if kind == 'D':
        show(data.decode('ascii'))
        continue
    subject = data.decode('utf-8')
    if kind == 'U':
        # UTF-8 words as Python writes them today: the policy's folding, B and Q forms.
        from email import policy
        from email.charset import Charset, QP
        from email.message import EmailMessage
        m = EmailMessage(policy=policy.SMTP)
        m['Subject'] = subject
        show(m.as_string()[len('Subject: '):].rstrip('\r\n'))
        q = Charset('utf-8')
        q.header_encoding = QP
        show(Header(subject, q, maxlinelen=40).encode(linesep='\r\n'))
        show(Header(subject, 'utf-8', maxlinelen=30).encode(linesep='\r\n'))
        continue
    for width in (30, 45, 76):
        show(Header(subject, 'iso-2022-jp', maxlinelen=width).encode(linesep='\r\n'))
    h = Header('Re: [fj.test 123] ', 'us-ascii')
    h.append(subject, 'iso-2022-jp')
    show(h.encode(linesep='\r\n', maxlinelen=40))
)";

// The values the oracle wrote for input, unfolded (the line breaks go, the blanks and TABs after
// them stay), each with Python's decoded text in CP932; empty when python3 could not run.
std::vector<std::pair<std::string, std::string>> AskEmailOracle(const std::string& input) {
    // A nullopt from RunPython, meaning python3 could not run, yields an empty vector, which the
    // callers' ASSERT_FALSE reports.
    std::vector<std::pair<std::string, std::string>> values;
    const auto output = test_support::RunPython(kEmailOracle, input);
    if (!output) return values;
    std::istringstream lines(*output);
    // Each output line holds two hex fields: the raw header value and Python's decoded text in
    // CP932.
    for (std::string valueHex, textHex; lines >> valueHex >> textHex;) {
        std::string value = test_support::FromHex(valueHex);
        // Only the CRLFs are removed; the blank or TAB after each one stays, which is how the
        // decoder must meet an unfolded header.
        for (std::size_t at; (at = value.find("\r\n")) != std::string::npos;) value.erase(at, 2);
        // Leading blanks and TABs are stripped. If the value is all blanks, find_first_not_of
        // gives npos and the whole value is erased.
        value.erase(0, value.find_first_not_of(" \t"));
        values.emplace_back(value, test_support::FromHex(textHex));
    }
    return values;
}

// Each "G" subject makes the script print 4 values: ISO-2022-JP words at widths 30, 45 and 76,
// plus one appended after an ASCII "Re:" prefix. Each "D" form is decoded as given and makes 1
// value. Only the newsreader's decoder is checked here, through DecodeHeaderWords and then
// JisToSjis.
TEST(DecodeHeaderWords, RealWorldFormsAgreeWithPythonsEmailPackage) {
    const std::string subjects[] = {
        "日本語の長い件名がここで分割されることを確認するためのテストです",
        "【告知】ニュースサーバーの停止について（再送）",
        "Re: 漢字とASCII mixed 件名 2024年",
    };
    const std::string forms[] = {
        // Becky!, Outlook Express and similar: upper-case words folded with a TAB or a blank.
        "=?ISO-2022-JP?B?GyRCRnxLXDhsJE4bKEI=?=\r\n\t=?ISO-2022-JP?B?GyRCRDkkJDdvTD4bKEI=?=",
        "=?ISO-2022-JP?B?GyRCRnxLXDhsJE4bKEI=?=\r\n =?ISO-2022-JP?B?GyRCRDkkJDdvTD4bKEI=?=",
        "Re: =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?=  (2)",
        "x =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?= y",
        "=?ISO-2022-JP?Q?=1B$B4A;z=1B(B?= =?ISO-2022-JP?Q?=1B$B;z=1B(B?=",
        "=?us-ascii?Q?Hello_World?= =?us-ascii?Q?_again?=",
    };
    std::string input;
    for (const std::string& s : subjects) input += "G " + test_support::ToHex(s) + "\n";
    for (const std::string& f : forms) input += "D " + test_support::ToHex(f) + "\n";
    const auto values = AskEmailOracle(input);
    ASSERT_FALSE(values.empty()) << "python3 with its email package is needed for this test";
    int checked = 0;
    for (const auto& [value, text] : values) {
        EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(value)), text)
            << value;
        ++checked;
    }
    // 3 subjects times 4 values, plus 6 forms, gives 18 values; this catches the script printing
    // fewer lines than expected.
    EXPECT_EQ(checked, 4 * 3 + 6);
}

// Each "U" subject yields 3 values: the SMTP policy's own folding, a Q-encoded header at 40
// columns and a B-encoded one at 30.
TEST(DecodeHeaderWords, Utf8WordsAsPythonsEmailPackageWritesThem) {
    const std::string subjects[] = {
        "日本語の長い件名がここで分割されることを確認するためのテストです",
        "【告知】ニュースサーバーの停止について（再送）～ｶﾀｶﾅ①",
        "Re: 漢字とASCII mixed 件名 2024年",
    };
    std::string input;
    for (const std::string& s : subjects) input += "U " + test_support::ToHex(s) + "\n";
    const auto values = AskEmailOracle(input);
    ASSERT_FALSE(values.empty()) << "python3 with its email package is needed for this test";
    int checked = 0;
    for (const auto& [value, text] : values) {
        // Each value must really carry lower-case UTF-8 words, so that the comparison exercises
        // UTF-8 decoding rather than plain text.
        ASSERT_NE(value.find("=?utf-8?"), std::string::npos) << value;
        EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(value)), text)
            << value;
        EXPECT_EQ(
            viewer::CTextConverter::JisToSjis(viewer::CTextConverter::DecodeHeaderWords(value)),
            text)
            << value;
        ++checked;
    }
    // 3 subjects times 3 forms give 9 values.
    EXPECT_EQ(checked, 3 * 3);
}

// 600 copies of a 4-byte pair make 2400 Shift-JIS bytes in one unbroken run, so EncodeHeaderWords
// writes one long word. The size check confirms the word exceeds 3000 characters, and both
// decoders must return all 600 copies.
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

// Only double-byte runs become words, each starting with "=?ISO-2022-JP?B?". ASCII before a run
// stays outside the word, and half-width kana and a trailing lone lead byte are copied unchanged.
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
    for (const EncodeCase& c : cases)
        EXPECT_EQ(CTextConverter::EncodeHeaderWords(c.in), c.out) << c.name;
}

// Two runs separated by one blank give two words. The second one is expected at the very end,
// directly after the first word's "?=", with no blank between them.
TEST(EncodeHeaderWords, EachRunBecomesItsOwnWord) {
    const std::string encoded = CTextConverter::EncodeHeaderWords(
        "Subject: " + kKanjiJi + kKanjiJi + kKanjiJi + " " + kNihon);
    // The space ends the first run and so travels inside the first word.
    const std::string second = "?==?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=";
    ASSERT_GE(encoded.size(), second.size());
    EXPECT_EQ(encoded.substr(encoded.size() - second.size()), second);
    // The first word starts right after "Subject: ", at offset 9. Decoding then restores the blank
    // that travelled inside that word.
    EXPECT_EQ(encoded.find("=?ISO-2022-JP?B?"), std::string("Subject: ").size());
    EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(encoded)),
              "Subject: " + kKanjiJi + kKanjiJi + kKanjiJi + " " + kNihon);
}

// The folded form, read back by Python's email package: every word at most 75 characters, the
// text whole, blanks and ASCII next to Japanese included.
TEST(EncodeFoldedWords, PythonReadsBackTheTextWhole) {
    std::string longRun;
    // k % 3 is 0 for every third k, so the run holds 50 copies of kNihon and 100 of kKanjiJi, 600
    // bytes in all.
    for (int k = 0; k < 150; ++k) longRun += k % 3 ? kKanjiJi : kNihon;
    const std::string texts[] = {
        longRun,
        "Re: " + longRun + " (x) " + kNihon + "abc  " + kKanjiJi + " end",
        kNihon + " " + kNihon + "\xb1\xb2" + kKanjiJi,  // half-width kana among the words
        "a" + std::string(200, 'b') + kNihon,
    };
    for (const std::string& text : texts) {
        const std::string folded = CTextConverter::EncodeFoldedWords(text);
        std::size_t start = 0;
        // Pieces are separated by CRLF plus a blank; start = end + 3 skips that separator. When
        // end is npos, substr takes the rest and the loop stops after checking it. Every piece,
        // including ones holding ASCII such as "Re: ", must be a B word.
        for (std::size_t end;; start = end + 3) {
            end = folded.find("\r\n ", start);
            const std::string word = folded.substr(start, end - start);
            EXPECT_LE(word.size(), 75u) << word;
            EXPECT_EQ(word.rfind("=?ISO-2022-JP?B?", 0), 0u) << word;
            if (end == std::string::npos) break;
        }
        // Unfolded, the newsreader's own decoder reads it back too.
        std::string unfolded = folded;
        // Removing only the CRLFs leaves one blank between adjacent words, which the decoder
        // drops, so the text comes back whole.
        for (std::size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
        EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(unfolded)), text);
        // Half-width katakana travel as 8-bit bytes, which Python does not read as Shift-JIS.
        if (text.find('\xb1') != std::string::npos) continue;
        // Python parses the whole message with its default policy and writes the Subject header
        // back in CP932 for a byte comparison.
        const auto read = test_support::RunPython(
            "import sys, email\nfrom email import policy\n"
            "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)\n"
            "sys.stdout.buffer.write(str(m['subject']).encode('cp932'))\n",
            "Subject: " + folded + "\r\n\r\n");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, text);
    }
    // A text with no double-byte run produces no words at all and is returned unchanged.
    EXPECT_EQ(CTextConverter::EncodeFoldedWords("plain ASCII text"), "plain ASCII text");
}

}  // namespace
