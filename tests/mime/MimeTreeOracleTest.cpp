// Messages of every MIME form, written (or read) by Python's email package, taken through the
// article cache's line transformation (and for a few through INN) and the body split: each part
// file reads as Python decodes the part (white space normalised), each attachment saves as the
// bytes Python decodes, under the name Python reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <sstream>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/mime/AttachmentSave.h"
#include "kestro/nntp/ArticleCache.h"
#include "tests/mime/InnPost.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::FromHex;

// Prints, per form: "FORM name-hex inn", "ARTICLE hex" (CR LF lines), then for each part in
// document order "FILE file text-hex" (a text part, CP932), "SAVE n exact payload-hex" and
// "NAME n name-hex" (an attachment), and "END". The expectations come from Python's own parse of
// the article bytes.
constexpr char kForms[] = R"(
import base64, binascii, quopri, sys
from email import policy, message_from_bytes
from email.charset import Charset, QP, BASE64
from email import encoders
from email.message import Message
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formataddr

mid_base, group = sys.stdin.read().split()
JP = '日本語の本文です。長い行も、句読点も入れておきます。'
def cs(name, enc):
    c = Charset(name); c.body_encoding = enc; return c
def crlf(b):
    return b.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')

forms = []
def form(name, m, inn=False, lf_oracle=False):
    data = m if isinstance(m, bytes) else m.as_bytes()
    forms.append((name, crlf(data), inn, data if lf_oracle else None))

alt = MIMEMultipart('alternative')
alt.attach(MIMEText(JP + '\n二行目\n', 'plain', 'iso-2022-jp'))
alt.attach(MIMEText('<p>' + JP * 3 + '</p>\n', 'html', cs('utf-8', QP)))
m = MIMEMultipart('mixed'); m.attach(alt)
m.attach(MIMEApplication(bytes(range(256)) * 2, Name='data.bin'))
form('mixed holding alternative, an attachment', m, True)

m = MIMEMultipart('mixed')
m.attach(MIMEText('一つ目 first\n', 'plain', 'utf-8'))
m.attach(MIMEText(JP + '\n', 'plain', cs('iso-2022-jp', BASE64)))
m.attach(MIMEText('third, us-ascii\n', 'plain', 'us-ascii'))
for charset in ('euc-jp', 'shift_jis', 'utf-16'):
    p = Message()
    p['Content-Type'] = 'text/html; charset=' + charset
    p['Content-Transfer-Encoding'] = 'base64'
    p.set_payload(base64.encodebytes(('<p>' + charset + ' ' + JP + '</p>\n').encode(charset)))
    m.attach(p)
form('several text parts, base64 in ISO-2022-JP, EUC-JP, Shift_JIS, UTF-16', m)

def inner_message(body):
    i = MIMEText(body, 'plain', 'utf-8')
    i['From'] = formataddr(('山田 太郎', 'taro@example.jp'))  # only the name encoded
    i['To'] = 'hanako@example.jp'
    i['Subject'] = '転送する記事'
    i['Date'] = 'Thu, 01 Jan 2026 09:00:00 +0900'
    return i
form('message/rfc822 at the top level', MIMEMessage(inner_message(JP + '\n')), True)

ia = MIMEMultipart('alternative')
ia.attach(MIMEText('inner plain ' + JP + '\n', 'plain', 'utf-8'))
ia.attach(MIMEText('<p>inner html</p>\n', 'html', 'utf-8'))
ia['From'] = 'a@example.jp'; ia['Subject'] = '中の記事'
m = MIMEMultipart('mixed')
m.attach(MIMEText('転送します\n', 'plain', 'iso-2022-jp'))
m.attach(MIMEMessage(ia))
form('message/rfc822 as a part, multipart inside', m)

digest = ('Content-Type: multipart/digest; boundary="dd"\n\n--dd\n\n'
          'From: one@example.jp\nSubject: first\n\nthe first message\n--dd\n\n'
          'From: two@example.jp\nSubject: second\nContent-Type: text/plain; charset=utf-8\n'
          'Content-Transfer-Encoding: base64\n\n' +
          base64.b64encode(('二つ目の記事\n').encode()).decode() + '\n--dd--\n')
form('digest, parts without Content-Type', digest.encode())

