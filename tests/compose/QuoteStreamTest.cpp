// The quote of a reply: each line of the part file as one piece of the body.
#include <gtest/gtest.h>

#include "kestro/compose/QuoteStream.h"
#include "tests/support/TempFolder.h"

using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

// One input line, with its expected output from the quote procedure and from the HTML procedure.
struct Case {
    const char* line;
    const char* quoted;
    const char* html;
};

// Every "<br>", in any case, becomes "<BR>" followed by CR LF. The quote mark " > " goes only
// before the first piece, and every line ends with CR LF. For example, "a<br>b" quotes as " >
// a<BR>\r\nb\r\n". "<br/>" is not matched and stays as it was.
TEST(StreamProcs, QuoteMarkAndLineBreakAfterEveryBr) {
    const Case cases[] = {
        {"plain text", " > plain text\r\n", "plain text\r\n"},
        {"", " > \r\n", "\r\n"},
        {"a<br>b", " > a<BR>\r\nb\r\n", "a<BR>\r\nb\r\n"},
        {"one<Br>two<BR>", " > one<BR>\r\ntwo<BR>\r\n\r\n", "one<BR>\r\ntwo<BR>\r\n\r\n"},
        {"<BR><bR>", " > <BR>\r\n<BR>\r\n\r\n", "<BR>\r\n<BR>\r\n\r\n"},
        {"<br/> and <b>bold</b>", " > <br/> and <b>bold</b>\r\n", "<br/> and <b>bold</b>\r\n"},
        {"<<br>>", " > <<BR>\r\n>\r\n", "<<BR>\r\n>\r\n"},
        {"\x93\xfa<BR>\x96\x7b", " > \x93\xfa<BR>\r\n\x96\x7b\r\n", "\x93\xfa<BR>\r\n\x96\x7b\r\n"},
    };
    for (const Case& c : cases) {
        std::string quoted, html;
        compose::QuoteStreamProc(c.line, quoted);
        compose::HtmlStreamProc(c.line, html);
        EXPECT_EQ(quoted, c.quoted) << c.line;
        EXPECT_EQ(html, c.html) << c.line;
    }
}

// Both LF and CR LF ends split lines, and a last line without an end gets CR LF. The 10000-byte
// line stays one quoted piece. A missing file or an empty path returns false and leaves the text
// as it was.
TEST(StreamIn, EveryLineWholeAndAMissingFileLeavesTheTextAlone) {
    test_support::TempFolder dir;
    const std::string longLine(10000, 'x');
    WriteBytes(dir / "part.txt", "first\r\n" + longLine + "\nlast");
    std::string text;
    ASSERT_TRUE(compose::StreamIn(dir / "part.txt", compose::QuoteStreamProc, text));
    EXPECT_EQ(text, " > first\r\n > " + longLine + "\r\n > last\r\n");

    std::string untouched = "kept";
    EXPECT_FALSE(compose::StreamIn(dir / "missing.txt", compose::QuoteStreamProc, untouched));
    EXPECT_FALSE(compose::StreamIn("", compose::HtmlStreamProc, untouched));
    EXPECT_EQ(untouched, "kept");
}

}  // namespace
