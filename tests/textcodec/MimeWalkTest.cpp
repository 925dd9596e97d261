/*
 * Tests textcodec's MIME parameter reader, a base64 decoder fed in pieces, and the line-by-line
 * CMimeWalk. The walk is fed each line through Take, which classifies it, and at HeaderEnd the
 * caller reads Entity() for the new part. To choose what to display, the caller marks showable
 * parts as their headers end, then calls Finish before Shown. The Walk helper turns a message into
 * one string of line kinds and entity summaries. The Shown helper turns it into the chosen number.
 */
#include "textcodec/MimeWalk.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using textcodec::CMimeWalk;
using textcodec::MimeParameter;

struct ParameterCase {
    const char* name;
    const char* value;
    const char* parameter;
    // A null expected value means the parameter must be reported absent.
    const char* expected;  // null: not there
};

// RFC 2231 continuations join in section order whatever their order in the text, and stop at the
// first gap. Without a *0 section the plain value is used. An extended value beats a plain one.
// Percent escapes are decoded, with a stray '%' kept. The utf-8 and ISO-2022-JP rows both expect
// bytes starting \x93\xfa, so such values are converted from their charset rather than copied.
const ParameterCase kParameterCases[] = {
    {"plain", "multipart/mixed; boundary=XX", "boundary", "XX"},
    {"quoted, any case", "multipart/mixed; BOUNDARY=\"a b\"", "boundary", "a b"},
    {"continuations", "multipart/mixed; boundary*0=\"ab\"; boundary*1=cd", "boundary", "abcd"},
    {"continuations in any order", "x/y; boundary*2=ef; boundary*0=ab; boundary*1=cd", "boundary",
     "abcdef"},
    {"extended, charset and language", "x/y; boundary*=us-ascii'en'a%20b", "boundary", "a b"},
    {"extended without charset", "x/y; boundary*=''%41B", "boundary", "AB"},
    {"extended continuations", "x/y; name*0*=utf-8''%E6%97%A5; name*1*=%E6%9C%AC; name*2=.txt",
     "name", "\x93\xfa\x96\x7b.txt"},
    {"extended wins over plain", "x/y; filename=a.txt; filename*=utf-8''b.txt", "filename",
     "b.txt"},
    {"a gap ends the continuations", "x/y; name*0=a; name*2=c", "name", "a"},
    {"no first section: the plain value", "x/y; name*1=b; name=p", "name", "p"},
    {"ISO-2022-JP extended", "x/y; name*=iso-2022-jp''%1B$BF|%1B(B", "name", "\x93\xfa"},
    {"not there", "text/plain; charset=us-ascii", "boundary", nullptr},
    {"a longer name is another parameter", "x/y; xboundary=no", "boundary", nullptr},
    {"a stray percent stays", "x/y; name*=''50%", "name", "50%"},
};

TEST(MimeParameter, Rfc2045AndRfc2231) {
    for (const ParameterCase& c : kParameterCases) {
        const auto got = MimeParameter(c.value, c.parameter);
        if (!c.expected) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

TEST(Base64Piece, KeepsEveryByteAcrossPieces) {
    // carry keeps the undecoded rest between calls. "/w" is finished only when "==" arrives, and
    // "Y" waits for "Q". Base64End flushes "YQ" as one byte with no padding. The expected string
    // is given with length 5 because it holds a zero byte.
    std::string carry, out;
    textcodec::Base64Piece("AAEC", carry, out);  // 00 01 02
    textcodec::Base64Piece("/w", carry, out);
    textcodec::Base64Piece("==", carry, out);  // ff
    textcodec::Base64Piece("Y", carry, out);
    textcodec::Base64Piece("Q", carry, out);
    textcodec::Base64End(carry, out);  // a
    EXPECT_EQ(out, std::string("\0\1\2\xff"
                               "a",
                               5));
}

// The lines of a message, each with the walk's answer and, at each header end, the entity's type
// and kind (L leaf, M multipart, F forwarded message, S skipped) with its number.
std::string Walk(const std::string& message) {
    CMimeWalk walk;
    std::istringstream lines(message);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        switch (walk.Take(line)) {
        case CMimeWalk::Line::Header:
            out += 'h';
            break;
        case CMimeWalk::Line::Body:
            out += 'b';
            break;
        case CMimeWalk::Line::Skip:
            out += 's';
            break;
        case CMimeWalk::Line::Delimiter:
            out += '|';
            break;
        case CMimeWalk::Line::HeaderEnd: {
            const auto& e = walk.Entity();
            const char kinds[] = "LMFS";
            // Indexes "LMFS" by the Kind value, which matches only while the enum keeps the order
            // Leaf, Multipart, Forwarded, Skipped.
            out += std::string("[") + e.strType + " " + kinds[int(e.kind)];
            // Leaf numbers start at 1, so 0 prints nothing for containers.
            if (e.nLeaf) out += std::to_string(e.nLeaf);
            if (e.bForwarded) out += " fwd" + std::to_string(e.nForwardedHeader);
            out += "]";
            break;
        }
        }
    }
    return out;
}

// Rows: a header with no Content-Type gives text/plain; preamble and epilogue lines are Skip; a
// part with no header lines still reaches its header end; a boundary*0 continuation sets the
// boundary; a message/rfc822 body is walked as a new header marked fwd; digest parts default to
// message/rfc822; and multipart with no boundary becomes kind S with its body skipped.
TEST(CMimeWalk, FollowsTheTree) {
    EXPECT_EQ(Walk("Subject: a\n\nx\n"), "h[text/plain L1]b");
    EXPECT_EQ(Walk("Content-Type: multipart/mixed; boundary=a\n\npre\n--a\n\nt\n--a\n"
                   "Content-Type: multipart/alternative;\n boundary*0=b\n\n--b\n"
                   "Content-Type: text/html\n\nh\n--b--\nepi\n--a--\n"),
              "h[multipart/mixed M]s|[text/plain L1]b|hh[multipart/alternative M]|h[text/html "
              "L2]b|s|");
    EXPECT_EQ(Walk("Content-Type: message/rfc822\n\nFrom: x\nSubject: s\n\nbody\n"),
              "h[message/rfc822 F]hh[text/plain L2 fwd1]b");
    EXPECT_EQ(Walk("Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: 1\n\none\n--d\n"
                   "Content-Type: text/plain\n\ntwo\n--d--\n"),
              "h[multipart/digest M]|[message/rfc822 F]h[text/plain L2 fwd1]b|h[text/plain L3]b|");
    EXPECT_EQ(Walk("Content-Type: multipart/mixed\n\n--x\n"), "h[multipart/mixed S]s");
}

// Which leaf is shown: the walk marks each text leaf shown as its number.
int Shown(const std::string& message) {
    CMimeWalk walk;
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        if (walk.Take(line) != CMimeWalk::Line::HeaderEnd) continue;
        const auto& e = walk.Entity();
        // The second argument marks the forwarded message's header lines as showable, apart from
        // text leaves.
        if (e.bForwarded) walk.MarkShowable(e.nForwardedHeader, true);
        if (e.kind == textcodec::MimeEntity::Kind::Leaf && e.IsText()) walk.MarkShowable(e.nLeaf);
    }
    walk.Finish();
    return walk.Shown();
}

