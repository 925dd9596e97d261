// Content-Type parameters, delimiter lines and the header reader of the cache and the split.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PythonOracle.h"
#include "textcodec/MimeHeader.h"

namespace {

using namespace textcodec;

// Python's email package reads the same values: its get_param is the oracle ("-": no such
// parameter).
constexpr char kParamOracle[] = R"(
import sys, email
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    name, value = (bytes.fromhex(x).decode('ascii') for x in line.split(' '))
    msg = email.message_from_string('Content-Type: ' + value + '\n\n')
    found = msg.get_param(name)
    print('-' if found is None else '+' + found.encode('ascii').hex())
)";

// Each case goes to the script as hex name, space, hex value on one line, since values hold
// spaces, quotes and semicolons. Each reply is "-" or "+hex" with no spaces, so >> reads exactly
// one reply per case, in case order.
TEST(FindMimeParameter, AgreesWithPythonsEmailPackage) {
    struct Case {
        std::string value;
        std::string name;
    };
    // Covers quoting, case of the name, spaces around '=', a backslash-escaped quote, a name
    // ending in the wanted name (xboundary), and a parameter that is absent.
    const Case cases[] = {
        {"multipart/mixed; boundary=XX", "boundary"},
        {"multipart/mixed; boundary=\"XX YY\"", "boundary"},
        {"multipart/mixed;boundary=XX", "boundary"},
        {"multipart/mixed; BOUNDARY=XX", "boundary"},
        {"multipart/mixed; charset=x; boundary=XX", "boundary"},
        {"multipart/related; type=\"text/html\"; boundary=\"=_a; b_=\"", "boundary"},
        {"multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256;\tboundary=s",
         "boundary"},
        {"multipart/mixed; boundary = \"XX\" ; charset = x", "boundary"},
        {"multipart/mixed; boundary = \"XX\" ; charset = x", "charset"},
        {"multipart/mixed; boundary=\"a\\\"b\"", "boundary"},
        {"multipart/mixed; xboundary=no; boundary=yes", "boundary"},
        {"multipart/mixed; xboundary=no", "boundary"},
        {"multipart/mixed", "boundary"},
        {"text/plain; charset=ISO-2022-JP", "charset"},
        {"text/plain; charset=\"iso-2022-jp\"; format=flowed", "format"},
        {"multipart/alternative;boundary=\"----=_NextPart_000_0012_01D4\"", "boundary"},
    };
    std::string input;
    for (const Case& c : cases)
        input += test_support::ToHex(c.name) + " " + test_support::ToHex(c.value) + "\n";
    const auto output = test_support::RunPython(kParamOracle, input);
    // An empty result stops the test here, because the replies below would be missing.
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream lines(*output);
    for (const Case& c : cases) {
        std::string want;
        ASSERT_TRUE(lines >> want);
        const auto got = FindMimeParameter(c.value, c.name);
        // Puts FindMimeParameter's answer into the oracle's format before comparing.
        EXPECT_EQ(got ? "+" + test_support::ToHex(*got) : "-", want) << c.value << " / " << c.name;
    }
}

// A boundary is given only when the media type is multipart, in any case. A text type with a
// boundary, an empty value, and multipart without a boundary all give "".
TEST(MultipartBoundary, TextBodiesHaveNone) {
    EXPECT_EQ(MultipartBoundary("multipart/mixed; boundary=b"), "b");
    EXPECT_EQ(MultipartBoundary("Multipart/Mixed;boundary=\"b\""), "b");
    EXPECT_EQ(MultipartBoundary("text/plain; boundary=b"), "");
    EXPECT_EQ(MultipartBoundary(""), "");
    EXPECT_EQ(MultipartBoundary("multipart/mixed"), "");
}

// The line must be "--" plus the boundary, compared ignoring case. Exactly one more "--" makes it
// Closing. Any other trailing text, or one dash too few, gives None.
TEST(MatchDelimiter, WholeLinesIgnoringCase) {
    EXPECT_EQ(MatchDelimiter("--=_b_=", "=_b_="), Delimiter::Part);
    EXPECT_EQ(MatchDelimiter("--=_B_=", "=_b_="), Delimiter::Part);
    EXPECT_EQ(MatchDelimiter("--=_b_=--", "=_b_="), Delimiter::Closing);
    EXPECT_EQ(MatchDelimiter("--=_b_=x", "=_b_="), Delimiter::None);
    EXPECT_EQ(MatchDelimiter("--=_b_=---", "=_b_="), Delimiter::None);
    EXPECT_EQ(MatchDelimiter("-=_b_=", "=_b_="), Delimiter::None);
    EXPECT_EQ(MatchDelimiter("", "b"), Delimiter::None);
}