form('no Content-Type at all', b'Subject: plain\n\nno type\nat all\n')
form('a part without Content-Type',
     b'Content-Type: multipart/mixed; boundary=b\n\n--b\nX-Note: none\n\nuntyped\n--b\n'
     b'Content-Type: text/html\n\n<p>typed</p>\n--b--\n')

for name, param in [('RFC 2231 continuations', 'boundary*0="abc-";\n boundary*1="def"'),
                    ('RFC 2231 charset and language', "boundary*=us-ascii'en'abc-def")]:
    body = base64.b64encode('RFC 2231 の境界\n'.encode()).decode()
    form(name, ('Content-Type: multipart/mixed;\n ' + param + '\n\n--abc-def\n'
                'Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n' +
                body + '\n--abc-def--\n').encode())

# A forwarded message whose texts are quoted-printable and 8bit in other charsets.
ia = MIMEMultipart('mixed')
ia.attach(MIMEText('QP の ' + JP + '\n', 'plain', cs('utf-8', QP)))
p8 = Message()
p8['Content-Type'] = 'text/plain; charset=shift_jis'
p8['Content-Transfer-Encoding'] = '8bit'
p8.set_payload(('8bit の Shift_JIS ' + JP + '\n').encode('shift_jis'))
ia.attach(p8)
pq = Message()
pq['Content-Type'] = 'text/plain; charset=euc-jp'
pq['Content-Transfer-Encoding'] = 'quoted-printable'
pq.set_payload(quopri.encodestring(('EUC-JP の QP ' + JP + '\n').encode('euc-jp')).decode())
ia.attach(pq)
ia['From'] = 'b@example.jp'; ia['Subject'] = '転送'
m = MIMEMultipart('mixed')
m.attach(MIMEText('QP と 8bit の転送\n', 'plain', 'utf-8'))
m.attach(MIMEMessage(ia))
form('message/rfc822 holding quoted-printable and 8bit texts', m)

# RFC 2231 boundaries before quoted-printable and 8bit text parts.
form('RFC 2231 boundary, quoted-printable and 8bit texts',
     b'Content-Type: multipart/mixed;\n boundary*0="q2231-";\n boundary*1="end"\n\n'
     b'--q2231-end\nContent-Type: text/plain; charset=utf-8\n'
     b'Content-Transfer-Encoding: quoted-printable\n\n' +
     MIMEText('QP の本文 ' + JP * 2 + '\n', 'plain', cs('utf-8', QP)).get_payload().encode() +
     b'\n--q2231-end\nContent-Type: text/plain; charset=EUC-JP\n'
     b'Content-Transfer-Encoding: 8bit\n\n' + ('8bit の EUC-JP ' + JP + '\n').encode('euc-jp') +
     b'--q2231-end--\n')

# Quoted-printable text in the wide charsets.
m = MIMEMultipart('mixed')
for charset in ('utf-16', 'utf-16-le', 'utf-32'):
    m.attach(MIMEText(charset + ' の QP ' + JP + '\n二行目\n', 'plain', cs(charset, QP)))
# A hard line break there stands for the LF byte Python wrote: Python reads its own LF form.
form('quoted-printable in UTF-16 and UTF-32', m, lf_oracle=True)

m = MIMEMultipart('mixed')
m.attach(MIMEText('attachments follow\n', 'plain', 'us-ascii'))
qp = MIMEApplication(b'echo 1=2 \\\nexit 0\n' + b'x' * 100 + b'\n', 'x-sh',
                     _encoder=encoders.encode_quopri)
qp.add_header('Content-Disposition', 'attachment', filename=('utf-8', '', '実行.sh'))
m.attach(qp)
uu = MIMEApplication(b'', 'octet-stream')
data = bytes(range(200))
lines = ''.join(binascii.b2a_uu(data[i:i + 45]).decode() for i in range(0, len(data), 45))
uu.set_payload('begin 644 uu.bin\n' + lines + '`\nend\n')
del uu['Content-Transfer-Encoding']
uu['Content-Transfer-Encoding'] = 'x-uuencode'
m.attach(uu)
b2047 = MIMEApplication(b'\x89PNG\r\n\x1a\n\x00', 'octet-stream')
b2047.set_param('name', '=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=.png')
m.attach(b2047)
form('attachments in quoted-printable, uuencode, base64', m, True)

