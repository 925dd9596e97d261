// Every character people write, through the newsreader's whole path: articles written by
// Python's email package (UTF-8 in 8bit, base64 and quoted-printable, UTF-16 with emoji, Latin-1,
// encoded words in Subject and From) posted to INN, taken in by the header update, the article
// cache and the split into part files, and shown through the widget boundary and the HTML view's
// page: each text reads character for character as Python decodes it, with no geta mark the
// article does not hold. Then a post and a reply with such text, read back strictly by Python; and
// a store written before (plain Shift-JIS rows), opened as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <ctime>
#include <sstream>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/QuoteStream.h"
#include "kestro/mime/ArticleSplitter.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/personal/Environment.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderSearch.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "platform/SjisExt.h"
#include "platform/qt/SjisText.h"
#include "tests/compose/PostedArticles.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Per case (read from stdin: "name message-id group" lines) the article, then in UTF-8 what
// Python's email package reads of its Subject, From and text (the JIS variants as the code page's
// forms, as_shown), then what the programs keep of the three in Shift-JIS (sjis_kept; the text
// with CR LF line ends), all in hex.
constexpr char kArticles[] = R"PY(
import sys, base64, quopri, email
from email import policy
from email.header import Header
from email.message import Message

zwj = "👩‍👩‍👧‍👦 👍🏽 🏳️‍🌈 🏴󠁧󠁢󠁳󠁣󠁴󠁿"
cases = {
 "utf8-8bit": ("utf-8", "8bit", "B", "Café Müller — Straße € 𠮷", "Zoë Ünal",
               "絵文字😀とcafé、𠮷野家\n" + zwj + "\nStraße € ¥ ‾\n"),
 "utf8-base64": ("utf-8", "base64", "Q", "한국어 简体中文 𠮷", "김민준",
                 "한국어 텍스트입니다.\n简体中文的文字。\n" + "長い行😀" * 40 + "\n"),
 "utf8-qp": ("utf-8", "quoted-printable", "B", "مرحبا שלום", "עברית",
             "مرحبا بالعالم\nשלום עולם\nmixed العربية and English\n"),
 "utf16-base64": ("utf-16", "base64", "B", "UTF-16 😀 𠮷", "Émile",
                  "UTF-16 の本文 😀👍🏽\n𠮷野家\n"),
 "latin1-qp": ("iso-8859-1", "quoted-printable", "Q", "Café Müller", "Jürgen Groß",
               "Straße, Café Müller, déjà vu\n"),
 "geta-held": ("utf-8", "8bit", "B", "〓 は本物 😀", "山田",
               "この〓は記事にあるもの\n"),
}
for line in sys.stdin.read().splitlines():
    name, mid, group = line.split()
    charset, cte, hdr, subject, sender, text = cases[name]
    m = Message()
    m["From"] = Header(sender, charset if charset != "utf-16" else "utf-8",
                       maxlinelen=10000).encode() + " <sender@example.com>"
    m["Newsgroups"] = group
    m["Subject"] = Header(subject, "utf-8" if charset == "utf-16" else charset).encode()
    m["Message-ID"] = mid
    m["MIME-Version"] = "1.0"
    m["Content-Type"] = 'text/plain; charset="%s"' % charset
    m["Content-Transfer-Encoding"] = cte
    raw = text.encode(charset)
    if cte == "base64":
        payload = base64.encodebytes(raw).decode("ascii")
    elif cte == "quoted-printable":
        payload = quopri.encodestring(raw).decode("ascii")
    else:
        payload = raw.decode("latin-1")
    head = "".join("%s: %s\r\n" % (k, v) for k, v in m.items())
    article = head.encode("ascii") + b"\r\n" + payload.replace("\n", "\r\n").encode("latin-1")
    parsed = email.message_from_bytes(article, policy=policy.default)
    sub = as_shown(str(parsed["Subject"]))
    frm = as_shown(str(parsed["From"]))
    body = as_shown(parsed.get_payload(decode=True).decode(charset).replace("\r\n", "\n"))
    crlf = body.replace("\n", "\r\n")
    print(article.hex(), sub.encode().hex(), frm.encode().hex(), body.encode().hex(),
          sjis_kept(sub).hex(), sjis_kept(frm).hex(), sjis_kept(crlf).hex())
)PY";

