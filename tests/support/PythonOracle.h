#pragma once
// Python's codecs and email package as an independent oracle: a test hands a script and some
// input to python3 and reads back what the script printed.
#include <optional>
#include <string>

namespace test_support {

// Runs python3 on script with the bytes of input on its standard input; what it wrote to its
// standard output, or nothing when python3 could not run or the script failed.
std::optional<std::string> RunPython(const std::string& script, const std::string& input = "");

// Bytes as lower-case hexadecimal, and back: the form in which tests and scripts pass bytes.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace test_support

namespace test_support {

// A Japanese article as Python's email package writes it today: From and Subject as UTF-8
// encoded words, a text/plain part in UTF-8 (8bit) with a character Shift-JIS cannot hold, and a
// text/html part in UTF-8 (quoted-printable, with soft line breaks inside characters). The
// expected texts are Shift-JIS, the character Shift-JIS lacks as the geta mark 〓.
struct Utf8Article {
    std::string strArticle;  // CR LF lines
    std::string strSubject, strFrom, strBodyLine, strHtmlLine;
};
std::optional<Utf8Article> PythonUtf8Article(const std::string& messageId,
                                             const std::string& newsgroups);

}  // namespace test_support