for i, (name, data, inn, lf) in enumerate(forms):
    if inn:
        data = ('Newsgroups: %s\r\nMessage-ID: <%s-%d@kestro.test>\r\nFrom: t@example.jp\r\n'
                'Subject: form %d\r\n' % (group, mid_base, i, i)).encode() + data
    print('FORM', name.encode().hex(), int(inn))
    print('ARTICLE', data.hex())
    msg = message_from_bytes(lf or data, policy=policy.default)
    n = [0]
    def sj(t):
        return t.encode('cp932').hex() or '-'
    def visit(part, depth):
        if part.is_multipart() and part.get_content_maintype() == 'multipart':
            for p in part.iter_parts():
                visit(p, depth + 1)
            return
        if part.get_content_type() == 'message/rfc822':
            n[0] += 1
            inner = part.get_payload(0)
            lines = ['%s: %s' % (h, inner[h]) for h in ('From', 'To', 'Subject', 'Date')
                     if inner[h] is not None]
            print('FILE', 'PlainText%d.txt' % n[0], sj('\n'.join(lines)))
            visit(inner, depth + 1)
            return
        n[0] += 1
        ctype = part.get_content_type()
        if depth == 0 and part.get_content_maintype() == 'text':
            print('FILE', 'body.txt', sj(part.get_content()))
        elif ctype in ('text/plain', 'text/html'):
            plain = ctype == 'text/plain'
            print('FILE', '%s%d.%s' % ('PlainText' if plain else 'HtmlText', n[0],
                                       'txt' if plain else 'htm'), sj(part.get_content()))
        else:
            exact = part['Content-Transfer-Encoding'].lower() != 'quoted-printable'
            print('SAVE', n[0], int(exact), part.get_payload(decode=True).hex() or '-')
            fn = part.get_filename() or ''
            if fn.startswith('=?'):
                from email.header import decode_header, make_header
                fn = str(make_header(decode_header(fn)))
            print('NAME', n[0], sj(fn))
    visit(msg, 0)
    print('END')
)";

// Normalised(" a\r\n\r\nb\n") is "a b": every run of blank, TAB, CR and LF becomes one blank, and
// runs at the start or end vanish. Part files and Python's text can then differ in line ends and
// trailing blanks without failing.
std::string Normalised(const std::string& text) {
    std::string out;
    bool bBlank = false;
    for (const char c : text) {
        // Only these four characters count as white space; anything else is kept as it stands.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            bBlank = true;
            continue;
        }
        // The empty check drops a leading run, and a trailing run never adds a blank because one
        // is only added before a following character.
        if (bBlank && !out.empty()) out += ' ';
        bBlank = false;
        out += c;
    }
    return out;
}

// The script prints "-" for empty bytes so every field stays one whitespace-separated token, and
// "-" reads back as empty.
std::string Hex(const std::string& hex) { return hex == "-" ? std::string() : FromHex(hex); }

// The article as the cache keeps it, when it comes from the server as it is.
std::string Cached(const std::string& article) {
    // Lines are split on CR LF and handed to Transform without their ends. Each call may give any
    // number of output lines, and each is written back with CR LF.
    std::string cache;
    nntp::CArticleLineTransform transform;
    std::vector<std::string> out;
    for (std::size_t start = 0; start < article.size();) {
        std::size_t end = article.find("\r\n", start);
        // A last line without CR LF runs to the end of the article; start then passes the size and
        // the loop ends.
        if (end == std::string::npos) end = article.size();
        transform.Transform(article.substr(start, end - start), out);
        for (const std::string& line : out) cache += line + "\r\n";
        start = end + 2;
    }
    return cache;
}

