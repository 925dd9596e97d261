// The whole MIME tree split into part files, the part shown first, and attachments saved where
// the user chose.
#include <gtest/gtest.h>

#include <sstream>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/mime/AttachmentSave.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadBytes;
using test_support::WriteBytes;

// Getline strips each LF and every line, including a last one without a LF, gets CR LF appended,
// so "a\nb" becomes "a\r\nb\r\n"; an empty text stays empty.
std::string Crlf(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out += line + "\r\n";
    return out;
}

// One article and what splitting it must yield: the entry list, the entry shown first, and
// optionally one part file's contents.
struct TreeCase {
    const char* name;
    const char* article;
    // Each entry as its text, a slash, its nData and a semicolon, in the form the loop in
    // PartsFollowTheTree builds, such as "0: Header/0;1 PlainText1/0;".
    const char* entries;  // text/data; ...
    const char* shown;    // the entry shown first
    // When this is null the case checks no part file and content is not read.
    const char* file;     // a part file and what it holds (CR LF line ends), or null
    const char* content;
};

// Each article is written with CR LF line ends before splitting, so the LF line ends here stand
// for the cache's line ends.
const TreeCase kTreeCases[] = {
    {"html mail with an attachment: mixed holding alternative",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
     "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\nplain\n"
     "--a\nContent-Type: text/html\n\n<p>html</p>\n--a--\n--m\n"
     "Content-Type: application/pdf; name=\"doc.pdf\"\nContent-Transfer-Encoding: base64\n\n"
     "JVBERg==\n--m--\n",
     "0: Header/0;1 PlainText1/0;2 HtmlText2/1;3 doc.pdf/2;", "2 HtmlText2", "PlainText1.txt",
     "plain\n"},
    {"several text parts in mixed: the first is shown",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nfirst\n--m\n\nsecond\n--m--\n",
     "0: Header/0;1 PlainText1/0;2 PlainText2/0;", "1 PlainText1", "PlainText2.txt", "second\n"},
    {"related inside alternative inside mixed",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
     "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\np\n"
     "--a\nContent-Type: multipart/related; boundary=r\n\n--r\nContent-Type: "
     "text/html\n\n<b>h</b>\n"
     "--r\nContent-Type: image/png\nContent-ID: <i>\n\niVBO\n--r--\n--a--\n--m--\n",
     "0: Header/0;1 PlainText1/0;2 HtmlText2/1;3 part3 (image/png)/2;", "2 HtmlText2",
     "HtmlText2.htm", "<b>h</b>\n"},
    {"forwarded message at the top level",
     "Subject: fwd\nContent-Type: message/rfc822\n\nFrom: a@example.com\nX-Other: o\n"
     "Subject: original\nDate: Thu, 1 Jan 2026 00:00:00 +0900\nTo: b@example.com\n\nthe body\n",
     "0: Header/0;1 PlainText1/0;2 PlainText2/0;", "2 PlainText2", "PlainText1.txt",
     "From: a@example.com\nTo: b@example.com\nSubject: original\n"
     "Date: Thu, 1 Jan 2026 00:00:00 +0900\n"},
    {"forwarded message as a part, itself multipart",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nsee below\n--m\n"
     "Content-Type: message/rfc822\n\nSubject: inner\n\tfolded\n"
     "Content-Type: multipart/alternative; boundary=\"i\"\n\n--i\n\nip\n--i\n"
     "Content-Type: text/html\n\n<i>ih</i>\n--i--\n\n--m--\n",
     "0: Header/0;1 PlainText1/0;2 PlainText2/0;3 PlainText3/0;4 HtmlText4/1;", "1 PlainText1",
     "PlainText2.txt", "Subject: inner folded\n"},  // a fold between plain words: one blank
    {"digest: parts default to forwarded messages",
     "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: one\n\nfirst\n--d\n\n"
     "Subject: two\n\nsecond\n--d--\n",
     "0: Header/0;1 PlainText1/0;2 PlainText2/0;3 PlainText3/0;4 PlainText4/0;", "2 PlainText2",
     "PlainText4.txt", "second\n"},
    {"RFC 2231 boundary in continuations",
     "Content-Type: multipart/mixed;\n boundary*0=\"abc\";\n boundary*1=\"def\"\n\n--abcdef\n\nt\n"
     "--abcdef--\n",
     "0: Header/0;1 PlainText1/0;", "1 PlainText1", "PlainText1.txt", "t\n"},
    {"RFC 2231 boundary with charset and language",
     "Content-Type: multipart/mixed; boundary*=us-ascii'en'a%3Db\n\n--a=b\n\nt\n--a=b--\n",
     "0: Header/0;1 PlainText1/0;", "1 PlainText1", nullptr, nullptr},
    {"signed: text shown, signature listed",
     "Content-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\"\n\n--s\n"
     "Content-Type: text/plain\n\nsigned\n--s\nContent-Type: application/pgp-signature; "
     "name=signature.asc\n\nSIG\n--s--\n",
     "0: Header/0;1 PlainText1/0;2 signature.asc/2;", "1 PlainText1", nullptr, nullptr},
    {"a base64 text part left by the cache is decoded",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
     "Content-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: base64\n\n"
     "GyRCRnxLXBsoQgpsaW5lIDI=\n--m--\n",
     "0: Header/0;1 PlainText1/0;", "1 PlainText1", "PlainText1.txt", "\x93\xfa\x96\x7b\nline 2\n"},
    {"a single attachment as the whole article",
     "Content-Type: application/octet-stream; name*=utf-8''%E6%97%A5.bin\n"
     "Content-Transfer-Encoding: base64\n\nAAEC\n",
     "0: Header/0;1 \x93\xfa.bin/2;", "0: Header", nullptr, nullptr},
    {"an attachment's name cannot make a path",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: image/gif\n"
     "Content-Disposition: attachment; filename=\"../../x/.kestro\"\n\nR0\n--m\n"
     "Content-Type: image/gif; name=\"..\"\n\nR0\n--m--\n",
     "0: Header/0;1 kestro/2;2 part2 (image/gif)/2;", "0: Header", nullptr, nullptr},
    {"a boundary that never ends", "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nt\nmore\n",
     "0: Header/0;1 PlainText1/0;", "1 PlainText1", "PlainText1.txt", "t\nmore\n"},
    {"a part header that never ends",
     "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\nX: 1\n",
     "0: Header/0;", "0: Header", nullptr, nullptr},
};