// Continuation lines join the Content-Type field, giving "multipart/mixed;charset=x; boundary=b".
// The References continuation is kept out. The encoding field name matches in any case. After
// Reset both values are empty, and "quoted" alone is not quoted-printable.
TEST(CMimeHeader, CollectsTheContentTypeAndTheEncoding) {
    CMimeHeader header;
    for (const char* line :
         {"Subject: s", "Content-Type:\tmultipart/mixed;", "\tcharset=x;", " boundary=b",
          "References: <a>", "\t<b>", "content-transfer-encoding: Quoted-Printable"})
        header.Take(line);
    EXPECT_EQ(header.ContentType(), "multipart/mixed;charset=x; boundary=b");
    EXPECT_TRUE(header.IsQuotedPrintable());
    header.Reset();
    EXPECT_EQ(header.ContentType(), "");
    EXPECT_FALSE(header.IsQuotedPrintable());
    header.Take("Content-Transfer-Encoding: quoted");
    EXPECT_FALSE(header.IsQuotedPrintable());
}

// None means the line is not this field at all: another name, or a leading blank as on a
// continuation line. Other covers any value besides base64 and quoted-printable, empty included.
// The value is matched ignoring case and trailing blanks.
TEST(ParseTransferEncoding, NamesTheEncodingOfTheLine) {
    const std::pair<const char*, TransferEncoding> cases[] = {
        {"Content-Transfer-Encoding: base64", TransferEncoding::Base64},
        {"content-transfer-encoding:BASE64 \t", TransferEncoding::Base64},
        {"Content-Transfer-Encoding: quoted-printable", TransferEncoding::QuotedPrintable},
        {"Content-Transfer-Encoding: 8bit", TransferEncoding::Other},
        {"Content-Transfer-Encoding: base64x", TransferEncoding::Other},
        {"Content-Transfer-Encoding:", TransferEncoding::Other},
        {"Content-Transfer: base64", TransferEncoding::None},
        {" Content-Transfer-Encoding: base64", TransferEncoding::None},
    };
    for (const auto& [line, encoding] : cases)
        EXPECT_EQ(ParseTransferEncoding(line), encoding) << line;
}

// Take classifies each line, and header lines must be passed back through TakeHeaderLine so that
// the walk learns each part's type and encoding. The body lines are pre, three x lines and post.
// In the html part the later 8bit line replaces base64, giving Other. Preamble and epilogue have
// no encoding and are not UTF-8.
TEST(CMimePartWalk, TellsEachBodysTransferEncoding) {
    CMimePartWalk walk;
    std::vector<std::pair<bool, TransferEncoding>> bodies;  // per body line: UTF-8, encoding
    for (const char* line : {"Content-Type: multipart/mixed; boundary=b",
                             "",
                             "pre",
                             "--b",
                             "Content-Transfer-Encoding: base64",
                             "Content-Type: text/plain; charset=utf-8",
                             "",
                             "x",
                             "--b",
                             "Content-Type: text/html; charset=utf-8",
                             "Content-Transfer-Encoding: base64",
                             "Content-Transfer-Encoding: 8bit",
                             "",
                             "x",
                             "--b",
                             "Content-Type: application/octet-stream",
                             "Content-Transfer-Encoding: base64",
                             "",
                             "x",
                             "--b--",
                             "post"}) {
        const auto kind = walk.Take(line);
        if (kind == CMimePartWalk::Line::Header) walk.TakeHeaderLine(line);
        if (kind == CMimePartWalk::Line::Body)
            bodies.emplace_back(walk.IsUtf8Body(), walk.BodyEncoding());
    }
    const std::vector<std::pair<bool, TransferEncoding>> expected = {
        {false, TransferEncoding::None},
        {true, TransferEncoding::Base64},
        {true, TransferEncoding::Other},
        {false, TransferEncoding::Base64},
        {false, TransferEncoding::None}};
    EXPECT_EQ(bodies, expected);
}

}  // namespace
