#pragma once
// Python's codecs and email package as an independent oracle: a test hands a script and some
// input to python3 and reads back what the script printed.
#include <optional>
#include <string>

namespace test_support {

// Runs python3 on script with the bytes of input on its standard input; what it wrote to its
// standard output, or nothing when python3 could not run or the script failed.
std::optional<std::string> RunPython(const std::string& script, const std::string& input = "");

// Python that defines sjis_kept(text): the text as the programs keep it in Shift-JIS, a
// character at a time: its code page 932 bytes when cp932 writes it and reads it back as itself,
// else the three double-byte units of a character code page 932 lacks (lead bytes 0x85, 0x86,
// 0x86, each trail byte one base-188 digit of the code point: 0-62 as 0x40-0x7E, 63-187 as
// 0x80-0xFC). The JIS variants 〜 − ‖ — ¢ £ ¬ are the code page's ～ － ∥ ― ￠ ￡ ￢
// (as_shown(text) gives the text with them so). Put in front of a script that uses them.
inline constexpr char kSjisKeptPython[] = R"PY(
def as_shown(text):
    return text.translate(str.maketrans("〜−‖—¢£¬", "～－∥―￠￡￢"))

def sjis_kept(text):
    out = bytearray()
    for c in as_shown(text):
        try:
            b = c.encode('cp932')
            if b.decode('cp932') == c:
                out += b
                continue
        except UnicodeError:
            pass
        v = ord(c)
        t = lambda d: d + 0x40 if d < 63 else d - 63 + 0x80
        out += bytes([0x85, t(v // (188 * 188)), 0x86, t(v // 188 % 188), 0x86, t(v % 188)])
    return bytes(out)
)PY";

// Bytes as lower-case hexadecimal, and back: the form in which tests and scripts pass bytes.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace test_support

namespace test_support {

// A Japanese article as Python's email package writes it today: From and Subject as UTF-8
// encoded words, a text/plain part in UTF-8 (8bit) with a character Shift-JIS cannot hold, and a
// text/html part in UTF-8 (quoted-printable, with soft line breaks inside characters). The
// expected texts are Shift-JIS as the programs keep it (sjis_kept: extension units for what code
// page 932 lacks).
struct Utf8Article {
    std::string strArticle;  // CR LF lines
    std::string strSubject, strFrom, strBodyLine, strHtmlLine;
};
std::optional<Utf8Article> PythonUtf8Article(const std::string& messageId,
                                             const std::string& newsgroups);

}  // namespace test_support