class QuietPostView : public compose::IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

struct Case {
    std::string name, id, article, subject, from, body, sjisSubject, sjisFrom, sjisBody;
};

std::string ReadAll(const fs::path& path) { return test_support::ReadBytes(path); }

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

void Post(const std::string& article) {
    LineClient client;
    ASSERT_TRUE(client.Open());
    ASSERT_EQ(client.Command("POST").substr(0, 3), "340");
    ASSERT_EQ(article.find("\r\n."), std::string::npos);  // nothing to dot-stuff
    ASSERT_TRUE(client.SendRaw(article + ".\r\n"));
    std::string status;
    ASSERT_TRUE(client.ReadLine(status));
    ASSERT_EQ(status.substr(0, 3), "240") << status;
    client.SendLine("QUIT");
}

class UnicodeArticles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
        nntp_testing::RedirectNntpPort(0);
        m_request = {store::GroupFiles(m_temp.path(), kInnHost, kGroupPost),
                     m_temp.path() / "kestro.mdb", true};
        m_request.bLatestOnly = false;
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_request.mdbPath, "", 0));
    }

    // The header update over the group; the row of the article id.
    HeaderRecord Row(const std::string& id) {
        QuietView view;
        std::string message;
        nntp::CHeaderUpdate update(view);
        EXPECT_EQ(update.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
        for (const HeaderRecord& r : store::ReadHeaders(m_request.files.HeaderMdb()))
            if (r.MESID == id) return r;
        ADD_FAILURE() << "no row for " << id;
        return {};
    }

    // The article fetched into the cache and split: the text of its last part file.
    std::string PartText(const HeaderRecord& row, const std::string& folder) {
        std::string message;
        EXPECT_EQ(nntp::EnsureArticleCached(m_request.files, row.MESID, row.Num, message),
                  nntp::CacheResult::Fetched)
            << message;
        const fs::path parts = m_temp.path() / folder;
        fs::create_directories(parts);
        std::vector<PartEntry> entries;
        CArticleSplitter splitter(parts);
        splitter.SplitArticle(m_request.files.CacheFile(row.MESID), entries);
        if (entries.size() < 2) {
            ADD_FAILURE() << "no part for " << row.MESID;
            return {};
        }
        return ReadAll(CArticleSplitter::PartFilePath(parts, entries.back().strText,
                                                      entries.back().nData));
    }

    TempFolder m_temp{"unicode-articles"};
    CollectingRequest m_request;
};

