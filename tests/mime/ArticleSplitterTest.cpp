/*
 * Tests CArticleSplitter by writing an article into a per-test temporary folder, splitting it
 * there and checking the returned flag, the entry list and the part files left beside the article.
 * The fixture's Split gives every line of a test text the chosen line end, so one table covers
 * both CR LF and LF articles. Names flattens the entries into one comparable string, and Read
 * loads a part file in binary so its CR LF ends are checked byte for byte. The table pins the
 * entries, and the later tests pin file contents: quoted-printable soft breaks, zero bytes, long
 * lines, two-digit part numbers, a missing article and file naming.
 */
#include "kestro/mime/ArticleSplitter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture for each test, so each test gets its own TempFolder, and the article
// and all part files land in m_dir.
class ArticleSplitterTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_temp.path(); }

    // Writes the article with the given line end and splits it.
    bool Split(const std::string& text, std::vector<PartEntry>& entries, const char* eol = "\r\n") {
        std::string data;
        std::istringstream lines(text);
        // getline drops the '\n', and a last line without one still gets eol, so the written
        // article always ends in a line end; a trailing '\n' yields no extra empty line.
        for (std::string line; std::getline(lines, line);) data += line + eol;
        // The temporary stream is flushed and closed at the end of this statement, before the
        // splitter opens the file; binary keeps eol bytes untranslated.
        std::ofstream(m_dir / "a.ntx", std::ios::binary) << data;
        // The splitter writes its part files into m_dir, so Read finds them there and each call
        // overwrites files of the same name.
        CArticleSplitter splitter(m_dir);
        // In the table, single-part articles answer true and multipart ones false.
        return splitter.SplitArticle(m_dir / "a.ntx", entries);
    }
    // A file the split did not write opens as a failed stream and reads as an empty string.
    std::string Read(const std::string& name) {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // For {"0: Header",0} and {"1 PlainText1",0} this gives "0: Header/0;1 PlainText1/0;".
    static std::string Names(const std::vector<PartEntry>& entries) {
        std::string s;
        // In the expectations nData is 0 for header, body and plain text, 1 for HTML and 2 for a
        // non-text part such as image/png.
        for (const auto& e : entries) s += e.strText + "/" + std::to_string(e.nData) + ";";
        return s;
    }

    test_support::TempFolder m_temp;
    fs::path m_dir;
};

// article is written with LF lines and re-ended by Split; entries is the expected Names string.
struct Case {
    const char* name;
    const char* article;
    bool result;
    const char* entries;
};