// Gives each test a temporary folder that holds the article and every file the splitter writes.
class MimeTreeTest : public ::testing::Test {
protected:
    test_support::TempFolder m_dir{"mime-tree"};
};

TEST_F(MimeTreeTest, PartsFollowTheTree) {
    for (const TreeCase& c : kTreeCases) {
        // Empties the folder before each case so part files left by an earlier case cannot pass
        // this case's file check or the folder listing below.
        for (const fs::directory_entry& old : fs::directory_iterator(m_dir.path()))
            fs::remove(old.path());
        WriteBytes(m_dir / "a.ntx", Crlf(c.article));
        // The splitter is given the same folder as the article, so its part files land beside
        // a.ntx and the listing below sees them.
        CArticleSplitter splitter(m_dir.path());
        std::vector<PartEntry> entries;
        splitter.SplitArticle(m_dir / "a.ntx", entries);
        std::string names;
        // Joins every entry in order, so a missing, extra or reordered entry changes the whole
        // string.
        for (const PartEntry& e : entries) names += e.strText + "/" + std::to_string(e.nData) + ";";
        EXPECT_EQ(names, c.entries) << c.name;
        // Both bounds are asserted before the index is used, so a shown entry outside the list
        // ends the test instead of reading past the vector; that also skips the cases after it.
        ASSERT_GE(splitter.ShownEntry(), 0) << c.name;
        ASSERT_LT(splitter.ShownEntry(), int(entries.size())) << c.name;
        EXPECT_EQ(entries[splitter.ShownEntry()].strText, c.shown) << c.name;
        // Cases with no file name skip the content check.
        if (c.file) {
            EXPECT_EQ(ReadBytes(m_dir / c.file), Crlf(c.content)) << c.name;
        }
        // Attachments are never written here: only part files lie in the folder.
        for (const fs::directory_entry& file : fs::directory_iterator(m_dir.path())) {
            const std::string name = file.path().filename().string();
            // Names allowed after splitting: the article, header and body files, and part files
            // named PlainText or HtmlText; a file named after an attachment would fail here.
            EXPECT_TRUE(name == "a.ntx" || name == "header.txt" || name == "body.txt" ||
                        name.starts_with("PlainText") || name.starts_with("HtmlText"))
                << c.name << ": " << name;
        }
    }
}

// Digits at the start are read up to the first blank; "0: Header" gives 0, and a text that does
// not start with a digit also gives 0.
TEST(PartNumber, IsTheNumberBeforeTheFirstBlank) {
    EXPECT_EQ(CArticleSplitter::PartNumber("3 a b.png"), 3);
    EXPECT_EQ(CArticleSplitter::PartNumber("12 PlainText12"), 12);
    EXPECT_EQ(CArticleSplitter::PartNumber("0: Header"), 0);
    EXPECT_EQ(CArticleSplitter::PartNumber("x 1"), 0);
    // An attachment entry gets an empty part file path, in line with attachments never being
    // written by the splitter.
    EXPECT_TRUE(CArticleSplitter::PartFilePath("/t", "3 a.png", kAttachmentPartData).empty());
}

