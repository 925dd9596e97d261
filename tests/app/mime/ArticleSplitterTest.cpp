/*
 * Tests CArticleSplitter, which reads an article file, writes its header and text parts as
 * separate files in a folder, and lists them as PartEntry items with a label and a number. The
 * fixture writes each article with a chosen line end, splits it, and can read the written files
 * back. A table of cases runs once with CRLF and once with LF, checking the returned flag and the
 * entries as "label/number;" strings. Further tests check the written contents, part numbering, a
 * missing article, and the mapping from an entry to its file name.
 */
#include "kestro/app/mime/ArticleSplitter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class ArticleSplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new TempFolder, so part files from earlier tests cannot be read by
        // mistake.
        m_dir = m_temp.path();
    }

    // Writes the article with the given line end and splits it.
    bool Split(const std::string& text, std::vector<PartEntry>& entries, const char* eol = "\r\n") {
        std::string data;
        std::istringstream lines(text);
        // getline drops each "\n", so every line is joined again with eol; "Subject: x" with CRLF
        // becomes "Subject: x\r\n", even without a final newline.
        for (std::string line; std::getline(lines, line);) data += line + eol;
        std::ofstream(m_dir / "a.ntx", std::ios::binary) << data;
        // The splitter writes into m_dir, the same folder Read looks in.
        CArticleSplitter splitter(m_dir);
        return splitter.SplitArticle(m_dir / "a.ntx", entries);
    }
    std::string Read(const std::string& name) {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Shows each entry as label, "/" and number, so "2 HtmlText2" with 1 gives "2 HtmlText2/1;".
    static std::string Names(const std::vector<PartEntry>& entries) {
        std::string s;
        for (const auto& e : entries) s += e.strText + "/" + std::to_string(e.nData) + ";";
        return s;
    }

    test_support::TempFolder m_temp;
    fs::path m_dir;
};

struct Case {
    const char* name;
    const char* article;
    bool result;
    const char* entries;
};

// In these cases the flag is true for single-part articles and false for multipart ones. HTML
// parts carry 1 and all other entries 0; parts keep their position, so a skipped image or a part
// without Content-Type leaves a gap such as "2 PlainText2". Delimiters match without regard to
// case and only as whole lines, so "--ABx" is ignored.
const Case kCases[] = {
    {"plain ISO-2022-JP text", "Subject: a\nContent-Type: text/plain; charset=ISO-2022-JP\n\nbody\n",
     true, "0: Header/0;1: Body/0;"},
    {"no Content-Type", "Subject: a\n\nbody\n", true, "0: Header/0;1: Body/0;"},
    {"single html part is text", "Content-Type: text/html\n\n<b>x</b>\n", true,
     "0: Header/0;1: Body/0;"},
    {"alternative, quoted boundary",
     "Content-Type: multipart/alternative; boundary=\"XX\"\n\npre\n--XX\nContent-Type: text/plain\n\n"
     "p\n--XX\nContent-Type: text/html\n\n<p>h</p>\n--XX--\n",
     false, "0: Header/0;1 PlainText1/0;2 HtmlText2/1;"},
    {"mixed, image first, unquoted boundary",
     "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: image/png\n\nAAAA\n--XX\n"
     "Content-Type: text/plain\n\nt\n--XX--\n",
     false, "0: Header/0;2 PlainText2/0;"},
    {"boundary after another parameter",
     "Content-Type: multipart/mixed; charset=x; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nt\n",
     false, "0: Header/0;"},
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
     "Content-Type: multipart/mixed; boundary=ab\n\n--ABx\n--AB\nContent-Type: TEXT/PLAIN\n\nt\n--ab--\n",
     false, "0: Header/0;1 PlainText1/0;"},
    {"part without Content-Type is not listed",
     "Content-Type: multipart/mixed; boundary=b\n\n--b\nX-A: 1\n\nt\n--b\nContent-Type: text/plain\n\nu\n",
     false, "0: Header/0;2 PlainText2/0;"},
    {"header only", "Subject: x\n", true, "0: Header/0;1: Body/0;"},
};

