#include "talux/MessageText.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/CharsetArticles.h"
#include "tests/support/Iconv.h"
#include "tests/support/PythonOracle.h"

using talux_test::FromSjis;
using talux_test::WriteFile;

namespace {

const std::string kEsc = "\x1b";
// 日本語の件名 and 本文です in ISO-2022-JP.
const std::string kJisSubject = kEsc + "$BF|K\\8l$N7oL>" + kEsc + "(B";
const std::string kJisBody = kEsc + "$BK\\J8$G$9" + kEsc + "(B";

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

struct Case {
    const char* name;
    std::string line;   // one line of the file
    const char* shown;  // the line as shown, UTF-8
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MessageTextLines : public ::testing::TestWithParam<Case> {};

TEST_P(MessageTextLines, ShowsLineDecodedTheSameForCrLfAndLf) {
    QTemporaryDir dir;
    const Case& c = GetParam();
    const std::vector<std::string> lines = {"From: a@example.jp", c.line, "", "end"};
    std::string crlf, lf;
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "crlf", Join(lines, "\r\n")), crlf));
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "lf", Join(lines, "\n")), lf));
    EXPECT_EQ(crlf, lf);
    const QString expected = QString::fromUtf8("From: a@example.jp\r\n") +
                             QString::fromUtf8(c.shown) + QString::fromUtf8("\r\n\r\nend\r\n");
    EXPECT_EQ(FromSjis(crlf), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MessageTextLines,
    ::testing::Values(
        Case{"BSubject",
             "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=", "Subject: 日本語の件名"},
        Case{"LowerCaseCharset", "Subject: =?iso-2022-jp?B?GyRCJUYlOSVIGyhC?= x",
             "Subject: テスト x"},
        Case{"TwoWords",
             "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
             "Subject: テストテスト"},
        Case{"WordThenText",
             "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= (2) =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
             "Subject: テスト (2) テスト"},
        Case{"JisBody", "   " + kJisBody + " ok", "   本文です ok"},
        Case{"JisHeader", "Subject: " + kJisSubject, "Subject: 日本語の件名"},
        Case{"Base64BodyStays", "5pel5pys6Kqe", "5pel5pys6Kqe"},
        Case{"QpBodyStays", "=E6=97=A5=E6=9C=AC=", "=E6=97=A5=E6=9C=AC="},
        Case{"BodyEncodedWord", "see =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= here", "see テスト here"},
        // Charset and method in any case, as Python's email package writes them.
        Case{"LowerCaseB", "=?iso-2022-jp?b?GyRCJUYlOSVIGyhC?=", "テスト"},
        Case{"QForm", "=?ISO-2022-JP?Q?=1B$B%F=1B(B?=", "テ"},
        Case{"ShiftJisWord", "=?shift_jis?B?g2WDWINn?=", "テスト"},
        Case{"EucJpWord", "=?EUC-JP?q?=A5=C6?=", "テ"},
        Case{"Utf8Word", "=?UTF-8?B?5pel5pys6Kqe?=", "日本語"},
        Case{"AsciiQ", "=?us-ascii?Q?a=20b?=", "a b"},
        Case{"UnclosedWordDropped", "x =?ISO-2022-JP?B?GyRC", "x "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageText, LastLineWithoutLineEndIsShown) {
    QTemporaryDir dir;
    for (const std::string end : {"\r\n", "\n"}) {
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", "a" + end + "last"), text));
        EXPECT_EQ(text, "a\r\nlast\r\n");
    }
}

TEST(MessageText, EmptyFileGivesEmptyText) {
    QTemporaryDir dir;
    std::string text = "old";
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", ""), text));
    EXPECT_EQ(text, "");
}

TEST(MessageText, MissingFileOrFolderFails) {
    QTemporaryDir dir;
    std::string text;
    EXPECT_FALSE(talux::LoadMessageText(dir.filePath("none").toStdString(), text));
    EXPECT_FALSE(talux::LoadMessageText(dir.path().toStdString(), text));
}

TEST(MessageText, LongLineIsKeptWhole) {
    QTemporaryDir dir;
    const std::string longLine(5000, 'x');
    std::string text;
    ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", longLine + "\nb\n"), text));
    EXPECT_EQ(text, longLine + "\r\nb\r\n");
}

TEST(MessageText, LongJapaneseLinesAreDecodedWhole) {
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
    const std::string subject = "Subject: =?ISO-2022-JP?B?" +
                                QByteArray::fromStdString(subjectJis).toBase64().toStdString() +
                                "?=";
    ASSERT_GT(subject.size(), 1023u);
    std::string text;
    const std::string file = WriteFile(dir, "m", subject + "\n\n" + jis + " end\n");
    ASSERT_TRUE(talux::LoadMessageText(file, text));
    const std::string expected = "Subject: " + subjectShown + "\r\n\r\n" + shown + " end\r\n";
    EXPECT_EQ(FromSjis(text), QString::fromUtf8(expected.c_str()));
}

TEST(MessageText, AZeroByteDoesNotEndTheText) {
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

TEST(MessageText, LinesForwardAndBack) {
    const std::string text = "a\r\nbb\r\n\r\nccc\r\n";  // lines start at 0, 3, 7, 9; end 14
    const Move moves[] = {
        {0, 1, 3, 0}, {3, 1, 7, 0},   {7, 1, 9, 3},   {9, 1, 14, 7},   {14, 1, 14, 9},
        {0, 3, 9, 0}, {0, 10, 14, 0}, {14, 2, 14, 7}, {14, 10, 14, 0}, {3, 0, 3, 3},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(talux::LinesForward(text, m.top, m.lines), m.forward) << m.top << " " << m.lines;
        EXPECT_EQ(talux::LinesBack(text, m.top, m.lines), m.back) << m.top << " " << m.lines;
    }
    EXPECT_EQ(talux::LinesForward("", 0, 1), 0u);
    EXPECT_EQ(talux::LinesBack("", 0, 1), 0u);
}

}  // namespace

// A message in UTF-8 as Python's email package writes it: the encoded words, the 8bit UTF-8
// part and the quoted-printable UTF-8 part (its soft line breaks joined) are shown in Shift-JIS.
// With UTF-8 decoding off, the words and the quoted-printable text stay as they are.
TEST(MessageText, Utf8MessageFromPythonsEmailPackage) {
    const auto article = test_support::PythonUtf8Article("<utf8@talux.test>", "fj.test");
    ASSERT_TRUE(article) << "python3 with its email package is needed for this test";
    QTemporaryDir dir;
    const std::string path = WriteFile(dir, "utf8.eml", article->strArticle);
    std::string text;
    ASSERT_TRUE(talux::LoadMessageText(path, text));
    // Each line is shown by itself: the subject's second line goes on after its fold.
    std::string unfolded = text;
    for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
    EXPECT_NE(unfolded.find("\r\nSubject: " + article->strSubject + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("From: " + article->strFrom + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + article->strBodyLine + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + article->strHtmlLine + "\r\n"), std::string::npos);

    ASSERT_TRUE(talux::LoadMessageText(path, text, textcodec::Utf8Decoding::Off));
    EXPECT_NE(text.find("Subject: =?utf-8?"), std::string::npos);
    EXPECT_NE(text.find("\r\n<p>=EF=BC=A8"), std::string::npos);
    EXPECT_EQ(text.find(article->strBodyLine), std::string::npos);
}

namespace {

// Messages as Python's email package writes them by default for UTF-8 text: a text/plain
// message in base64, one in quoted-printable, and a multipart/alternative message with a base64
// plain and HTML part and a binary attachment. Per message: the file (hex, LF line ends), then
// the text it should show in CP932 (hex, CR LF line ends).
constexpr char kUtf8Messages[] = R"(
from email.charset import Charset, QP
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

qp = Charset('utf-8')
qp.body_encoding = QP
plain = 'UTF-8 の本文です。絵文字😀も。\n' + '長い行' * 40 + '\n最後の行\n'
html = '<p>ＨＴＭＬの段落、<a href=\n"x">行末の等号</a></p>\n'
crlf = lambda t: t.replace('\n', '\r\n')
sjis = lambda t: sjis_kept(crlf(t)).hex()

def head(m):
    return crlf(''.join('%s: %s\n' % (k, v) for k, v in m.items()))

for body in [MIMEText(plain, 'plain', 'utf-8'), MIMEText(plain, 'plain', qp)]:
    body['Subject'] = 'utf-8'
    print(body.as_bytes().hex())
    print((head(body) + '\r\n').encode('ascii').hex() + sjis(plain))

m = MIMEMultipart('alternative', boundary='=_a_=')
m['Subject'] = 'alternative'
parts = [MIMEText(plain, 'plain', 'utf-8'), MIMEText(html, 'html', 'utf-8'),
         MIMEApplication(bytes(range(256)), Name='data.bin')]
for p in parts:
    m.attach(p)
shown = head(m) + '\r\n'
for p, text in zip(parts, [plain, html, None]):
    shown += '--=_a_=\r\n' + head(p) + '\r\n'
    shown += crlf(p.get_payload()) if text is None else crlf(text)
shown += '\r\n--=_a_=--\r\n'
print(m.as_bytes().hex())
print(sjis_kept(shown).hex())
)";

}  // namespace

// Text parts in UTF-8 sent in base64 or quoted-printable show their text; an attachment stays as
// it was written.
TEST(MessageText, Utf8PartsInBase64AndQuotedPrintableFromPython) {
    const auto output =
        test_support::RunPython(std::string(test_support::kSjisKeptPython) + kUtf8Messages);
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream hex(*output);
    QTemporaryDir dir;
    int n = 0;
    for (std::string fileHex, shownHex; hex >> fileHex >> shownHex; ++n) {
        const std::string file = test_support::FromHex(fileHex);
        const std::string path = WriteFile(dir, QString::number(n), file);
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(path, text));
        EXPECT_EQ(text, test_support::FromHex(shownHex)) << n;
        // Off, every line shows as it is written.
        ASSERT_TRUE(talux::LoadMessageText(path, text, textcodec::Utf8Decoding::Off));
        std::string written;
        for (std::size_t start = 0, end; start < file.size(); start = end + 1) {
            end = file.find('\n', start);
            written += file.substr(start, end - start) + "\r\n";
        }
        EXPECT_EQ(text, written) << n;
    }
    EXPECT_EQ(n, 3);
}

// The edge cases of a UTF-8 body in base64 or quoted-printable: each body (after a header that
// names the charset and the encoding) and the text it shows.
// A subject folded inside a UTF-8 character is shown on one line with the character whole; a cut
// that the next line does not complete shows as "?" and the lines stay as they are.
TEST(MessageText, Utf8CharacterCutAcrossAFold) {
    const std::string first = "=?UTF-8?B?5pel5pys6A==?=", rest = "=?UTF-8?B?qp7jga7ku7blkI0=?=";
    struct FoldCase {
        std::vector<std::string> lines;
        const char* shown;
    } cases[] = {
        {{"Subject: " + first, " " + rest, "From: a"}, "Subject: 日本語の件名\r\nFrom: a\r\n"},
        {{"Subject: " + first, "From: a"}, "Subject: 日本?\r\nFrom: a\r\n"},
        {{"Subject: " + first}, "Subject: 日本?\r\n"},
    };
    for (const FoldCase& c : cases) {
        QTemporaryDir dir;
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", Join(c.lines, "\r\n")), text));
        EXPECT_EQ(FromSjis(text), QString::fromUtf8(c.shown)) << c.lines.size();
    }
}

TEST(MessageText, Utf8EncodedBodyEdgeCases) {
    struct BodyCase {
        const char* name;
        const char* encoding;
        std::vector<std::string> body;
        const char* shown;  // UTF-8, lines ending in CR LF
    } cases[] = {
        // 漢字 LF 二行目 LF, the first line ending inside 行.
        {"a base64 line cut inside a character",
         "base64",
         {"5ryi5a2XCuS6jOih", "jOebrgo="},
         "漢字\r\n二行目\r\n"},
        {"groups cut by lines, CR LF in the text, no line end at its end",
         "base64",
         {"5ryi5a", "2XDQo", "=", "5a2X"},
         "漢字\r\n字\r\n"},
        {"bad base64 gives marks and keeps the rest",
         "base64",
         {"*** !!! ***", "////", "5a2X"},
         "???字\r\n"},
        {"a quoted-printable soft line break inside a character",
         "quoted-printable",
         {"=E6=BC=", "=A2=E5=AD=97", "", "a=3Db"},
         "漢字\r\n\r\na=b\r\n"},
    };
    for (const BodyCase& c : cases) {
        QTemporaryDir dir;
        std::vector<std::string> lines = {"Content-Type: text/plain; charset=utf-8",
                                          std::string("Content-Transfer-Encoding: ") + c.encoding,
                                          ""};
        lines.insert(lines.end(), c.body.begin(), c.body.end());
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", Join(lines, "\n")), text));
        const std::string header = Join({lines[0], lines[1], ""}, "\r\n");
        ASSERT_EQ(text.substr(0, header.size()), header) << c.name;
        EXPECT_EQ(FromSjis(text.substr(header.size())), QString::fromUtf8(c.shown)) << c.name;
    }
}

namespace {

// Messages in every charset, written by Python's email package: the subject and the body shown
// are what Python decodes, in Shift-JIS (the geta mark where code page 932 lacks a character).
TEST(MessageText, EveryCharsetAgainstPython) {
    const auto cases = test_support::PythonCharsetArticles();
    ASSERT_GE(cases.size(), 55u);
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const std::string name = c.charset + " " + c.encoding;
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(WriteFile(dir, "m", c.article), text)) << name;
        std::string subject, body;
        bool bBody = false;
        for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
            end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            const std::string line = text.substr(at, end - at);
            if (bBody)
                body += line + "\n";
            else if (line.empty())
                bBody = true;
            else if (line.starts_with("Subject: "))
                subject = line.substr(9);
        }
        EXPECT_EQ(subject, test_support::SjisKept(c.subject)) << name;
        EXPECT_EQ(body, test_support::SjisKept(c.body)) << name;
    }
}

}  // namespace
