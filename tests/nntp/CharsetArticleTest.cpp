// Articles in every charset the programs read, written by Python's email package: the subject
// through the header decoding and the body through the article cache's line transformation come
// out as Python reads them, in Shift-JIS (the geta mark where code page 932 lacks a character).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestro/nntp/ArticleCache.h"
#include "tests/support/Iconv.h"
#include "tests/support/PythonOracle.h"
#include "textcodec/CTextConverter.h"

namespace {

using test_support::FromHex;
using test_support::SjisOrGeta;

// The cases: charset (as the message names it), transfer encoding of the body, header encoding
// (B or Q), and the text.
constexpr const char* kScript = R"PY(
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

struct Case {
    std::string charset, encoding, article, subject, body;
};

std::vector<Case> PythonCases() {
    const auto printed = test_support::RunPython(kScript);
    std::vector<Case> cases;
    if (!printed) return cases;
    std::istringstream in(*printed);
    Case c;
    std::string article, subject, body;
    while (in >> c.charset >> c.encoding >> article >> subject >> body) {
        c.article = FromHex(article);
        c.subject = FromHex(subject);
        c.body = FromHex(body);
        cases.push_back(c);
    }
    return cases;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The body as a reader joins it: quoted-printable soft line breaks ("=" at a line's end) joined,
// each line ended with LF.
std::string Body(const std::vector<std::string>& lines, std::size_t from) {
    std::string body;
    for (std::size_t k = from; k < lines.size(); ++k) {
        if (!lines[k].empty() && lines[k].back() == '=') {
            body += lines[k].substr(0, lines[k].size() - 1);
            continue;
        }
        body += lines[k] + "\n";
    }
    return body;
}

TEST(CharsetArticles, CacheAndHeaderAgainstPython) {
    const std::vector<Case> cases = PythonCases();
    ASSERT_GE(cases.size(), 55u);
    for (const Case& c : cases) {
        const std::string name = c.charset + " " + c.encoding;
        CArticleLineTransform transform;
        std::vector<std::string> cached, written;
        for (const std::string& line : Lines(c.article)) {
            transform.Transform(line, written);
            cached.insert(cached.end(), written.begin(), written.end());
        }
        transform.Transform(".", written);
        cached.insert(cached.end(), written.begin(), written.end());

        std::size_t blank = 0;
        while (blank < cached.size() && !cached[blank].empty()) ++blank;
        ASSERT_LT(blank, cached.size()) << name;
        std::string subject;
        for (std::size_t k = 0; k < blank; ++k)
            if (cached[k].starts_with("Subject: ")) subject = cached[k].substr(9);
        EXPECT_EQ(subject, SjisOrGeta(c.subject)) << name;
        EXPECT_EQ(Body(cached, blank + 1), SjisOrGeta(c.body)) << name;
        if (c.encoding == "base64") {
            EXPECT_NE(std::find(cached.begin(), cached.begin() + blank,
                                CArticleLineTransform::kDecodedEncoding),
                      cached.begin() + blank)
                << name;
        }
        // The header decoding of the newsreader, word by word, as the header update uses it.
        for (const std::string& line : Lines(c.article)) {
            if (!line.starts_with("Subject: ")) continue;
            EXPECT_EQ(CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(line.substr(9))),
                      SjisOrGeta(c.subject))
                << name;
        }
    }
}

}  // namespace
