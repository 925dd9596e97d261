// Text in any charset turned into Shift-JIS: every expected text is made by iconv from UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Iconv.h"
#include "textcodec/Charset.h"

namespace {

using test_support::Iconv;
using test_support::Sjis;

const std::string kGeta = "\x81\xAC";

// The UTF-8 text in charset, as iconv writes it.
std::string In(const char* charset, const std::string& utf8) {
    return Iconv(charset, "UTF-8", utf8).value_or("(iconv refused)");
}

struct Case {
    const char* charset;  // the name as a message gives it
    const char* iconv;    // iconv's name for making the bytes
    std::string utf8;
};

const std::string kJapanese = "日本語のテキスト、カタカナ・ひらがな。";
const std::vector<Case> kCases = {
    {"ISO-2022-JP", "ISO-2022-JP", kJapanese},
    {"iso-2022-jp", "ISO-2022-JP", kJapanese},
    {"ISO-2022-JP-2", "ISO-2022-JP-2", kJapanese},
    {"iso-2022-jp-1", "ISO-2022-JP-2", kJapanese},
    {"iso-2022-jp-3", "ISO-2022-JP-3", kJapanese},
    {"Shift_JIS", "CP932", kJapanese + "\\"},
    {"shift_jis", "CP932", kJapanese},
    {"x-sjis", "CP932", kJapanese},
    {"CP932", "CP932", "①Ⅱ㈱" + kJapanese},
    {"Windows-31J", "CP932", "①Ⅱ㈱"},
    {"EUC-JP", "EUC-JP", kJapanese},
    {"euc-jp", "EUC-JP", kJapanese},
    {"x-euc-jp", "EUC-JP", kJapanese},
    {"UTF-8", "UTF-8", kJapanese},
    {"utf8", "UTF-8", kJapanese},
    {"UTF-16", "UTF-16", kJapanese},      // iconv writes a byte-order mark
    {"utf-16be", "UTF-16BE", kJapanese},  // none
    {"UTF-16LE", "UTF-16LE", "ASCII " + kJapanese},
    {"UTF-32", "UTF-32", kJapanese},
    {"utf-32le", "UTF-32LE", kJapanese},
    {"US-ASCII", "US-ASCII", "plain text"},
    {"iso-8859-1", "ISO-8859-1", "plain text"},
    {"ISO-8859-5", "ISO-8859-5", "Москва"},  // Cyrillic: code page 932 holds it
    {"iso-8859-7", "ISO-8859-7", "Αθήνα"},   // a tonos: not in code page 932
    {"windows-1251", "WINDOWS-1251", "Москва"},
    {"windows-1252", "WINDOWS-1252", "caf\xc3\xa9"},
    {"KOI8-R", "KOI8-R", "Москва"},
    {"koi8-u", "KOI8-U", "Київ"},
    {"GB2312", "GB2312", "中文"},
    {"gbk", "GBK", "中文"},
    {"GB18030", "GB18030", "中文"},
    {"Big5", "BIG5", "中文"},
    {"EUC-KR", "EUC-KR", "한국어"},
};

// iconv's own UTF-8 -> code page 932, a character at a time: the extension units where it
// refuses one.
std::string Expected(const std::string& utf8) { return test_support::SjisKept(utf8); }

TEST(CharsetToSjis, EveryCharsetAgainstIconv) {
    for (const Case& c : kCases) {
        std::string out = "x";
        EXPECT_TRUE(textcodec::CharsetToSjis(In(c.iconv, c.utf8), c.charset, out)) << c.charset;
        EXPECT_EQ(out, "x" + Expected(c.utf8)) << c.charset;
    }
}

TEST(CharsetToSjis, BodyInPiecesAgainstIconv) {
    // Lines, fed a byte at a time: every cut character goes on in the next piece.
    for (const Case& c : kCases) {
        const std::string bytes = In(c.iconv, c.utf8 + "\r\n" + c.utf8 + "\n" + c.utf8);
        textcodec::CCharsetBodyText body(c.charset);
        EXPECT_TRUE(body.IsKnown()) << c.charset;
        std::vector<std::string> lines;
        for (const char b : bytes) body.Add(std::string_view(&b, 1), lines);
        body.Finish(lines);
        const std::string line = Expected(c.utf8);
        EXPECT_EQ(lines, (std::vector<std::string>{line, line, line})) << c.charset;
    }
}

TEST(CharsetToSjis, BrokenInputGoesOn) {
    struct Broken {
        std::string bytes, charset, sjis;
        bool bKnown;
    };
    const std::string nihon = Sjis("日本");
    const Broken cases[] = {
        {"abc", std::string(10240, 'x'), "abc", false},  // a name of 10 KB: not a charset
        {"abc", "no-such-charset", "abc", false},
        {"abc", "UTF-8//TRANSLIT", "abc", false},  // never an iconv option
        {"abc", "", "abc", false},
        {"a\x80z", "US-ASCII", "a?z", true},
        {"a\xff" + In("EUC-JP", "日本"), "EUC-JP", "a?" + nihon, true},
        {In("EUC-JP", "日本") + "\xa4", "EUC-JP", nihon + "?", true},  // cut at the end
        {std::string("a\0b", 3), "ISO-8859-1", "ab", true},            // a zero is dropped
        {std::string("a\0b", 3), "UTF-8", "ab", true},
        {" EUC-JP ", "US-ASCII", " EUC-JP ", true},
    };
    for (const Broken& c : cases) {
        std::string out;
        EXPECT_EQ(textcodec::CharsetToSjis(c.bytes, c.charset, out), c.bKnown)
            << c.charset.substr(0, 20);
        EXPECT_EQ(out, c.sjis) << c.charset.substr(0, 20);
    }
}

TEST(CharsetToSjis, NothingGivesNothing) {
    for (const char* charset : {"ISO-2022-JP", "UTF-8", "EUC-JP", "UTF-16", "no-such-charset"}) {
        std::string out;
        textcodec::CharsetToSjis(std::string_view(), charset, out);
        EXPECT_EQ(out, "") << charset;
    }
}

TEST(CharsetToSjis, WideCharsets) {
    EXPECT_TRUE(textcodec::IsWideCharset("UTF-16"));
    EXPECT_TRUE(textcodec::IsWideCharset("utf-32le"));
    EXPECT_FALSE(textcodec::IsWideCharset("EUC-JP"));
    EXPECT_TRUE(textcodec::IsIso2022JpCharset("iso-2022-JP"));
    EXPECT_FALSE(textcodec::IsIso2022JpCharset("ISO-2022-JP-2"));
}

}  // namespace