// As the cases show, everything up to the last slash or backslash is dropped, control bytes are
// removed, blanks are trimmed, and leading dots are dropped while trailing dots stay; a name with
// nothing left becomes empty.
TEST(SafeAttachmentName, KeepsOnlyTheLastComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.png", "a.png"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\x.exe", "x.exe"},
        {"\x95\x5c.txt", "\x95\x5c.txt"},  // 表: a trail byte that looks like "\" stays
        {"..\xf4/x", "x"},                 // "/" is never the second byte of a character
        {"a\r\nb\x01.txt", "ab.txt"},
        {"..", ""},
        {"dir/", ""},
        {"  spaced  ", "spaced"},
        {"~/.bashrc", "bashrc"},
        {".profile", "profile"},
        {" . .. .x.tar", "x.tar"},
        {"..\\...", ""},
        {"a.b.", "a.b."},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SafeAttachmentName(name), expected) << name;
}

// One encoded attachment and the bytes its save must produce.
struct SaveCase {
    const char* name;
    const char* part;  // the attachment's header and body lines
    // A std::string rather than a char pointer, so expected contents may hold zero bytes.
    std::string saved;
};

// The decoded text shows line ends inside the body saved as CR LF and the last line end dropped,
// as in the quoted-printable and 7bit cases.
const SaveCase kSaveCases[] = {
    {"base64 with zero bytes", "Content-Transfer-Encoding: base64\n\nAAEC/w==\n",
     std::string("\0\1\2\xff", 4)},
    {"base64 over several lines", "Content-Transfer-Encoding: BASE64\n\nYWJj\nZGVm\nZw==\n",
     "abcdefg"},
    {"quoted-printable as the cache leaves it",
     "Content-Transfer-Encoding: quoted-printable\n\nsoft=\nly\nnext\n", "softly\r\nnext"},
    {"uuencode", "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 a.txt\n#86)C\n`\nend\n",
     "abc"},
    {"7bit", "Content-Transfer-Encoding: 7bit\n\nline 1\nline 2\n", "line 1\r\nline 2"},
};

TEST_F(MimeTreeTest, AttachmentsAreSavedDecoded) {
    for (const SaveCase& c : kSaveCases) {
        // Part 1 is the plain "text" part and part 2 is the octet-stream part completed by the
        // case's header and body, which is why part 2 is saved below.
        WriteBytes(m_dir / "a.ntx", Crlf(std::string("Content-Type: multipart/mixed; boundary=m\n\n"
                                                     "--m\n\ntext\n--m\nContent-Type: "
                                                     "application/octet-stream\n") +
                                         c.part + "--m--\n"));
        // The same target is reused, so each case's save must replace what the one before wrote.
        const fs::path target = m_dir / "saved.bin";
        // A failed save stops the test, since reading the target would then check a stale file.
        ASSERT_TRUE(SaveAttachment(m_dir / "a.ntx", 2, target)) << c.name;
        EXPECT_EQ(ReadBytes(target), c.saved) << c.name;
    }
}

TEST_F(MimeTreeTest, NothingIsWrittenForAMissingPart) {
    // A single-part article whose body is part 1.
    WriteBytes(m_dir / "a.ntx", Crlf("Content-Type: image/gif\n\nR0\n"));
    // Part 2 does not exist in this article.
    EXPECT_FALSE(SaveAttachment(m_dir / "a.ntx", 2, m_dir / "x"));
    EXPECT_FALSE(SaveAttachment(m_dir / "missing.ntx", 1, m_dir / "x"));
    // Neither failed call may leave a file at the target.
    EXPECT_FALSE(fs::exists(m_dir / "x"));
    // A target in a folder that does not exist fails rather than creating the folder.
    EXPECT_FALSE(SaveAttachment(m_dir / "a.ntx", 1, m_dir / "no-folder" / "x"));
    EXPECT_TRUE(SaveAttachment(m_dir / "a.ntx", 1, m_dir / "x"));
    // The one body line is saved without its CR LF.
    EXPECT_EQ(ReadBytes(m_dir / "x"), "R0");
    // An article that ends in its header: the attachment it lists saves empty.
    WriteBytes(m_dir / "h.ntx", "Content-Type: image/gif");
    EXPECT_TRUE(SaveAttachment(m_dir / "h.ntx", 1, m_dir / "y"));
    EXPECT_EQ(ReadBytes(m_dir / "y"), "");
}

}  // namespace
