// Messages of the MIME forms people send, written by Python's email package, shown by the viewer:
// every text part reads as Python decodes it, and as kestro's article cache and split show it;
// the viewer shows kestro's cache file and the article saved from it as a message file alike.
#include "talux/MessageText.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/mime/MessageFile.h"
#include "kestro/nntp/ArticleCache.h"
#include "tests/support/PythonOracle.h"

namespace {

// Per form: "FORM name-hex", "MESSAGE hex" (CR LF lines), then "TEXT hex" (CP932, the geta mark
// for what CP932 lacks) for each text part in document order, and "END".
constexpr char kForms[] = R"(
import base64, quopri
from email import policy, message_from_bytes
from email.charset import Charset, QP, BASE64
from email.message import Message
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

JP = '日本語の本文です。句読点も入れておきます。'
JPX = JP + '①も㈱も。'
def cs(name, enc):
    c = Charset(name); c.body_encoding = enc; return c
def raw(ctype, cte, payload):
    p = Message()
    p['Content-Type'] = ctype
    p['Content-Transfer-Encoding'] = cte
    p.set_payload(payload)
    return p
forms = []
def form(name, m, lf_oracle=False):
    data = m if isinstance(m, bytes) else m.as_bytes()
    forms.append((name, data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n'), lf_oracle and data))

form('ISO-2022-JP in base64', MIMEText(JP + '\n', 'plain', cs('iso-2022-jp', BASE64)))
form('ISO-2022-JP in quoted-printable', MIMEText(JP + '\n', 'plain', cs('iso-2022-jp', QP)))
form('Shift_JIS 8bit', raw('text/plain; charset=Shift_JIS', '8bit', (JP + '\n').encode('cp932')))
form('EUC-JP 8bit', raw('text/plain; charset=euc-jp', '8bit',
                        ('日本語の本文です。\n').encode('euc-jp')))
form('UTF-8 quoted-printable', MIMEText(JPX + '\n' + '長い行' * 30 + '\n', 'plain', cs('utf-8', QP)))
alt = MIMEMultipart('alternative')
alt.attach(MIMEText(JP + '\n', 'plain', 'utf-8'))
alt.attach(MIMEText('<p>' + JP + '</p>\n', 'html', cs('utf-8', QP)))
m = MIMEMultipart('mixed')
m.attach(alt)
m.attach(MIMEText('添付の説明\n', 'plain', 'iso-2022-jp'))
form('multipart/mixed holding alternative', m)
inner = MIMEMultipart('mixed')
inner.attach(MIMEText('QP の ' + JP + '\n', 'plain', cs('utf-8', QP)))
inner.attach(raw('text/plain; charset=shift_jis', '8bit', ('8bit ' + JP + '\n').encode('cp932')))
inner.attach(raw('text/plain; charset=euc-jp', 'quoted-printable',
                 quopri.encodestring('EUC-JP の QP 日本語\n'.encode('euc-jp')).decode()))
inner['Subject'] = 'inner'
m = MIMEMultipart('mixed')
m.attach(MIMEText('転送します\n', 'plain', 'iso-2022-jp'))
m.attach(MIMEMessage(inner))
form('message/rfc822 holding quoted-printable and 8bit texts', m)
form('RFC 2231 boundary', ('Content-Type: multipart/mixed;\n boundary*0="q2231-";\n boundary*1="end"\n\n'
     '--q2231-end\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n'
     + MIMEText(JP + '\n', 'plain', cs('utf-8', QP)).get_payload() +
     '\n--q2231-end--\n').encode())
m = MIMEMultipart('mixed')
for charset in ('utf-16', 'utf-16-le', 'utf-32'):
    m.attach(MIMEText(charset + ' の QP 日本語\n二行目\n', 'plain', cs(charset, QP)))
form('quoted-printable in UTF-16 and UTF-32', m, True)
m = MIMEText('本文\n', 'plain', 'utf-8')
m['Subject'] = '=?iso-2022-jp?b?' + base64.b64encode('件名'.encode('iso-2022-jp')).decode() + '?='
form('lower-case encoded words', m)

def sj(t):
    return t.encode('cp932').hex() or '-'
for name, data, lf in forms:
    print('FORM', name.encode().hex())
    print('MESSAGE', data.hex())
    msg = message_from_bytes(lf or data, policy=policy.default)
    if msg['Subject'] is not None:
        print('TEXT', sj('Subject: ' + str(msg['Subject'])))
    for part in msg.walk():
        if part.get_content_maintype() == 'text':
            print('TEXT', sj(part.get_content()))
    print('END')
)";

// Blanks, TABs and line ends as one blank: how each program breaks lines is its own.
std::string Normalised(const std::string& text) {
    std::string out;
    bool bBlank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            bBlank = true;
            continue;
        }
        if (bBlank && !out.empty()) out += ' ';
        bBlank = false;
        out += c;
    }
    return out;
}