TEST(MimeTreeOracle, PartsReadAsPythonDecodesThem) {
    using namespace test_support;
    // INN is checked once. Forms marked for INN are cached locally when it is down, and every form
    // is still checked before the failure at the end.
    const bool bInn = InnIsUp();
    const std::string base =
        "mime-tree-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    const auto output = RunPython(kForms, base + " " + kGroupPost + "\n");
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream lines(*output);
    int forms = 0;
    // The output is read word by word, and each form must begin with FORM.
    for (std::string word; lines >> word;) {
        ASSERT_EQ(word, "FORM");
        std::string nameHex, articleHex;
        int viaInn = 0;
        // The "ARTICLE" keyword is read into word and skipped.
        ASSERT_TRUE(lines >> nameHex >> viaInn >> word >> articleHex);
        // The tag tells failure messages which path the article took.
        const std::string name = FromHex(nameHex) + (viaInn && bInn ? " (through INN)" : "");
        const std::string article = FromHex(articleHex);
        ++forms;

        // A fresh folder per form keeps part files of earlier forms from being read.
        const TempFolder dir("mime-oracle");
        std::filesystem::path cache = dir / "a.ntx";
        if (viaInn && bInn) {
            // Only INN forms carry this header, which the script prepends; 12 is the length of
            // "Message-ID: ".
            const std::size_t at = article.find("Message-ID: ") + 12;
            const std::string id = article.substr(at, article.find("\r\n", at) - at);
            std::string number;
            PostToInn(article, id, number);
            // PostToInn's ASSERTs only leave PostToInn, so the fatal failure is checked here to
            // stop the test.
            if (HasFatalFailure()) return;
            const store::GroupFiles files(dir.path(), kInnHost, kGroupPost);
            std::filesystem::create_directories(files.Folder());
            std::string message;
            ASSERT_EQ(nntp::EnsureArticleCached(files, id, number, message),
                      nntp::CacheResult::Fetched)
                << message;
            cache = files.CacheFile(id);
        } else {
            // Without INN the article is taken through the same line transformation the cache
            // applies.
            WriteBytes(cache, Cached(article));
        }
        const std::filesystem::path parts = dir / "parts";
        std::filesystem::create_directories(parts);
        CArticleSplitter splitter(parts);
        std::vector<PartEntry> entries;
        // The return value is not checked; entries serve the NAME records below.
        splitter.SplitArticle(cache, entries);

        // Records run in the script's document order until END.
        for (std::string kind; lines >> kind && kind != "END";) {
            if (kind == "FILE") {
                std::string file, textHex;
                ASSERT_TRUE(lines >> file >> textHex);
                // A text part compares as white-space-normalised text.
                EXPECT_EQ(Normalised(ReadBytes(parts / file)), Normalised(Hex(textHex)))
                    << name << ": " << file;
            } else if (kind == "SAVE") {
                int n = 0, exact = 0;
                std::string payloadHex;
                // n is the script's count of parts in document order, where each message/rfc822
                // and each leaf counts, and it is handed to SaveAttachment as the part to save.
                ASSERT_TRUE(lines >> n >> exact >> payloadHex);
                // Every saved part goes to the same file, overwritten each time.
                ASSERT_TRUE(SaveAttachment(cache, n, dir / "saved")) << name << ": part " << n;
                const std::string saved = ReadBytes(dir / "saved");
                // exact is 0 only for a quoted-printable attachment, whose saved bytes compare
                // normalised.
                if (exact)
                    EXPECT_EQ(saved, Hex(payloadHex)) << name << ": part " << n;
                else
                    EXPECT_EQ(Normalised(saved), Normalised(Hex(payloadHex)))
                        << name << ": part " << n;
            } else {
                // Any record other than FILE and SAVE must be NAME.
                ASSERT_EQ(kind, "NAME");
                int n = 0;
                std::string nameHexOfPart;
                ASSERT_TRUE(lines >> n >> nameHexOfPart);
                // For example "4 data.bin", with the name in CP932.
                const std::string expected = std::to_string(n) + " " + Hex(nameHexOfPart);
                bool bListed = false;
                // Only attachment entries count. When the script found no name, the entry need
                // only carry part number n, read through PartNumber.
                for (const PartEntry& e : entries)
                    bListed |=
                        e.nData == kAttachmentPartData &&
                        (Hex(nameHexOfPart).empty() ? CArticleSplitter::PartNumber(e.strText) == n
                                                    : e.strText == expected);
                EXPECT_TRUE(bListed) << name << ": " << expected;
            }
        }
    }
    // The script writes 13 forms; a smaller count means the script or this loop stopped early.
    EXPECT_EQ(forms, 13);
    // The remaining checks have all run by now, so a run without INN still reports every other
    // mismatch before failing.
    if (!bInn) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
}

}  // namespace