TEST_F(ArticleSplitterTest, EntriesFollowTheStructure) {
    // Every case must give the same result with both line ends.
    for (const char* eol : {"\r\n", "\n"}) {
        for (const Case& c : kCases) {
            std::vector<PartEntry> entries;
            EXPECT_EQ(Split(c.article, entries, eol), c.result) << c.name;
            EXPECT_EQ(Names(entries), c.entries) << c.name << (eol[0] == '\n' ? " (LF)" : "");
        }
    }
}

TEST_F(ArticleSplitterTest, FilesHoldTheirLines) {
    std::vector<PartEntry> entries;
    Split("Subject: s\nContent-Type: multipart/alternative; boundary=\"B\"\n\n--B\n"
          "Content-Type: text/plain\n\nline 1\n..dots\n--B\nContent-Type: text/html\n\n"
          "<p>soft=\nly joined=\n</p>\n<i>x</i>\n--B--\nepilogue\n",
          entries, "\n");
    // The header file ends with its blank line, and all of it is written with CRLF.
    EXPECT_EQ(Read("header.txt"),
              "Subject: s\r\nContent-Type: multipart/alternative; boundary=\"B\"\r\n\r\n");
    // "..dots" is kept as it stands, and the epilogue after the closing delimiter is not written
    // to any part.
    EXPECT_EQ(Read("PlainText1.txt"), "line 1\r\n..dots\r\n");
    // In the HTML part a trailing "=" joins its line with the next one, so "soft=" and "ly
    // joined=" merge with "</p>".
    EXPECT_EQ(Read("HtmlText2.htm"), "<p>softly joined</p>\r\n<i>x</i>\r\n");
}

TEST_F(ArticleSplitterTest, OpenSoftBreakAtPartEndIsWritten) {
    std::vector<PartEntry> entries;
    Split("Content-Type: multipart/alternative; boundary=B\n\n--B\nContent-Type: text/html\n\n"
          "a=\nb=\n--B--\n",
          entries);
    // The soft breaks run up to the closing delimiter, and the joined "ab" still gets its CRLF.
    EXPECT_EQ(Read("HtmlText1.htm"), "ab\r\n");
}

TEST_F(ArticleSplitterTest, LongLinesAreHeldWhole) {
    // A 20000-byte line and a 3000-byte boundary must be read whole; the fifty 100-byte lines with
    // soft breaks join into one line of 5000 bytes.
    const std::string longLine(20000, 'x');
    const std::string boundary(3000, 'b');
    std::vector<PartEntry> entries;
    std::string html;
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
    for (int i = 0; i < 10; ++i) article += "--B\nContent-Type: text/plain\n\nx\n";
    std::vector<PartEntry> entries;
    Split(article, entries);
    // Eleven entries: the header and ten parts, the last labelled with the two-digit number 10.
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[10].strText, "10 PlainText10");
}

TEST_F(ArticleSplitterTest, MissingArticleGivesNoEntries) {
    // Old entries must be cleared, and a missing article still returns true with an empty list.
    std::vector<PartEntry> entries{{"old", 0}};
    CArticleSplitter splitter(m_dir);
    EXPECT_TRUE(splitter.SplitArticle(m_dir / "missing.ntx", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(PartFilePath, EntriesNameTheirFiles) {
    const fs::path d = "/t";
    // The header and body labels map to fixed lowercase names; other labels use the text after
    // their first space, with .htm for number 1 and .txt for 0.
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "0: Header", 0), "/t/header.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "1: Body", 0), "/t/body.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "1 PlainText1", 0), "/t/PlainText1.txt");
    EXPECT_EQ(CArticleSplitter::PartFilePath(d, "12 HtmlText12", 1), "/t/HtmlText12.htm");
}

}  // namespace