std::string TrimLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST_F(UnicodeArticles, EveryCharacterShownAsPythonReadsIt) {
    const std::string stamp =
        std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    std::string input;
    std::vector<Case> cases;
    for (const char* name :
         {"utf8-8bit", "utf8-base64", "utf8-qp", "utf16-base64", "latin1-qp", "geta-held"}) {
        Case c;
        c.name = name;
        c.id = "<unicode-" + c.name + "-" + stamp + "@kestro.test>";
        input += c.name + " " + c.id + " " + kGroupPost + "\n";
        cases.push_back(c);
    }
    const auto output = RunPython(std::string(kSjisKeptPython) + kArticles, input);
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream in(*output);
    for (Case& c : cases) {
        std::string h[7];
        for (std::string& x : h) ASSERT_TRUE(in >> x) << c.name;
        c.article = FromHex(h[0]);
        c.subject = FromHex(h[1]);
        c.from = FromHex(h[2]);
        c.body = FromHex(h[3]);
        c.sjisSubject = FromHex(h[4]);
        c.sjisFrom = FromHex(h[5]);
        c.sjisBody = FromHex(h[6]);
        Post(c.article);
        if (HasFatalFailure()) return;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderRecord row = Row(c.id);
        // The header tree's texts.
        EXPECT_EQ(row.SUB, c.sjisSubject);
        EXPECT_EQ(row.FROM, c.sjisFrom);
        EXPECT_EQ(platform::qt::SjisToQString(row.SUB), Q(c.subject));
        EXPECT_EQ(platform::qt::SjisToQString(row.FROM), Q(c.from));
        // The view: the part file, and the page the browser is given.
        const std::string part = PartText(row, "parts-" + c.name);
        EXPECT_EQ(TrimLineEnds(part), TrimLineEnds(c.sjisBody));
        QByteArray page = QByteArray::fromStdString(part);
        const QByteArray charset = CHtmlViewCtl::PageCharset(page);
        const QString shown = charset == "UTF-8" ? QString::fromUtf8(page)
                                                 : platform::qt::SjisToQString(part);
        QString expected = Q(c.body);
        expected.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        EXPECT_EQ(TrimLineEnds(shown.toStdString()), TrimLineEnds(expected.toStdString()));
        const bool bHoldsGeta = c.body.find("〓") != std::string::npos;
        EXPECT_EQ(shown.contains(QChar(0x3013)), bHoldsGeta);
        EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter)));
        // "検索": what is typed finds the header it shows.
        const QString typed = Q(c.subject).right(6);
        EXPECT_TRUE(ContainsAtCharacter(row.SUB, platform::qt::QStringToSjis(typed)))
            << typed.toStdString();
    }
}

// A post and a reply to it with characters ISO-2022-JP lacks, in UTF-8: the reply's subject and
// its quote come from the fetched article through the cache and the split, and both read back
// strictly in UTF-8 as they were typed.
TEST_F(UnicodeArticles, PostAndReplyKeepEveryCharacter) {
    using compose::PostRequest;
    const std::string typed = "絵文字😀とcafé、𠮷野家";
    const std::string sjis = platform::qt::QStringToSjis(Q(typed));
    ASSERT_EQ(sjis.find("\x81\xAC"), std::string::npos);
    personal::WriteEnvironment(m_temp.path() / "kestro.ini",
                               {platform::qt::QStringToSjis(Q("Zoë 👍🏽")), "poster@example.jp",
                                platform::qt::QStringToSjis(Q("-- \n𠮷"))});

    auto post = [&](const std::string& subject, const std::string& body,
                    const std::string& references) {
        PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = subject;
        request.strBody = body;
        request.strReferences = references;
        request.charset = compose::ArticleCharset::Utf8;
        request.settingsPath = m_temp.path() / "kestro.ini";
        QuietPostView view;
        std::string message;
        EXPECT_EQ(compose::CArticlePost(view).Run(request, message), compose::PostResult::Posted)
            << message;
    };
    // Characters ISO-2022-JP lacks are what the question before a post names.
    EXPECT_FALSE(CTextConverter::FindNonJisCharacters(sjis).empty());

    const std::string token = compose_testing::Token();
    post(sjis, token + "\r\n" + sjis + "\r\n", "");
    const std::string original = compose_testing::FindArticle(kGroupPost, token);
    ASSERT_FALSE(original.empty());
    const std::size_t idAt = original.find("\r\nMessage-ID: ");
    ASSERT_NE(idAt, std::string::npos);
    const std::size_t idStart = idAt + 14;
    const std::string id = original.substr(idStart, original.find("\r\n", idStart) - idStart);

    const HeaderRecord row = Row(id);
    EXPECT_EQ(row.SUB, sjis);
    std::string message;
    ASSERT_EQ(nntp::EnsureArticleCached(m_request.files, row.MESID, row.Num, message),
              nntp::CacheResult::Fetched)
        << message;
    const fs::path parts = m_temp.path() / "reply-parts";
    fs::create_directories(parts);
    std::vector<PartEntry> entries;
    CArticleSplitter(parts).SplitArticle(m_request.files.CacheFile(row.MESID), entries);
    ASSERT_GE(entries.size(), 2u);
    std::string quoted;
    ASSERT_TRUE(compose::StreamIn(
        CArticleSplitter::PartFilePath(parts, entries.back().strText, entries.back().nData),
        compose::QuoteStreamProc, quoted));
    EXPECT_NE(quoted.find(sjis), std::string::npos);

    const std::string replyToken = compose_testing::Token();
    post("Re: " + row.SUB,
         replyToken + "\r\n" + quoted + platform::qt::QStringToSjis(Q("返事です ")) + sjis + "\r\n",
         id);
    const std::string reply = compose_testing::FindArticle(kGroupPost, replyToken);
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(reply.find("\r\nReferences: " + id + "\r\n"), std::string::npos);

    const auto reads = compose_testing::ReadStrictly({original, reply});
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& read : reads) {
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.headerDefects, "");
        EXPECT_EQ(read.name, "Zoë 👍🏽");
        ASSERT_EQ(read.parts.size(), 1u);
        EXPECT_EQ(read.parts[0].charset, "utf-8");
        EXPECT_EQ(read.parts[0].text.find("〓"), std::string::npos);
        EXPECT_NE(read.parts[0].text.find("𠮷\n"), std::string::npos);  // the signature
    }
    EXPECT_EQ(reads[0].subject, typed);
    EXPECT_EQ(reads[1].subject, "Re: " + typed);
    EXPECT_NE(reads[0].parts[0].text.find(token + "\n" + typed + "\n"), std::string::npos);
    EXPECT_NE(reads[1].parts[0].text.find(" > " + typed + "\n"), std::string::npos);
    EXPECT_NE(reads[1].parts[0].text.find("返事です " + typed + "\n"), std::string::npos)
        << reads[1].parts[0].text;
}

