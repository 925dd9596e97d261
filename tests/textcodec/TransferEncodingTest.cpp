// Base64 and quoted-printable of both converters.
#include <gtest/gtest.h>

#include <string>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

using namespace std::string_literals;

struct Case {
    std::string in;
    std::string out;
};

TEST(Base64Encode, Table) {
    const Case cases[] = {
        {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""},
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
        {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"YWJjZA==", "abcd"}, {"", ""},
        {"GyRCNEE7ehsoQg==", "\x1b$B4A;z\x1b(B"},
        {"AAAAYWJj", "abc"},  // a group that starts with a zero byte adds nothing
        {"YQAA", "a"},        // a zero byte ends what its group adds
        {"YQ", "a"},
        {"=", ""},            // pad larger than the result removes what there is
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
        {"=3D", "="}, {"=3d", "="}, {"a_b", "a_b"}, {"=00", ""}, {"caf=E9", "caf\xe9"},
        {"=1B$B4A=1B(B", "\x1b$B4A\x1b(B"}, {"line=20one=0d=0aline=20two", "line one\r\nline two"},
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

}  // namespace
