/*
 * Tests how a folded header value is joined back into one line. UnfoldTail is checked against a
 * table of value, continuation and FoldRule cases. ReadFolded runs a value's lines through
 * CHeaderFoldJoin, decodes each line with DecodeHeaderWords and JisToSjis, and appends it with
 * UnfoldTail; the result is compared with what Python's email package decodes for encoded words
 * cut inside a multi-byte character. The last test pins down which lines EndsInCutWord treats as
 * cut. It also shows that CHeaderFoldJoin holds such a line until the next one arrives, and passes
 * it on alone when that next line is not a continuation.
 */
#include "textcodec/Unfold.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/support/Iconv.h"
#include "tests/support/PythonOracle.h"
#include "textcodec/CTextConverter.h"

namespace {

using test_support::Sjis;
using textcodec::FoldRule;
using textcodec::UnfoldTail;

// value is the text joined so far, continuation the next line with its leading white space, and
// tail what UnfoldTail must give for appending.
struct UnfoldCase {
    const char* name;
    std::string value;
    std::string continuation;
    FoldRule rule;
    std::string tail;
};

TEST(UnfoldTail, EachFoldJoinsAsItsRuleSays) {
    const std::string so = "\x83\x5c";    // ソ: its second byte is a backslash
    const std::string kana = "\xb6\xc5";  // ｶﾅ, half-width
    const UnfoldCase cases[] = {
        {"TAB between plain words: one blank", "demonstration", "\t12345", FoldRule::Text,
         " 12345"},
        {"TAB and blanks: one blank", "a", "\t  b", FoldRule::Text, " b"},
        {"a blank fold keeps its white space", "a", "   b", FoldRule::Text, "   b"},
        {"TAB inside Japanese text: nothing", Sjis("日本"), "\t" + Sjis("語"), FoldRule::Text,
         Sjis("語")},
        {"a character whose second byte is ASCII is Japanese", Sjis("日") + so, "\t" + Sjis("語"),
         FoldRule::Text, Sjis("語")},
        {"half-width katakana", kana, "\t" + kana, FoldRule::Text, kana},
        {"raw 8-bit text of another charset", "\xe6\x97\xa5", "\t\xe6\x9c\xac", FoldRule::Text,
         "\xe6\x9c\xac"},
        {"Japanese, then a plain word", Sjis("日本"), "\tabc", FoldRule::Text, " abc"},
        {"a plain word, then Japanese", "abc", "\t" + Sjis("語"), FoldRule::Text, " " + Sjis("語")},
        {"a backslash before Japanese is plain", "a\\", "\t" + Sjis("語"), FoldRule::Text,
         " " + Sjis("語")},
        {"white space the decoder dropped between words", Sjis("長い"), Sjis("件名"),
         FoldRule::Text, Sjis("件名")},
        {"an empty value", "", "\tx", FoldRule::Text, " x"},
        {"an empty continuation", "a", "", FoldRule::Text, ""},
        {"a continuation of white space only", "a", "\t", FoldRule::Text, " "},
        {"ids on a TAB stay apart", "<a@x>", "\t<b@x>", FoldRule::List, " <b@x>"},
        {"ids on a blank", "<a@x>", " <b@x>", FoldRule::List, " <b@x>"},
        {"a parameter loses its TAB", "multipart/mixed;", "\tboundary=x", FoldRule::Parameter,
         "boundary=x"},
        {"a parameter keeps its blank", "multipart/mixed;", " boundary=x", FoldRule::Parameter,
         " boundary=x"},
    };
    for (const UnfoldCase& c : cases)
        EXPECT_EQ(UnfoldTail(c.value, c.continuation, c.rule), c.tail) << c.name;
}

// The header value's lines through the fold join, each decoded and unfolded as the header
// update does it.
std::string ReadFolded(const std::string& value) {
    std::vector<std::string> lines;
    std::istringstream in(value);
    // getline splits on LF only; dropping a trailing CR makes CRLF and LF lines read the same.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::string text;
    // The third argument of DecodeHeaderWords is written by the call and passed back as the second
    // one for the next line.
    bool bEndsInWord = false;
    textcodec::CHeaderFoldJoin join(textcodec::Utf8Decoding::On);
    bool bFirst = true;
    const auto take = [&](const std::string& line) {
        // The first line never counts as following an encoded word.
        const bool bAfterWord = !bFirst && bEndsInWord;
        const std::string decoded = CTextConverter::JisToSjis(
            CTextConverter::DecodeHeaderWords(line, bAfterWord, bEndsInWord));
        // The first decoded line is taken whole; each later one is appended through UnfoldTail
        // with the Text rule, measured against all text so far.
        text += bFirst ? decoded : UnfoldTail(text, decoded, FoldRule::Text);
        bFirst = false;
    };
    for (const std::string& line : lines) join.Take(line, take);
    // Passes on any line the join still holds, such as one ending in a cut word.
    join.End(take);
    return text;
}

// Python writes a subject in several multi-byte charsets as encoded words whose bytes are cut
// inside a character and folded, and says what the value decodes to.
constexpr const char* kCutWordOracle = R"(
import sys, base64
from email.header import decode_header, make_header
texts = {'shift_jis': '日本語の件名です', 'euc-jp': '日本語の件名です', 'utf-8': '日本語の件名です',
         'big5': '中文標題測試', 'gb18030': '日本語の件名'}
def q(data):
    return ''.join('=%02X' % b for b in data)
for cs, text in texts.items():
    data = text.encode(cs)
    cuts = [k for k in range(1, len(data)) if not (lambda k: (data[:k].decode(cs, 'ignore').encode(cs) == data[:k]))(k)]
    for k in cuts[:2]:
        b1, b2 = base64.b64encode(data[:k]).decode(), base64.b64encode(data[k:]).decode()
        for value in ('=?%s?B?%s?=\r\n =?%s?B?%s?=' % (cs, b1, cs, b2),
                      '=?%s?b?%s?=\r\n\t=?%s?b?%s?=' % (cs.upper(), b1, cs, b2),
                      '=?%s?Q?%s?=\r\n  =?%s?Q?%s?=' % (cs, q(data[:k]), cs, q(data[k:]))):
            decoded = str(make_header(decode_header(value)))
            print(value.encode().hex(), decoded.encode('cp932').hex())
)";