// In an alternative the last text part (leaf 2) wins. In mixed, the first text leaf after an image
// (leaf 1) is chosen. In a nested alternative, its last part (2) beats the later text (3). A
// forwarded header takes number 1 and its body leaf 2. An image alone gives -1.
TEST(CMimeWalk, ShowsTheFirstTextOrTheLastAlternative) {
    const std::string alt =
        "Content-Type: multipart/alternative; boundary=b\n\n--b\n\np\n--b\n"
        "Content-Type: text/html\n\nh\n--b--\n";
    EXPECT_EQ(Shown(alt), 2);
    EXPECT_EQ(Shown("Content-Type: multipart/mixed; boundary=a\n\n--a\nContent-Type: image/png\n"
                    "\nA\n--a\n\nfirst\n--a\n\nsecond\n--a--\n"),
              2);
    EXPECT_EQ(
        Shown("Content-Type: multipart/mixed; boundary=a\n\n--a\n" + alt + "--a\n\nt\n--a--\n"), 2);
    // A forwarded message shows its body; its header lines when it has none to show.
    EXPECT_EQ(Shown("Content-Type: message/rfc822\n\nFrom: x\n\nbody\n"), 2);
    EXPECT_EQ(Shown("Content-Type: message/rfc822\n\nFrom: x\nContent-Type: image/gif\n\nR0\n"), 1);
    EXPECT_EQ(Shown("Content-Type: image/gif\n\nR0\n"), -1);
}

// Builds 1000 nested multiparts and 1000 nested forwarded messages. The reported depth must reach
// kMaxDepth and never pass it, and Finish must still run. Then an unterminated quoted value is
// followed by 50 continuation lines of 100000 bytes each, and the stored Content-Type must stay
// within kMaxField.
TEST(CMimeWalk, BadInputStaysBounded) {
    // Nesting far beyond the limit: containers past it are passed over.
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
                std::to_string(i) + "\n";
    deep += "\ninner\n";
    std::string forwarded;
    for (int i = 0; i < 1000; ++i) forwarded += "Content-Type: message/rfc822\n\n";
    forwarded += "\ninner\n";
    for (const std::string& message : {deep, forwarded}) {
        CMimeWalk walk;
        std::istringstream lines(message);
        int maxDepth = 0;
        for (std::string line; std::getline(lines, line);)
            if (walk.Take(line) == CMimeWalk::Line::HeaderEnd)
                maxDepth = std::max(maxDepth, walk.Entity().nDepth);
        EXPECT_EQ(maxDepth, int(CMimeWalk::kMaxDepth));
        walk.Finish();
    }
    // A header that never ends keeps no more than the field limit.
    CMimeWalk walk;
    walk.Take("Content-Type: text/plain; name=\"a");
    const std::string piece(100000, 'x');
    for (int i = 0; i < 50; ++i) walk.Take(" " + piece);
    walk.Take("");
    EXPECT_LE(walk.Entity().strContentType.size(), CMimeWalk::kMaxField);
}

}  // namespace