// Rows a previous version stored (plain Shift-JIS, no extension units) read and show as before.
TEST(UnicodeStore, RowsOfThePreviousVersionShowAsBefore) {
    const TempFolder dir("unicode-old-store");
    const fs::path mdb = dir / "header.mdb";
    ASSERT_TRUE(store::CreateHeaderTable(mdb));
    const std::string texts[] = {"日本語の件名 ①Ⅱ㈱ ｶﾀｶﾅ ～－", "Re: 〓 geta と \\ ~",
                                 "髙橋 﨑子 <a@example.jp>"};
    {
        store::CHeaderRowWriter writer(mdb);
        int n = 0;
        for (const std::string& t : texts) {
            HeaderRecord rec;
            rec.Num = std::to_string(++n);
            rec.MESID = "<old-" + rec.Num + "@kestro.test>";
            rec.SUB = Sjis(t);
            rec.FROM = Sjis(t);
            ASSERT_TRUE(writer.Store(rec));
        }
    }
    const auto rows = store::ReadHeaders(mdb);
    ASSERT_EQ(rows.size(), std::size(texts));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].SUB, Sjis(texts[k]));
        EXPECT_EQ(platform::qt::SjisToQString(rows[k].SUB), Q(texts[k]));
        EXPECT_FALSE(platform::MayHoldSjisExt(rows[k].SUB) &&
                     platform::qt::SjisToQString(rows[k].SUB).contains(
                         QChar(QChar::ReplacementCharacter)));
    }
    // A field of many such characters is cut whole at the field size.
    const std::string many =
        platform::qt::QStringToSjis(Q(std::string(240, 'x')) + Q("😀").repeated(50));
    const std::string cut = store::CutToFieldSize(many, 255);
    EXPECT_FALSE(platform::qt::SjisToQString(cut).contains(QChar(QChar::ReplacementCharacter)));
}

}  // namespace
