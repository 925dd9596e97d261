// Base64 and quoted-printable of both converters.
#include <gtest/gtest.h>

#include "tests/support/Iconv.h"

#include <string>
#include <vector>

#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8Body.h"
#include "textcodec/ViewerConverter.h"

namespace {

using namespace std::string_literals;

struct Case {
    std::string in;
    std::string out;
};

TEST(Base64Encode, Table) {
    const Case cases[] = {
        {"abc", "YWJj"},          {"a", "YQ=="},
        {"ab", "YWI="},           {"", ""},
        {"\xff\xfe\xfd", "//79"}, {"\x1b$B4A;z\x1b(B", "GyRCNEE7ehsoQg=="},
    };
    for (const Case& c : cases) EXPECT_EQ(CTextConverter::Base64Encode(c.in), c.out) << c.in;
}

TEST(Base64Encode, LongInputComesOutWholeOnOneLine) {
    std::string in;
    for (int k = 0; k < 10000; ++k) in += static_cast<char>(1 + k % 255);
    const std::string out = CTextConverter::Base64Encode(in);
    EXPECT_EQ(out.size(), (in.size() + 2) / 3 * 4);
    EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(CTextConverter::Base64Decode(out), in);
}

TEST(Base64Decode, Table) {
    const Case cases[] = {
        {"YQ==", "a"},        {"YWI=", "ab"}, {"YWJj", "abc"},
        {"YWJjZA==", "abcd"}, {"", ""},       {"GyRCNEE7ehsoQg==", "\x1b$B4A;z\x1b(B"},
        {"AAAAYWJj", "abc"},              // a group that starts with a zero byte adds nothing
        {"YQAA", "a"},                    // a zero byte ends what its group adds
        {"YQ", "a"},          {"=", ""},  // pad larger than the result removes what there is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::Base64Decode(c.in), c.out) << c.in;
        EXPECT_EQ(viewer::CTextConverter::Base64Decode(c.in), c.out) << c.in;
    }
}

TEST(QpEncode, Table) {
    const Case cases[] = {
        {"line one\r\nline two", "line=20one=0d=0aline=20two"},
        {"a=b", "a=3db"},
        {"\xe3\x81", "=e3=81"},
        {"\x7f~!", "\x7f~!"},
        {"\t", "=09"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CTextConverter::QpEncode(c.in), c.out) << c.in;
}

TEST(QpDecode, ValidInputAgreesInBothPrograms) {
    const Case cases[] = {
        {"=3D", "="},
        {"=3d", "="},
        {"a_b", "a_b"},
        {"=00", ""},
        {"caf=E9", "caf\xe9"},
        {"=1B$B4A=1B(B", "\x1b$B4A\x1b(B"},
        {"line=20one=0d=0aline=20two", "line one\r\nline two"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextConverter::QpDecode(c.in), c.out) << c.in;
        EXPECT_EQ(viewer::CTextConverter::QpDecode(c.in), c.out) << c.in;
    }
}

TEST(QpDecode, NewsreaderKeepsEqualsThatStartNoEscape) {
    const Case cases[] = {
        {"=G1", "=G1"}, {"a=", "a="}, {"a=4", "a=4"}, {"=4=41", "=4A"}, {"soft=", "soft="},
    };
    for (const Case& c : cases) EXPECT_EQ(CTextConverter::QpDecode(c.in), c.out) << c.in;
}

TEST(QpDecode, ViewerTakesAnyTwoCharactersAsDigits) {
    const Case cases[] = {
        {"=G1", "\x01"},   // G counts 0x10; only the low eight bits are kept
        {"=4=41", "M41"},  // "=" counts 0x0D
        {"a=", "a="},      // too near the end for two digits: kept as it is
        {"a=4", "a=4"},
    };
    for (const Case& c : cases) EXPECT_EQ(viewer::CTextConverter::QpDecode(c.in), c.out) << c.in;
}

TEST(QpEncode, DecodesBackToTheSameText) {
    std::string text;
    for (int b = 1; b < 256; ++b) text += static_cast<char>(b);
    EXPECT_EQ(CTextConverter::QpDecode(CTextConverter::QpEncode(text)), text);
    EXPECT_EQ(viewer::CTextConverter::QpDecode(CTextConverter::QpEncode(text)), text);
}

// The lines of a UTF-8 body in base64 do not depend on where the body's lines cut its text:
// inside a group of four, inside a character, between a CR and its LF.
TEST(CUtf8BodyText, EveryCutGivesTheSameLines) {
    const std::string utf8 =
        "\xe6\xbc\xa2\xe5\xad\x97\r\n\xe4\xb8\x80\r\xe4\xba\x8c\n\nabc\xf0\x9f\x98\x80";
    const std::vector<std::string> expected = {"\x8a\xbf\x8e\x9a", "\x88\xea", "\x93\xf1", "",
                                               "abc" + test_support::ExtensionUnits(0x1F600)};
    // 漢字, 一, 二, "", abc😀
    const std::string base64 = CTextConverter::Base64Encode(utf8);
    for (std::size_t cut = 0; cut <= base64.size(); ++cut) {
        textcodec::CUtf8BodyText body;
        std::vector<std::string> lines;
        body.AddBase64(base64.substr(0, cut), lines);
        body.AddBase64(base64.substr(cut), lines);
        body.Finish(lines);
        EXPECT_EQ(lines, expected) << cut;
    }
    textcodec::CUtf8BodyText body;
    std::vector<std::string> lines;
    for (char c : utf8) body.Add(std::string(1, c), lines);
    body.Finish(lines);
    EXPECT_EQ(lines, expected);
}

// What the group cut off at the body's end decodes to is cut at its line ends too ("Cm": LF `).
TEST(CUtf8BodyText, TheLastGroupCutOffIsCutIntoLinesToo) {
    textcodec::CUtf8BodyText body;
    std::vector<std::string> lines;
    body.AddBase64("YWJj", lines);
    body.AddBase64("Cm", lines);
    body.Finish(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "`"}));
}

// A body without line ends is never held whole: it comes out in lines of at most kMaxLine bytes
// (and one piece more), each of whole characters.
TEST(CUtf8BodyText, ALineWithoutLineEndsComesInBoundedPieces) {
    std::string utf8;
    for (int i = 0; i < 100000; ++i) utf8 += "\xe6\xbc\xa2";  // 漢
    textcodec::CUtf8BodyText body;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < utf8.size(); at += 57)
        body.AddBase64(CTextConverter::Base64Encode(utf8.substr(at, 57)), lines);
    body.Finish(lines);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), textcodec::CUtf8BodyText::kMaxLine + 57);
        EXPECT_EQ(line.size() % 2, 0u);
        joined += line;
    }
    std::string expected;
    for (int i = 0; i < 100000; ++i) expected += "\x8a\xbf";
    EXPECT_EQ(joined, expected);
}

}  // namespace
