// The body as typed and as plain text, in temporary files.
#include <gtest/gtest.h>

#include "kestro/compose/BodyFiles.h"
#include "platform/Paths.h"
#include "tests/support/TempFolder.h"

using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

// The name is only printed when a case fails.
struct Case {
    const char* name;
    std::string body;
    std::string plain;
};

// Tags are removed, including one that spans lines, which takes every line it covers; an unclosed
// < removes the rest of the body. Only a break right before a line end becomes a line end: "a<BR>
// \r\n" gives "a ". Other line ends are dropped, and lines left empty disappear. The break on the
// last line ("a<BR>") adds no line end.
TEST(PlainTextOf, Table) {
    const Case cases[] = {
        {"a bold word ending in a break, then plain text", "<b>word</b><BR>\r\nsecond\r\n",
         "word\r\nsecond"},
        {"two plain lines run together", "one\r\ntwo\r\n", "onetwo"},
        {"a break in lower case", "x<br>\r\ny", "x\r\ny"},
        {"a break inside a line is removed like any tag", "a<BR>b\r\n", "ab"},
        {"a break not at the end of the line", "a<BR> \r\n", "a "},
        {"a break on the last line without a line end", "a<BR>", "a"},
        {"a tag across lines goes with every line between",
         "keep<a\r\nhref='x'\r\n>after<BR>\r\nend", "keepafter\r\nend"},
        {"an open tag ends at the first > of a later line", "start<open\r\nmore\r\n>shown\r\n",
         "startshown"},
        {"a < that never closes, to the end of the body", "a<b\r\nc\r\nd", "a"},
        {"a greater-than sign before a tag stays", "1 > 0 <i>x</i><BR>\r\n", "1 > 0 x\r\n"},
        {"character references stay", "&lt;&amp;&nbsp;<BR>\r\n", "&lt;&amp;&nbsp;\r\n"},
        {"empty lines go", "a<BR>\r\n\r\n\r\nb<BR>\r\n", "a\r\nb\r\n"},
        {"a line of a tag only goes", "<p>\r\ntext<BR>\r\n</p>\r\n", "text\r\n"},
        {"Shift-JIS text", "\x93\xfa<b>\x96\x7b</b><BR>\r\n", "\x93\xfa\x96\x7b\r\n"},
        {"empty body", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(compose::PlainTextOf(c.body), c.plain) << c.name;
}

TEST(BodyFiles, WrittenIntoThePrivateTemporaryFolder) {
    const std::string longLine(20000, 'y');
    // A 20000-byte line and a last line with no line end must both come back byte for byte.
    const std::string body = "a\r\n" + longLine + "\r\nlast without a line end";
    const auto file = compose::WriteBodyFile(body);
    ASSERT_FALSE(file.empty());
    // The file must sit directly in the platform's temporary folder, not in a subfolder.
    EXPECT_EQ(file.parent_path(), platform::TempFolder());
    EXPECT_EQ(ReadBytes(file), body);
    // The caller deletes the written files, so the test removes them itself.
    std::filesystem::remove(file);

    const auto plain = compose::WritePlainTextFile("<b>x</b><BR>\r\ny\r\n");
    ASSERT_FALSE(plain.empty());
    // The second file holds the plain text of the body, not the body as typed.
    EXPECT_EQ(ReadBytes(plain), "x\r\ny");
    std::filesystem::remove(plain);
}

TEST(WriteTextFile, AFailedWriteIsReported) {
    // Writing to /dev/full fails for lack of space, and that failure must show as false.
    EXPECT_FALSE(compose::WriteTextFile("/dev/full", std::string(200000, 'z')));
    test_support::TempFolder dir;
    // A missing parent folder is not created, so the write fails.
    EXPECT_FALSE(compose::WriteTextFile(dir / "no-such-folder" / "x.txt", "x"));
    EXPECT_TRUE(compose::WriteTextFile(dir / "x.txt", "x"));
}

}  // namespace