// The xboundary case shows the "--no" lines are not delimiters, so its "n" text is preamble and
// only one part appears. In the case-insensitive case "--ABx" is not a delimiter but "--AB" is. A
// multipart type without a boundary parameter lists only the header and answers false.
const Case kCases[] = {
    {"plain ISO-2022-JP text",
     "Subject: a\nContent-Type: text/plain; charset=ISO-2022-JP\n\nbody\n", true,
     "0: Header/0;1: Body/0;"},
    {"no Content-Type", "Subject: a\n\nbody\n", true, "0: Header/0;1: Body/0;"},
    {"single html part is text", "Content-Type: text/html\n\n<b>x</b>\n", true,
     "0: Header/0;1: Body/0;"},
    {"alternative, quoted boundary",
     "Content-Type: multipart/alternative; boundary=\"XX\"\n\npre\n--XX\nContent-Type: "
     "text/plain\n\n"
     "p\n--XX\nContent-Type: text/html\n\n<p>h</p>\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;2 HtmlText2/1;"},
    {"mixed, image first, unquoted boundary",
     "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: image/png\n\nAAAA\n--XX\n"
     "Content-Type: text/plain\n\nt\n--XX--\n",
     false, "0: Header/0;1 part1 (image/png)/2;2 PlainText2/0;"},
    {"boundary after another parameter",
     "Content-Type: multipart/mixed; charset=x; boundary=XX\n\n--XX\nContent-Type: "
     "text/plain\n\nt\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"related with its type first",
     "Content-Type: multipart/related; type=\"text/html\"; boundary=\"XX\"\n\n--XX\n"
     "Content-Type: text/html; charset=ISO-2022-JP\n\n<p>x</p>\n--XX\n"
     "Content-Type: image/png\n\nAA\n--XX--\n",
     false, "0: Header/0;1 HtmlText1/1;2 part2 (image/png)/2;"},
    {"signed with protocol and micalg first",
     "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256;\n"
     " boundary=\"sig\"\n\n--sig\nContent-Type: text/plain\n\nt\n--sig\n"
     "Content-Type: application/pgp-signature\n\nS\n--sig--\n",
     false, "0: Header/0;1 PlainText1/0;2 part2 (application/pgp-signature)/2;"},
    {"no blank after the colon, name in capitals, blanks around the equals sign",
     "Content-Type:multipart/mixed;BOUNDARY = XX\n\n--XX\nContent-Type:text/plain\n\nt\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"folded on TABs without blanks",
     "Content-Type: multipart/alternative;\n\tcharset=\"iso-2022-jp\";\n\tboundary=XX\n\n--XX\n"
     "Content-Type: text/plain;charset=iso-2022-jp\n\nt\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"quoted boundary holding a semicolon and a blank",
     "Content-Type: multipart/mixed; boundary=\"a; b\";charset=x\n\n"
     "--a; b\nContent-Type: text/plain\n\nt\n--a; b--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"a longer parameter name ending in boundary is another parameter",
     "Content-Type: multipart/mixed; xboundary=no; boundary=XX\n\n"
     "--no\nContent-Type: text/plain\n\nn\n--XX\nContent-Type: text/plain\n\nt\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"text type without a blank after the colon", "Content-Type:text/plain\n\nbody\n", true,
     "0: Header/0;1: Body/0;"},
    {"no semicolon", "Content-Type: multipart/mixed\n\n--XX\n", false, "0: Header/0;"},
    {"folded with TAB",
     "Content-Type: multipart/alternative;\n\tboundary=\"XX\"\nReferences: <a>\n\t<b>\n\n--XX\n"
     "Content-Type: text/plain\n\np\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"folded with a blank",
     "Content-Type: multipart/alternative;\n boundary=\"XX\"\n\n--XX\nContent-Type: text/plain;\n"
     " charset=ISO-2022-JP\n\np\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"delimiters ignore case, whole line only",
     "Content-Type: multipart/mixed; boundary=ab\n\n--ABx\n--AB\nContent-Type: "
     "TEXT/PLAIN\n\nt\n--ab--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"a part without Content-Type is text/plain",
     "Content-Type: multipart/mixed; boundary=b\n\n--b\nX-A: 1\n\nt\n--b\nContent-Type: "
     "text/plain\n\nu\n",
     false, "0: Header/0;1 PlainText1/0;2 PlainText2/0;"},
    {"header only", "Subject: x\n", true, "0: Header/0;1: Body/0;"},
};

TEST_F(ArticleSplitterTest, EntriesFollowTheStructure) {
    // Every case runs with CR LF and then LF, and the LF run's failure message is tagged "(LF)".
    for (const char* eol : {"\r\n", "\n"}) {
        for (const Case& c : kCases) {
            std::vector<PartEntry> entries;
            EXPECT_EQ(Split(c.article, entries, eol), c.result) << c.name;
            EXPECT_EQ(Names(entries), c.entries) << c.name << (eol[0] == '\n' ? " (LF)" : "");
        }
    }
}

