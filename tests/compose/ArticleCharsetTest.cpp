// The two forms of an article's text: ISO-2022-JP that every reader takes (characters it lacks
// as 〓), and UTF-8 in encoded words and quoted-printable lines, read back by Python's email
// package and checked against iconv.
#include <gtest/gtest.h>

#include <sstream>

#include "kestro/compose/ArticleCharset.h"
#include "tests/support/Iconv.h"
#include "tests/support/PythonOracle.h"
#include "textcodec/CTextConverter.h"

using namespace compose;
using test_support::FromHex;
using test_support::Sjis;
using test_support::ToHex;

namespace {

// Characters ISO-2022-JP cannot carry: kanji of the IBM extensions, NEC row 13, the NEC-selected
// IBM extensions, half-width katakana.
const char* const kOutsideJis[] = {"髙", "﨑", "①", "Ⅱ", "㈱", "ｱ", "纊", "ⅰ", "№"};

TEST(JisOnly, CharactersIso2022JpLacksBecomeTheGetaMark) {
    const struct {
        const char* text;
        const char* sent;
    } cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"日本語のテキスト〓", "日本語のテキスト〓"},
        {"髙橋さんと山﨑さん", "〓橋さんと山〓さん"},
        {"①Ⅱ㈱ｱｲｳ", "〓〓〓〓〓〓"},
        {"表示 ソ 十", "表示 ソ 十"},  // trail bytes 0x5C and 0x7E stay
    };
    for (const auto& c : cases) EXPECT_EQ(JisOnly(Sjis(c.text)), Sjis(c.sent)) << c.text;
    // A character outside code page 932 (three extension units) is one geta mark.
    EXPECT_EQ(JisOnly(test_support::SjisKept("絵文字😀とcafé、𠮷野家")), Sjis("絵文字〓とcaf〓、〓野家"));
    // What it leaves is read by iconv as ISO-2022-JP, character for character.
    for (const char* c : kOutsideJis) {
        const std::string text = Sjis(std::string("a") + c + "漢字");
        ASSERT_FALSE(text.empty()) << c;
        const std::string jis = CTextConverter::SjisToJis(JisOnly(text));
        EXPECT_EQ(test_support::Iconv("UTF-8", "ISO-2022-JP", jis), "a〓漢字") << c;
    }
}

// Python's email package reads the header value (hex in, on a line each) as an unfolded string,
// or "DEFECT" when it found anything wrong with it.
std::vector<std::string> PythonHeaders(const std::vector<std::string>& values) {
    static const char kScript[] = R"(
import sys, email
from email import policy
for line in sys.stdin.read().split():
    raw = bytes.fromhex(line) if line != '-' else b''
    msg = email.message_from_bytes(b'Subject: ' + raw + b'\r\n\r\n', policy=policy.default)
    h = msg['subject']
    ok = not msg.defects and not h.defects
    print((str(h).encode('utf-8').hex() or '-') if ok else 'DEFECT')
)";
    std::string input;
    for (const std::string& v : values) input += (v.empty() ? "-" : ToHex(v)) + "\n";
    const auto out = test_support::RunPython(kScript, input);
    EXPECT_TRUE(out.has_value());
    std::vector<std::string> read;
    std::istringstream lines(out.value_or(""));
    for (std::string line; lines >> line;)
        read.push_back(line == "-" ? "" : line == "DEFECT" ? line : FromHex(line));
    return read;
}

TEST(Utf8HeaderValue, EncodedWordsOfWholeCharactersThatPythonReadsBack) {
    EXPECT_EQ(Utf8HeaderValue(Sjis("Re: 髙")), "Re: =?UTF-8?B?6auZ?=");
    EXPECT_EQ(Utf8HeaderValue("ASCII only, as it is"), "ASCII only, as it is");
    // A run of words goes as one: the blank between them is kept inside.
    EXPECT_EQ(Utf8HeaderValue(Sjis("a ① ② b")), "a =?UTF-8?B?4pGgIOKRoQ==?= b");

    std::string longRun;
    for (int i = 0; i < 40; ++i) longRun += "髙橋①";
    const std::vector<std::string> texts = {
        "Re: 髙橋さんの件",
        "山﨑 太郎",
        "①② and ③ ｶﾀｶﾅ",
        longRun,
        "Re: " + longRun + " end " + longRun,
        "looks =?UTF-8?B?6auZ?= encoded",
        "  blanks  around  ",
        "",
    };
    std::vector<std::string> values;
    for (const std::string& t : texts) values.push_back(Utf8HeaderValue(Sjis(t)));
    const std::vector<std::string> read = PythonHeaders(values);
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // The blanks that open a header value are not part of it.
        const std::size_t first = texts[i].find_first_not_of(' ');
        EXPECT_EQ(read[i], first == std::string::npos ? "" : texts[i].substr(first));
        // 7-bit; each line one word at most 75 characters, or ASCII words.
        std::istringstream lines(values[i]);
        for (std::string line; std::getline(lines, line);) {
            for (unsigned char c : line) EXPECT_LT(c, 0x80);
            const std::size_t at = line.find("=?UTF-8?B?");
            if (at != std::string::npos) EXPECT_LE(line.find("?=", at + 10) + 2 - at, 75u) << line;
        }
    }
}

TEST(QuotedPrintableLines, ShortLinesSoftBreaksBetweenCharacters) {
    const std::string a75(75, 'a');
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"plain text", {"plain text"}},
        {"a=b", {"a=3Db"}},
        {"end ", {"end=20"}},
        {"tab\t", {"tab=09"}},
        {"髙", {"=E9=AB=99"}},
        {"\x7f\r", {"=7F=0D"}},
        {a75 + "b", {a75 + "b"}},
        {a75 + "bc", {a75 + "=", "bc"}},
        {std::string(74, 'a') + "髙", {std::string(74, 'a') + "=", "=E9=AB=99"}},
        {a75 + " ", {a75 + "=", "=20"}},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedPrintableLines(c.text), c.lines) << c.text;

    // Long Japanese lines: Python's quopri gives the text back; each line decodes to whole
    // characters on its own.
    std::string text;
    for (int i = 0; i < 50; ++i) text += "髙橋① text = " + std::to_string(i) + " ";
    const std::vector<std::string> lines = QuotedPrintableLines(text);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 76u);
        std::string piece = line;
        if (&line != &lines.back()) {
            ASSERT_EQ(piece.back(), '=');
            piece.pop_back();
        }
        EXPECT_TRUE(
            test_support::Iconv("UTF-16LE", "UTF-8", CTextConverter::QpDecode(piece)).has_value())
            << line;
        joined += line + "\r\n";
    }
    EXPECT_EQ(test_support::RunPython(
                  "import sys, quopri\n"
                  "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))\n",
                  joined),
              text + "\r\n");
}

}  // namespace