// The message as kestro's article cache holds it.
std::string CachedText(const std::string& message) {
    std::string cache;
    nntp::CArticleLineTransform transform;
    std::vector<std::string> out;
    for (std::size_t start = 0; start < message.size();) {
        std::size_t end = message.find("\r\n", start);
        if (end == std::string::npos) end = message.size();
        transform.Transform(message.substr(start, end - start), out);
        for (const std::string& line : out) cache += line + "\r\n";
        start = end + 2;
    }
    transform.Transform(".", out);
    for (const std::string& line : out) cache += line + "\r\n";
    return cache;
}

// The message as kestro shows it: the cache's lines, split into part files; the text of every
// part file written, in list order.
std::vector<std::string> KestroParts(const QTemporaryDir& dir, const std::string& cache) {
    const std::filesystem::path folder = dir.filePath("parts").toStdString();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string cached = talux_test::WriteFile(dir, "a.ntx", cache);
    CArticleSplitter splitter(folder);
    std::vector<PartEntry> entries;
    splitter.SplitArticle(cached, entries);
    std::vector<std::string> parts;
    for (const PartEntry& e : entries) {
        const auto path = CArticleSplitter::PartFilePath(folder, e.strText, e.nData);
        if (!path.empty()) parts.push_back(talux_test::ReadFile(path.string()));
    }
    return parts;
}

TEST(MessageForms, TextPartsReadAsPythonDecodesThemAndAsKestroShowsThem) {
    const auto output = test_support::RunPython(kForms);
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream lines(*output);
    QTemporaryDir dir;
    int forms = 0;
    for (std::string word, nameHex, messageHex; lines >> word >> nameHex;) {
        ASSERT_EQ(word, "FORM");
        ASSERT_TRUE(lines >> word >> messageHex);
        const std::string name = test_support::FromHex(nameHex);
        const std::string message = test_support::FromHex(messageHex);
        ++forms;
        std::string shown;
        ASSERT_TRUE(talux::LoadMessageText(talux_test::WriteFile(dir, "m.eml", message), shown));
        const std::string viewer = Normalised(shown);
        // The viewer shows the cache file, and the article saved from it as a message file, as
        // it shows the message: their headers say what their bodies are.
        const std::string cache = CachedText(message);
        std::string shownCache, shownSaved;
        ASSERT_TRUE(talux::LoadMessageText(talux_test::WriteFile(dir, "c.ntx", cache), shownCache));
        ASSERT_TRUE(talux::LoadMessageText(
            talux_test::WriteFile(dir, "s.eml", MessageFileText(cache)), shownSaved));
        for (std::string textHex; lines >> word && word == "TEXT";) {
            ASSERT_TRUE(lines >> textHex);
            const std::string text =
                textHex == "-" ? std::string() : Normalised(test_support::FromHex(textHex));
            EXPECT_NE(Normalised(shownCache).find(text), std::string::npos)
                << name << " (cache file): " << talux_test::FromSjis(text).toStdString()
                << "\nshown: " << talux_test::FromSjis(Normalised(shownCache)).toStdString();
            EXPECT_NE(Normalised(shownSaved).find(text), std::string::npos)
                << name << " (saved): " << talux_test::FromSjis(text).toStdString()
                << "\nshown: " << talux_test::FromSjis(Normalised(shownSaved)).toStdString();
            EXPECT_NE(viewer.find(text), std::string::npos)
                << name << ": " << talux_test::FromSjis(text).toStdString()
                << "\nshown: " << talux_test::FromSjis(viewer).toStdString()
                << "\nhex: " << test_support::ToHex(text) << "\n"
                << test_support::ToHex(viewer);
        }
        // The part files; the header (kestro names a decoded base64 body 8bit there) aside.
        const std::vector<std::string> parts = KestroParts(dir, cache);
        for (const std::string& part : std::vector(parts.begin() + 1, parts.end()))
            EXPECT_NE(viewer.find(Normalised(part)), std::string::npos)
                << name << ": kestro shows " << talux_test::FromSjis(part).toStdString();
    }
    EXPECT_EQ(forms, 10);
}

}  // namespace