// An LF article comes out with CR LF in every file; "..dots" stays as written, with no dot
// removed.
TEST_F(ArticleSplitterTest, FilesHoldTheirLines) {
    std::vector<PartEntry> entries;
    Split(
        "Subject: s\nContent-Type: multipart/alternative; boundary=\"B\"\n\n--B\n"
        "Content-Type: text/plain\n\nline 1\n..dots\n--B\nContent-Type: text/html\n\n"
        "<p>soft=\nly joined=\n</p>\n<i>x</i>\n--B--\nepilogue\n",
        entries, "\n");
    EXPECT_EQ(Read("header.txt"),
              "Subject: s\r\nContent-Type: multipart/alternative; boundary=\"B\"\r\n\r\n");
    EXPECT_EQ(Read("PlainText1.txt"), "line 1\r\n..dots\r\n");
    // The HTML part names no transfer encoding, yet "soft=" and "joined=" are joined with the
    // lines that follow them.
    EXPECT_EQ(Read("HtmlText2.htm"), "<p>softly joined</p>\r\n<i>x</i>\r\n");
}

// "b=" is followed by the closing delimiter: the held text "ab" is still written, with a line end
// of its own.
TEST_F(ArticleSplitterTest, OpenSoftBreakAtPartEndIsWritten) {
    std::vector<PartEntry> entries;
    Split(
        "Content-Type: multipart/alternative; boundary=B\n\n--B\nContent-Type: text/html\n\n"
        "a=\nb=\n--B--\n",
        entries);
    EXPECT_EQ(Read("HtmlText1.htm"), "ab\r\n");
}

// Each case names the one part file it checks and that file's exact content.
TEST_F(ArticleSplitterTest, QuotedPrintableTextHasItsSoftLineBreaksJoined) {
    struct FileCase {
        const char* name;
        std::string article;
        std::string file;
        std::string content;
    };
    // The delimiter line "--=_b_=" itself ends in an equals sign, so these cases also show a
    // delimiter is recognised and not joined as a soft break.
    const std::string multipart = "Content-Type: multipart/mixed; boundary=\"=_b_=\"\n\n--=_b_=\n";
    // In the empty-line case "a=" joins the empty line to give "a", after which "b", an empty line
    // and "c" follow unchanged.
    const FileCase cases[] = {
        {"quoted-printable plain part",
         multipart + "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                     "a long=\n line=\nend\nnext\n--=_b_=--\n",
         "PlainText1.txt", "a long lineend\r\nnext\r\n"},
        {"plain part of another encoding keeps its equals signs",
         multipart + "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\n"
                     "a=\nb\n--=_b_=--\n",
         "PlainText1.txt", "a=\r\nb\r\n"},
        {"a soft break, then an empty line, ends the joined line",
         multipart + "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                     "a=\n\nb\n\nc\n--=_b_=\n",
         "PlainText1.txt", "a\r\nb\r\n\r\nc\r\n"},
        {"a soft break open at the delimiter",
         multipart + "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                     "a=\n--=_b_=\n",
         "PlainText1.txt", "a\r\n"},
        {"quoted-printable body",
         "Subject: s\nContent-Transfer-Encoding: quoted-printable\n\nx=\ny\n", "body.txt",
         "xy\r\n"},
        {"header lines ending in an equals sign are never joined",
         "Subject: =?UTF-8?B?5pel?=\nContent-Transfer-Encoding: quoted-printable\nX-A: b=\n\n"
         "body=\n",
         "header.txt",
         "Subject: =?UTF-8?B?5pel?=\r\nContent-Transfer-Encoding: quoted-printable\r\n"
         "X-A: b=\r\n\r\n"},
        {"body after a header line ending in an equals sign",
         "Subject: =?UTF-8?B?5pel?=\nContent-Transfer-Encoding: quoted-printable\n\nbody=\n",
         "body.txt", "body\r\n"},
        {"an html part that names 8bit (as a decoded one is cached) keeps its equals signs",
         multipart + "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                     "<p>a=\n</p>\n--=_b_=--\n",
         "HtmlText1.htm", "<p>a=\r\n</p>\r\n"},
        {"an html part without a transfer encoding has its soft breaks joined",
         multipart + "Content-Type: text/html\n\n<p>a=\n</p>\n--=_b_=--\n", "HtmlText1.htm",
         "<p>a</p>\r\n"},
        {"a part header line ending in an equals sign",
         multipart +
             "Content-Transfer-Encoding: quoted-printable\nContent-Type: text/plain; x=\n\nt\n",
         "PlainText1.txt", "t\r\n"},
    };
    // Split's return value is ignored here; only the named file is compared.
    for (const FileCase& c : cases) {
        std::vector<PartEntry> entries;
        Split(c.article, entries);
        EXPECT_EQ(Read(c.file), c.content) << c.name;
    }
}