TEST(HeaderFoldJoin, WordsCutInsideACharacterAgreeWithPythonsEmailPackage) {
    const auto output = test_support::RunPython(kCutWordOracle);
    // Fails rather than skips when python3 or its email package is missing.
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream forms(*output);
    int count = 0;
    for (std::string valueHex, textHex; forms >> valueHex >> textHex; ++count) {
        const std::string value = test_support::FromHex(valueHex);
        EXPECT_EQ(ReadFolded(value), test_support::FromHex(textHex)) << value;
    }
    // Five charsets, the first two cuts each, three forms per cut: 30 lines, so every charset must
    // have given at least two cut points.
    EXPECT_EQ(count, 5 * 2 * 3);
}

TEST(HeaderFoldJoin, WhatItHoldsAndPasses) {
    using textcodec::EndsInCutWord;
    using textcodec::Utf8Decoding;
    const std::string sjisCut = "=?shift_jis?B?k/qW?=";  // 日 and the first byte of 本
    EXPECT_TRUE(EndsInCutWord("Subject: " + sjisCut, Utf8Decoding::On));
    // Trailing white space does not hide the cut, and a shift_jis cut counts even with UTF-8
    // decoding off.
    EXPECT_TRUE(EndsInCutWord("Subject: " + sjisCut + " \t", Utf8Decoding::Off));
    EXPECT_FALSE(EndsInCutWord("Subject: =?shift_jis?B?k/qW?= tail", Utf8Decoding::On));
    EXPECT_FALSE(EndsInCutWord("Subject: =?shift_jis?B?k/qWew==?=", Utf8Decoding::On));
    // A cut UTF-8 word counts only when UTF-8 decoding is on.
    EXPECT_FALSE(EndsInCutWord("Subject: =?utf-8?B?5pc=?=", Utf8Decoding::Off));
    EXPECT_TRUE(EndsInCutWord("Subject: =?utf-8?B?5pc=?=", Utf8Decoding::On));
    EXPECT_FALSE(EndsInCutWord("Subject: =?x-unknown?B?k/o=?=", Utf8Decoding::On));
    // A charset name 10240 bytes long is not taken as a cut word.
    EXPECT_FALSE(EndsInCutWord("=?" + std::string(10240, 'a') + "?B?k/o=?=", Utf8Decoding::On));

    // A cut that nothing completes passes with the next header line, in order.
    std::vector<std::string> out;
    textcodec::CHeaderFoldJoin join(Utf8Decoding::On);
    const auto emit = [&out](const std::string& line) { out.push_back(line); };
    join.Take("Subject: " + sjisCut, emit);
    // A line ending in a cut word is held, so nothing has been emitted yet.
    EXPECT_TRUE(out.empty());
    // The held line comes out unchanged, then this line, in their original order.
    join.Take("From: a@b", emit);
    join.Take("Subject: " + sjisCut, emit);
    // A continuation line completes the held one and is appended with its white space kept.
    join.Take(" =?shift_jis?B?ew==?=", emit);
    join.End(emit);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "Subject: " + sjisCut);
    EXPECT_EQ(out[1], "From: a@b");
    EXPECT_EQ(out[2], "Subject: " + sjisCut + " =?shift_jis?B?ew==?=");
    EXPECT_EQ(CTextConverter::DecodeHeaderWords(out[2]), "Subject: " + Sjis("日本"));
}

}  // namespace
