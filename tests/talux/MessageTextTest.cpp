#include "talux/MessageText.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using talux_test::FromSjis;
using talux_test::WriteFile;

namespace {

const std::string kEsc = "\x1b";
// 日本語の件名 and 本文です in ISO-2022-JP.
const std::string kJisSubject = kEsc + "$BF|K\\8l$N7oL>" + kEsc + "(B";
const std::string kJisBody = kEsc + "$BK\\J8$G$9" + kEsc + "(B";

std::string Join(const std::vector<std::string>& lines, const std::string& end)
{
    std::string text;
    for (const auto& line : lines)
        text += line + end;
    return text;
}

struct Case {
    const char* name;
    std::string line;      // one line of the file
    const char* shown;     // the line as shown, UTF-8
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MessageTextLines : public ::testing::TestWithParam<Case> {};

TEST_P(MessageTextLines, ShowsLineDecodedTheSameForCrLfAndLf)
{
    QTemporaryDir dir;
    const Case& c = GetParam();
    const std::vector<std::string> lines = {"From: a@example.jp", c.line, "", "end"};
    std::string crlf, lf;
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "crlf", Join(lines, "\r\n")), crlf));
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "lf", Join(lines, "\n")), lf));
    EXPECT_EQ(crlf, lf);
    const QString expected = QString::fromUtf8("From: a@example.jp\r\n") + QString::fromUtf8(c.shown) +
                             QString::fromUtf8("\r\n\r\nend\r\n");
    EXPECT_EQ(FromSjis(crlf), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MessageTextLines,
    ::testing::Values(
        Case{"BSubject", "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=", "Subject: 日本語の件名"},
        Case{"LowerCaseCharset", "Subject: =?iso-2022-jp?B?GyRCJUYlOSVIGyhC?= x", "Subject: テスト x"},
        Case{"TwoWords", "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
             "Subject: テストテスト"},
        Case{"WordThenText",
             "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= (2) =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
             "Subject: テスト (2) テスト"},
        Case{"JisBody", "   " + kJisBody + " ok", "   本文です ok"},
        Case{"JisHeader", "Subject: " + kJisSubject, "Subject: 日本語の件名"},
        Case{"Base64BodyStays", "5pel5pys6Kqe", "5pel5pys6Kqe"},
        Case{"QpBodyStays", "=E6=97=A5=E6=9C=AC=", "=E6=97=A5=E6=9C=AC="},
        Case{"BodyEncodedWord", "see =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= here", "see テスト here"},
        Case{"LowerCaseBStays", "=?iso-2022-jp?b?GyRCJUYlOSVIGyhC?=", "=?iso-2022-jp?b?GyRCJUYlOSVIGyhC?="},
        Case{"QFormStays", "=?ISO-2022-JP?Q?=1B$B%F=1B(B?=", "=?ISO-2022-JP?Q?=1B$B%F=1B(B?="},
        Case{"Utf8Stays", "=?UTF-8?B?5pel5pys6Kqe?=", "=?UTF-8?B?5pel5pys6Kqe?="},
        Case{"AsciiQ", "=?us-ascii?Q?a=20b?=", "a b"},
        Case{"UnclosedWordDropped", "x =?ISO-2022-JP?B?GyRC", "x "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageText, LastLineWithoutLineEndIsShown)
{
    QTemporaryDir dir;
    for (const std::string end : {"\r\n", "\n"}) {
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", "a" + end + "last"), text));
        EXPECT_EQ(text, "a\r\nlast\r\n");
    }
}

TEST(MessageText, EmptyFileGivesEmptyText)
{
    QTemporaryDir dir;
    std::string text = "old";
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", ""), text));
    EXPECT_EQ(text, "");
}

TEST(MessageText, MissingFileOrFolderFails)
{
    QTemporaryDir dir;
    std::string text;
    EXPECT_FALSE(talux::LoadMessageText(dir.filePath("none").toStdString(), text));
    EXPECT_FALSE(talux::LoadMessageText(dir.path().toStdString(), text));
}

TEST(MessageText, LongLineIsKeptWhole)
{
    QTemporaryDir dir;
    const std::string longLine(5000, 'x');
    std::string text;
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", longLine + "\nb\n"), text));
    EXPECT_EQ(text, longLine + "\r\nb\r\n");
}

TEST(MessageText, LongJapaneseLinesAreDecodedWhole)
{
    QTemporaryDir dir;
    // A body line of 600 characters in one ISO-2022-JP run, and a subject of 500 characters in
    // one encoded word: both far longer than 1023 bytes.
    std::string jis = kEsc + "$B", shown;
    for (int i = 0; i < 600; ++i) {
        jis += "F|";  // 日
        shown += "日";
    }
    jis += kEsc + "(B";
    std::string subjectJis = kEsc + "$B", subjectShown;
    for (int i = 0; i < 500; ++i) {
        subjectJis += "K\\";  // 本
        subjectShown += "本";
    }
    subjectJis += kEsc + "(B";
    const std::string subject =
        "Subject: =?ISO-2022-JP?B?" +
        QByteArray::fromStdString(subjectJis).toBase64().toStdString() + "?=";
    ASSERT_GT(subject.size(), 1023u);
    std::string text;
    const std::string file = WriteFile(dir, "m", subject + "\n\n" + jis + " end\n");
    ASSERT_TRUE(talux::LoadMessageText(file, text));
    const std::string expected = "Subject: " + subjectShown + "\r\n\r\n" + shown + " end\r\n";
    EXPECT_EQ(FromSjis(text), QString::fromUtf8(expected.c_str()));
}

TEST(MessageText, AZeroByteDoesNotEndTheText)
{
    QTemporaryDir dir;
    std::string text;
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", std::string("a\0b\nc\n", 6)), text));
    EXPECT_EQ(text, "ab\r\nc\r\n");
}

struct Move {
    std::size_t top;
    int lines;
    std::size_t forward;
    std::size_t back;
};

TEST(MessageText, LinesForwardAndBack)
{
    const std::string text = "a\r\nbb\r\n\r\nccc\r\n";  // lines start at 0, 3, 7, 9; end 14
    const Move moves[] = {
        {0, 1, 3, 0},   {3, 1, 7, 0},    {7, 1, 9, 3},  {9, 1, 14, 7}, {14, 1, 14, 9},
        {0, 3, 9, 0},   {0, 10, 14, 0},  {14, 2, 14, 7}, {14, 10, 14, 0}, {3, 0, 3, 3},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(talux::LinesForward(text, m.top, m.lines), m.forward) << m.top << " " << m.lines;
        EXPECT_EQ(talux::LinesBack(text, m.top, m.lines), m.back) << m.top << " " << m.lines;
    }
    EXPECT_EQ(talux::LinesForward("", 0, 1), 0u);
    EXPECT_EQ(talux::LinesBack("", 0, 1), 0u);
}

}  // namespace