TEST_F(ArticleSplitterTest, AZeroByteDoesNotEndTheArticle) {
    std::vector<PartEntry> entries;
    // The article is written byte for byte with CR LF ends, because it holds a zero byte and the
    // byte 0x8a.
    std::string article = "Subject: a\r\n\r\nbefore";
    // The zero bytes are appended as chars, since string literals as const char* would stop at the
    // first one.
    article += '\0';
    article += "after\r\n\x8a";
    article += '\0';
    article += "\r\nrest\r\n";
    test_support::WriteBytes(m_dir / "z.ntx", article);
    CArticleSplitter splitter(m_dir);
    EXPECT_TRUE(splitter.SplitArticle(m_dir / "z.ntx", entries));
    // The zero bytes are dropped from body.txt while the text on both sides and the 0x8a byte are
    // kept.
    EXPECT_EQ(Read("body.txt"), "beforeafter\r\n\x8a\r\nrest\r\n");
}

TEST_F(ArticleSplitterTest, LongLinesAreHeldWhole) {
    // A 20000-byte text line and a 3000-byte boundary.
    const std::string longLine(20000, 'x');
    const std::string boundary(3000, 'b');
    std::vector<PartEntry> entries;
    std::string html;
    // 50 lines of 100 'h', each ending in a soft break, join into one 5000-byte line that
    // continues with "end".
    for (int i = 0; i < 50; ++i) html += std::string(100, 'h') + "=\n";
    Split("Content-Type: multipart/alternative; boundary=" + boundary + "\n\n--" + boundary +
              "\nContent-Type: text/plain\n\n" + longLine + "\n--" + boundary +
              "\nContent-Type: text/html\n\n" + html + "end\n--" + boundary + "--\n",
          entries);
    EXPECT_EQ(Names(entries), "0: Header/0;1 PlainText1/0;2 HtmlText2/1;");
    EXPECT_EQ(Read("PlainText1.txt"), longLine + "\r\n");
    EXPECT_EQ(Read("HtmlText2.htm"), std::string(5000, 'h') + "end\r\n");
}

TEST_F(ArticleSplitterTest, TenPartsAreNumberedFromOne) {
    std::string article = "Content-Type: multipart/mixed; boundary=B\n\n";
    // No closing delimiter follows the tenth part.
    for (int i = 0; i < 10; ++i) article += "--B\nContent-Type: text/plain\n\nx\n";
    std::vector<PartEntry> entries;
    Split(article, entries);
    // The header entry plus ten parts.
    ASSERT_EQ(entries.size(), 11u);
    // Numbers past 9 take two digits both in front and in the file name.
    EXPECT_EQ(entries[10].strText, "10 PlainText10");
}

TEST_F(ArticleSplitterTest, MissingArticleGivesNoEntries) {
    // The stale entry shows the list is cleared even when there is no article.
    std::vector<PartEntry> entries{{"old", 0, {}}};
    CArticleSplitter splitter(m_dir);
    // A missing article answers true with no entries.
    EXPECT_TRUE(splitter.SplitArticle(m_dir / "missing.ntx", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(PartFilePath, EntriesNameTheirFiles) {
    const fs::path d = "/t";
    // Header and body entries map to fixed lower-case names; a numbered entry takes the text after
    // its first blank as the file name, with .txt for nData 0 and .htm for 1.
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "0: Header", 0), "/t/header.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "1: Body", 0), "/t/body.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "1 PlainText1", 0), "/t/PlainText1.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "12 HtmlText12", 1), "/t/HtmlText12.htm");
}

}  // namespace
