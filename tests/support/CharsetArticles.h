/*
 * Runs the embedded Python script through RunPython and turns each line it prints into one
 * CharsetArticle. Each line holds five fields separated by spaces: the charset, the transfer
 * encoding, then the article, subject and body as hex. In the script, 7bit and 8bit bodies pass
 * through latin-1 so each byte maps to one character and back unchanged. Subjects are encoded with
 * maxlinelen 10000 so each stays on a single header line. The same charset appears under several
 * spellings of case, and each case goes through a full round trip in Python, so the expected texts
 * are Python's decoding rather than the input strings.
 */
#pragma once
// Articles in every charset the programs read, written by Python's email package (each charset
// with the transfer encodings it allows), and what Python decodes of their subject and body.
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PythonOracle.h"

namespace test_support {

// The cases: charset (as the message names it), transfer encoding of the body, header encoding
// (B or Q), and the text.
inline constexpr const char* kCharsetArticleScript = R"PY(
import sys, email, email.charset as cs
from email.header import Header
from email.message import Message
from email import policy
ja = "日本語のテキスト、カタカナ・ひらがな。漢字ＡＢＣ①"
ru = "Москва и Київ"
la = "café naïve déjà ©"
zh = "中文的文字"
ko = "한국어 텍스트"
cases = [
 ("iso-2022-jp", "7bit", "B", ja.replace("①", "")), ("ISO-2022-JP", "base64", "Q", ja.replace("①", "")),
 ("iso-2022-jp", "quoted-printable", "B", ja.replace("①", "")),
 ("iso-2022-jp-2", "7bit", "B", ja.replace("①", "")), ("iso-2022-jp-3", "base64", "B", ja.replace("①", "")),
 ("shift_jis", "8bit", "B", ja.replace("①", "")), ("Shift_JIS", "base64", "Q", ja.replace("①", "")),
 ("SHIFT_JIS", "quoted-printable", "B", ja.replace("①", "")),
 ("cp932", "8bit", "B", ja), ("CP932", "base64", "B", ja), ("cp932", "quoted-printable", "Q", ja),
 ("euc-jp", "8bit", "B", ja.replace("①", "")), ("EUC-JP", "base64", "Q", ja.replace("①", "")),
 ("euc-jp", "quoted-printable", "B", ja.replace("①", "")),
 ("utf-8", "8bit", "B", ja + la), ("UTF-8", "base64", "Q", ja + ru), ("utf-8", "quoted-printable", "B", ja),
 ("utf-16", "base64", "B", ja + " abc"), ("utf-16be", "base64", "B", ja), ("UTF-16LE", "base64", "B", ja),
 ("utf-32", "base64", "B", ja), ("utf-32le", "base64", "B", ja),
 ("us-ascii", "7bit", "Q", "plain text only"), ("US-ASCII", "base64", "B", "plain text"),
] + [("iso-8859-%d" % n, enc, hdr, t) for n, enc, hdr, t in [
 (1, "quoted-printable", "Q", la), (1, "8bit", "B", la), (1, "base64", "B", la),
 (2, "quoted-printable", "Q", "Łódź"), (3, "8bit", "Q", "Ħal"), (4, "base64", "B", "Ķekava"),
 (5, "8bit", "B", ru.replace("ї", "и")), (6, "base64", "B", "عربي"), (7, "quoted-printable", "Q", "Αθήνα"),
 (8, "8bit", "B", "עברית"), (9, "quoted-printable", "Q", "İstanbul"), (10, "base64", "B", "Ŋ"),
 (11, "8bit", "B", "ภาษาไทย"), (13, "quoted-printable", "Q", "Ąžuolas"), (14, "8bit", "B", "Ŵ"),
 (15, "quoted-printable", "B", "€ œ"), (16, "base64", "Q", "Ș")]
] + [("windows-%d" % n, "8bit", "Q", t) for n, t in [
 (1250, "Łódź"), (1251, ru), (1252, la), (1253, "Αθήνα"), (1254, "İstanbul"), (1255, "עברית"),
 (1256, "عربي"), (1257, "Ąžuolas"), (1258, "Viet ₫")]
] + [
 ("koi8-r", "8bit", "B", "Москва"), ("KOI8-U", "base64", "Q", "Київ"),
 ("gb2312", "base64", "B", zh), ("GBK", "8bit", "B", zh), ("gb18030", "quoted-printable", "B", zh),
 ("big5", "base64", "Q", "中文字"), ("euc-kr", "base64", "B", ko), ("EUC-KR", "8bit", "Q", ko),
]
bodyenc = {"base64": cs.BASE64, "quoted-printable": cs.QP, "7bit": None, "8bit": None}
for charset, cte, hdr, text in cases:
    c = cs.Charset(charset)
    c.header_encoding = cs.BASE64 if hdr == "B" else cs.QP
    # Written in the charset named, not the one Python would convert it to (ISO-2022-JP for
    # Shift_JIS and EUC-JP).
    c.output_charset, c.output_codec = c.input_charset, c.input_codec
    m = Message()
    m["From"] = "a@example.com"
    m["Subject"] = Header(text, c, maxlinelen=10000).encode()
    m["Content-Type"] = 'text/plain; charset="%s"' % charset
    m["Content-Transfer-Encoding"] = cte
    codec = c.input_codec or charset
    raw = (text + "\n" + text + "\n").encode(codec)
    if cte == "base64":
        import base64
        payload = base64.encodebytes(raw).decode("ascii")
    elif cte == "quoted-printable":
        import quopri
        payload = quopri.encodestring(raw).decode("ascii")
    else:
        payload = raw.decode("latin-1")
    head = "".join("%s: %s\r\n" % (k, v) for k, v in m.items())
    article = head.encode("ascii") + b"\r\n" + payload.replace("\n", "\r\n").encode("latin-1")
    parsed = email.message_from_bytes(article, policy=policy.default)
    subject = str(parsed["Subject"])
    body = parsed.get_payload(decode=True).decode(codec).replace("\r\n", "\n")
    print(charset, cte, article.hex(), subject.encode().hex(), body.encode().hex())
)PY";

// One Python case. article is the raw bytes with CRLF line ends. subject and body are the UTF-8
// bytes of Python's decoding. body has LF line ends and holds the text twice, each copy followed
// by a newline.
struct CharsetArticle {
    std::string charset, encoding, article, subject, body;
};

// Starts Python again on every call; nothing is cached, so callers that need the cases several
// times should keep the result.
inline std::vector<CharsetArticle> PythonCharsetArticles() {
    const auto printed = test_support::RunPython(kCharsetArticleScript);
    std::vector<CharsetArticle> cases;
    // When RunPython yields nothing, the result is an empty vector rather than an error, so a loop
    // over the cases runs zero times.
    if (!printed) return cases;
    std::istringstream in(*printed);
    // A single object is reused across lines; every field is overwritten before each push_back, so
    // nothing leaks from one case into the next.
    CharsetArticle c;
    std::string article, subject, body;
    // Reading with >> works only because no field contains a space: charset and encoding names
    // have none, and the other three are hex. The first line with fewer than five fields ends the
    // loop, and later lines are dropped.
    while (in >> c.charset >> c.encoding >> article >> subject >> body) {
        // The script printed these three fields as hex so that CRLFs, spaces and non-ASCII bytes
        // survive this whitespace-split read.
        c.article = FromHex(article);
        c.subject = FromHex(subject);
        c.body = FromHex(body);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace test_support
