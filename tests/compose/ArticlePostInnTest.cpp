// Articles posted by CArticlePost to the local INN server, fetched back and read by Python's
// email package strictly in the charset they declare: every header and text part decodes without
// an error, the text is what was typed (in ISO-2022-JP with one 〓 for each character it lacks), and every
// byte is 7-bit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/CancelLock.h"
#include "kestro/compose/OwnArticle.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/personal/Environment.h"
#include "tests/compose/PostedArticles.h"
#include "tests/support/Iconv.h"
#include "tests/support/InnServer.h"
#include "tests/support/Loopback.h"
#include "tests/support/TempFolder.h"

using namespace compose;
using namespace test_support;

namespace {

// Swallows every status text and pumps nothing, so CArticlePost can run here without a window.
class QuietView : public IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

// Each test here talks to a real news server on the local machine, so SetUp skips the whole test
// when InnIsUp reports none. SetUp also undoes any port redirect, which sends connections to the
// server itself again.
class ArticlePostInnTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InnIsUp()) GTEST_SKIP() << "the local news server is not running (scripts/inn-start)";
        nntp_testing::RedirectNntpPort(0);
        // Takes the cancel secret from a file in this test's own folder, not from the user's own.
        SetCancelSecretSource({nullptr, m_folder / "cancel-secret"});
    }
    // Clears the secret source so that a later test never reads this folder's file after the
    // folder is gone.
    void TearDown() override { SetCancelSecretSource({}); }
    // Holds kestro.ini and the secret files. As a member it is built before SetUp runs, so SetUp
    // can already use its path.
    TempFolder m_folder{"kestro-post-charset"};
};

// Text a user writes, with characters ISO-2022-JP lacks, in UTF-8 (as typed), and as it reads
// after an ISO-2022-JP post.
const std::string kName = "髙橋 﨑子";
// Each of the two characters ISO-2022-JP lacks becomes one 〓; the blank and the other characters
// stay as typed.
const std::string kNameJis = "〓橋 〓子";
const std::string kSubject = "Re: ①の件 Ⅱ ㈱ｶﾀｶﾅ";
// ①, Ⅱ, ㈱ and each of the four half-width katakana become one 〓 each: one, one, then five in a
// row.
const std::string kSubjectJis = "Re: 〓の件 〓 〓〓〓〓〓";

TEST_F(ArticlePostInnTest, EveryFormIsReadStrictlyInItsCharset) {
    // Builds a line of more than 3000 UTF-8 bytes, with '=' in it, so the quoted-printable UTF-8
    // body needs many soft breaks and escapes.
    std::string longLine;
    while (longLine.size() < 3000) longLine += "髙い=山﨑 ①② ";
    // Every case is posted in turn. The fetched articles are then read back in one batch, in the
    // same order.
    const struct {
        const char* what;
        ArticleCharset charset;
        bool bHtml;
        std::string name, subject, body, signature;
        // Expected, read back: name, subject, then each part's type, charset and text.
        std::string readName, readSubject;
        // A flat list of triples: content type, charset, decoded text. An HTML case holds two
        // triples, plain first.
        std::vector<std::string> parts;
    } cases[] = {
        {"UTF-8, plain",
         ArticleCharset::Utf8,
         false,
         kName,
         kSubject,
         "髙橋です。\r\n.dot ①\r\n" + longLine + "\r\nend \r\n",
         "-- \r\n﨑",
         kName,
         kSubject,
         {"text/plain", "utf-8", "髙橋です。\n.dot ①\n" + longLine + "\nend \n-- \n﨑\n\n"}},
        {"UTF-8, HTML",
         ArticleCharset::Utf8,
         true,
         kName,
         kSubject,
         "<HTML><BODY>\r\n<P>①髙<BR>\r\n.次</P>\r\n</BODY></HTML>",
         "--\r\nｱｲｳ",
         kName,
         kSubject,
         {"text/plain", "utf-8", "①髙\n.次\n--\nｱｲｳ\n", "text/html", "utf-8",
          "<HTML><BODY>\n<P>①髙<BR>\n.次</P>\n\n--<BR>\nｱｲｳ<BR>\n</BODY></HTML>\n"}},
        {"UTF-8, text that would fit",
         ArticleCharset::Utf8,
         false,
         "山田 太郎",
         "日本語 subject",
         "本文",
         "",
         "山田 太郎",
         "日本語 subject",
         {"text/plain", "utf-8", "本文\n\n"}},
        {"ISO-2022-JP kept all the same",
         ArticleCharset::Iso2022Jp,
         false,
         kName,
         kSubject,
         "髙橋です ｱｲｳ\r\n①Ⅱ㈱",
         "﨑",
         kNameJis,
         kSubjectJis,
         {"text/plain", "iso-2022-jp", "〓橋です 〓〓〓\n〓〓〓\n〓\n\n"}},
        {"ISO-2022-JP, HTML",
         ArticleCharset::Iso2022Jp,
         true,
         kName,
         kSubject,
         "<P>①髙<BR>",
         "",
         kNameJis,
         kSubjectJis,
         {"text/plain", "iso-2022-jp", "〓〓\n", "text/html", "iso-2022-jp",
          "<P>〓〓<BR>\n</BODY></HTML>\n"}},
        {"ISO-2022-JP, a name of Japanese words and plain text",
         ArticleCharset::Iso2022Jp,
         false,
         "山田 一郎 (Ichiro) 鈴木",
         "件名",
         "本文",
         "",
         "山田 一郎 (Ichiro) 鈴木",
         "件名",
         {"text/plain", "iso-2022-jp", "本文\n\n"}},
        {"a plain name with a comma and a dot",
         ArticleCharset::Iso2022Jp,
         false,
         "Suzuki, Ichiro \"I.\"",
         "subject",
         "body",
         "",
         "Suzuki, Ichiro \"I.\"",
         "subject",
         {"text/plain", "iso-2022-jp", "body\n\n"}},
        {"UTF-8, characters outside code page 932",
         ArticleCharset::Utf8,
         false,
         "Zoë 👍🏽",
         "Re: 絵文字😀とcafé、𠮷野家",
         "絵文字😀とcafé、𠮷野家\r\n👩‍👩‍👧‍👦 Straße €",
         "-- \r\n𠮷",
         "Zoë 👍🏽",
         "Re: 絵文字😀とcafé、𠮷野家",
         {"text/plain", "utf-8", "絵文字😀とcafé、𠮷野家\n👩‍👩‍👧‍👦 Straße €\n-- \n𠮷\n\n"}},
        {"ISO-2022-JP, one 〓 for each character outside code page 932",
         ArticleCharset::Iso2022Jp,
         false,
         "山田",
         "Re: 絵文字😀とcafé、𠮷野家",
         "絵文字😀とcafé",
         "",
         "山田",
         "Re: 絵文字〓とcaf〓、〓野家",
         {"text/plain", "iso-2022-jp", "絵文字〓とcaf〓\n\n"}},
        {"UTF-8, a plain name with a comma",
         ArticleCharset::Utf8,
         false,
         "Suzuki, Ichiro",
         "subject",
         "body",
         "",
         "Suzuki, Ichiro",
         "subject",
         {"text/plain", "utf-8", "body\n\n"}},
    };
    // tokens[k] and articles[k] belong to cases[k]. Each token is unique and opens its body, so
    // FindArticle can pick that one article out of the group.
    std::vector<std::string> tokens, articles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tokens.push_back(compose_testing::Token());
        // Rewrites the poster's identity for this case. The name and signature go through SjisKept
        // first, and the address stays the same in every case.
        personal::WriteEnvironment(m_folder / "kestro.ini",
                                   {SjisKept(c.name), "poster@example.jp", SjisKept(c.signature)});
        PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = SjisKept(c.subject);
        // The token takes a line of its own in front of the typed body. The expected texts below
        // account for that line.
        request.strBody = tokens.back() + "\r\n" + SjisKept(c.body);
        request.bHtml = c.bHtml;
        request.charset = c.charset;
        request.settingsPath = m_folder / "kestro.ini";
        QuietView view;
        std::string message;
        // ASSERT stops at the first post the server refuses; message then holds the reason.
        ASSERT_EQ(CArticlePost(view).Run(request, message), PostResult::Posted) << message;
        articles.push_back(compose_testing::FindArticle(kGroupPost, tokens.back()));
        ASSERT_FALSE(articles.back().empty());
    }
    // ReadStrictly decodes each article strictly in its declared charset. It returns one result
    // per article, in the order given.
    const std::vector<compose_testing::StrictRead> reads = compose_testing::ReadStrictly(articles);
    ASSERT_EQ(reads.size(), std::size(cases));
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const auto& c = cases[k];
        const compose_testing::StrictRead& read = reads[k];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read.error, "") << articles[k];
        EXPECT_EQ(read.headerDefects, "");
        EXPECT_EQ(read.subject, c.readSubject);
        EXPECT_EQ(read.name, c.readName);
        EXPECT_EQ(read.address, "poster@example.jp");
        // An HTML post goes as an alternative of the plain text and the HTML source. Any other
        // post is a single text/plain.
        EXPECT_EQ(read.type, c.bHtml ? "multipart/alternative" : "text/plain");
        std::vector<compose_testing::StrictRead::Part> parts;
        // Steps through the triples of c.parts, three entries at a time, and puts the token line
        // that opens each part in front of its text.
        for (std::size_t i = 0; i < c.parts.size(); i += 3) {
            // The token line runs on into the next line in a plain part made from HTML.
            const std::string opening = tokens[k] + (c.bHtml && i == 0 ? "" : "\n");
            parts.push_back({c.parts[i], c.parts[i + 1], opening + c.parts[i + 2]});
        }
        EXPECT_EQ(read.parts, parts);
    }
}

// Forwards connections to the local INN; on the first one, the server's answer to a whole
// article is never passed on: the connection is closed instead (the answer lost on the way).
class LostAnswerRelay {
public:
    // ListenOnLoopback writes the chosen port into m_port. That works only because m_port is
    // declared, and so initialised, before m_listen. The thread starts after the socket is open.
    LostAnswerRelay() : m_listen(ListenOnLoopback(m_port)) {
        m_thread = std::thread([this] { Run(); });
    }
    // Sets the flag, then joins. Both loops wake at least every 50 ms, so they see it. The
    // listening socket is closed only after the join, so the thread never polls a closed
    // descriptor.
    ~LostAnswerRelay() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    unsigned short Port() const { return m_port; }

private:
    void Run() {
        // Serves one client at a time on this thread. Only the connection with index 0 loses its
        // answer; later ones, such as the check by Message-ID, are forwarded whole.
        for (int connection = 0; !m_stop;) {
            pollfd wait{m_listen, POLLIN, 0};
            // The 50 ms timeout is what lets the loop notice m_stop while no client connects.
            if (::poll(&wait, 1, 50) <= 0) continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0) continue;
            Forward(client, connection++ == 0);
            ::close(client);
        }
    }
    // Relays bytes both ways between one client and a fresh connection to INN. It stops when
    // either side closes, a send fails, m_stop is set, or the lost answer is due.
    void Forward(int client, bool bLoseAnswer) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kInnPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If INN cannot be reached, the relay gives up on this client. Run then closes the client
        // socket, so the poster sees a dropped connection.
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(server);
            return;
        }
        // Keeps only the last five bytes the client sent. The article's end is still seen when
        // "\r\n.\r\n" is split across two recv calls.
        std::string sent;  // the end of what the client sent
        bool bArticleSent = false;
        char buffer[65536];
        while (!m_stop) {
            pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            if (fds[0].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(server, buffer, n, MSG_NOSIGNAL) != n) break;
                // Joins the old tail and the new bytes, then keeps the last five. For example, a
                // 3-byte tail plus 10 new bytes is 13 bytes; max(13, 5) - 5 = 8, so substr(8)
                // keeps 5. With 2 + 1 = 3 bytes, max(3, 5) - 5 = 0 keeps all 3.
                sent = (sent + std::string(buffer, n)).substr(
                    std::max<std::size_t>(sent.size() + n, 5) - 5);
                // Once the article's end has been seen, the flag stays set for the rest of this
                // connection.
                bArticleSent = bArticleSent || sent == "\r\n.\r\n";
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                // On the losing connection, the server's answer to the article is dropped. Leaving
                // the loop closes both sockets, so the client never gets that answer.
                if (n <= 0 || (bLoseAnswer && bArticleSent)) break;
                if (::send(client, buffer, n, MSG_NOSIGNAL) != n) break;
            }
        }
        ::close(server);
    }
    // Must stay declared before m_listen; see the constructor.
    unsigned short m_port = 0;
    int m_listen;
    // Atomic because the destructor writes it on the test's thread while Run and Forward read it
    // on the relay thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Posts, cancels and replacements of the user's own articles against the server, with the
// user's cancel secret in a file of the test's own.
class OwnPostsInnTest : public ArticlePostInnTest {
protected:
    // A skipped base SetUp leaves nothing to prepare, so nothing is written.
    void SetUp() override {
        ArticlePostInnTest::SetUp();
        if (IsSkipped()) return;
        // An identity with an empty signature, shared by every post in these tests.
        personal::WriteEnvironment(m_folder / "kestro.ini", {"Poster", "poster@example.jp", ""});
        UseSecret("secret-of-this-user-0123456789");
    }
    // Also undoes the relay's port redirect that the lost-answer test leaves in place.
    void TearDown() override {
        ArticlePostInnTest::TearDown();
        nntp_testing::RedirectNntpPort(0);
    }
    // Each secret gets its own file, named after it, and the source is pointed at that file.
    // Switching back later finds the first secret unchanged.
    void UseSecret(const std::string& secret) {
        const std::filesystem::path file = m_folder / ("secret-" + secret);
        std::ofstream(file, std::ios::binary) << secret << "\n";
        SetCancelSecretSource({nullptr, file});
    }
    // A minimal post whose subject and single body line carry the token.
    PostRequest Article(const std::string& token) const {
        PostRequest request;
        request.strServer = kInnHost;
        request.strGroup = kGroupPost;
        request.strSubject = "own post " + token;
        request.strBody = token + "\r\n";
        request.settingsPath = m_folder / "kestro.ini";
        return request;
    }
    // Posts the request; its Message-ID.
    std::string Post(const PostRequest& request, std::string* message = nullptr) {
        QuietView view;
        CArticlePost post(view);
        std::string text;
        // EXPECT rather than ASSERT: the test carries on, and the Message-ID is returned even when
        // the post failed.
        EXPECT_EQ(post.Run(request, text), PostResult::Posted) << text;
        if (message) *message = text;
        return post.MessageId();
    }
    // Gives only the three-digit NNTP code: 223 when the server holds the article, 430 when it
    // does not, or "no server" when no connection opens.
    static std::string Stat(const std::string& messageId) {
        LineClient client;
        if (!client.Open()) return "no server";
        return client.Command("STAT " + messageId).substr(0, 3);
    }
    // The article as the server gives it, as a file the way the article cache keeps it.
    std::filesystem::path Fetch(const std::string& messageId) {
        LineClient client;
        std::vector<std::string> lines;
        const std::filesystem::path file = m_folder / "article.ntx";
        // The same file is truncated on every call. When ARTICLE fails, it is left empty.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // 220 is the NNTP code that the article follows.
        if (client.Open() && client.Command("ARTICLE " + messageId).starts_with("220") &&
            client.ReadBody(lines)) {
            // Writes each line with CR LF, the way the article cache keeps its files.
            for (const std::string& line : lines) out << line << "\r\n";
        }
        return file;
    }
};

TEST_F(OwnPostsInnTest, TheOwnersCancelRemovesTheArticleAndNoOtherDoes) {
    const std::string id = Post(Article(compose_testing::Token()));
    ASSERT_EQ(Stat(id), "223");
    const ArticleHeader header = ReadArticleHeader(Fetch(id));
    EXPECT_EQ(header.strMessageId, id);
    // The lock is derived from the user's secret; ReadArticleHeader keeps the header's value as
    // sent.
    EXPECT_TRUE(header.strCancelLock.starts_with("sha256:")) << header.strCancelLock;
    // Known as the user's own by its lock alone, and by the record too.
    EXPECT_TRUE(IsOwnArticle(header, m_folder / "elsewhere", "poster@example.jp"));
    // A record in m_folder names this Message-ID as the user's own. That is enough even though the
    // address does not match the lock.
    EXPECT_TRUE(IsOwnArticle(header, m_folder.path(), "other@example.jp"));
    // With neither a matching lock nor a record, the article is not the user's own.
    EXPECT_FALSE(IsOwnArticle(header, m_folder / "elsewhere", "other@example.jp"));

    // A cancel without a key, and one with the key of another user's secret, are taken in as
    // articles but do not remove it.
    LineClient client;
    ASSERT_TRUE(client.Open());
    // Posts a cancel control message with no Cancel-Key. 240 means the server takes it as an
    // article.
    EXPECT_EQ(client
                  .Post({"From: Poster <poster@example.jp>", "Newsgroups: " + std::string(kGroupPost),
                         "Subject: cmsg cancel " + id, "Control: cancel " + id},
                        {"no key"})
                  .substr(0, 3),
              "240");
    // The cancel without a key left the article in place.
    EXPECT_EQ(Stat(id), "223");
    // From here on, the lock computed from this secret no longer matches the article's
    // Cancel-Lock.
    UseSecret("another-users-secret-0123456789");
    EXPECT_FALSE(IsOwnArticle(header, m_folder / "elsewhere", "poster@example.jp"));
    // A cancel built with the wrong secret's key, which the server also takes in without removing
    // the article.
    Post(CancelRequest(header, kInnHost, m_folder / "kestro.ini"));
    EXPECT_EQ(Stat(id), "223");

    UseSecret("secret-of-this-user-0123456789");
    const std::string cancel = Post(CancelRequest(header, kInnHost, m_folder / "kestro.ini"));
    // 430: the right key removed the article.
    EXPECT_EQ(Stat(id), "430");
    const ArticleHeader sent = ReadArticleHeader(Fetch(cancel));
    // The cancel is itself an article, fetched by its own Message-ID, with the subject a cancel
    // control message carries.
    EXPECT_EQ(sent.strSubject, "cmsg cancel " + id);
}

TEST_F(OwnPostsInnTest, AReplacementTakesThePlaceOfTheArticle) {
    const std::string id = Post(Article(compose_testing::Token()));
    ASSERT_EQ(Stat(id), "223");
    const ArticleHeader header = ReadArticleHeader(Fetch(id));
    PostRequest replacement = Article(compose_testing::Token());
    // The replacement names the article it replaces and the address that posted it.
    replacement.strSupersedes = id;
    replacement.strTargetFrom = "poster@example.jp";
    const std::string newId = Post(replacement);
    // 430 for the old ID and 223 for the new one: the server swapped one article for the other.
    EXPECT_EQ(Stat(id), "430");
    EXPECT_EQ(Stat(newId), "223");
    EXPECT_EQ(ReadArticleHeader(Fetch(newId)).strSubject, replacement.strSubject);
}

// The answer to the whole article is lost on the way: the server is asked by the Message-ID and
// the article is there once; a second try of the same post is refused as a duplicate.
TEST_F(OwnPostsInnTest, ALostAnswerIsToldFromTheServerAndNeverPostsTwice) {
    const std::string token = compose_testing::Token();
    PostRequest request = Article(token);
    // The relay reads the article's end on the wire: no compression.
    const nntp::ConnectionSource saved = nntp::GetConnectionSource();
    nntp::ServerSettings plain;
    // With compression on, the relay could not see "\r\n.\r\n" on the wire and would forward the
    // answer.
    plain.compression = nntp::Compression::Off;
    nntp::WriteServerSettings(m_folder / "kestro.ini", kInnHost, plain);
    nntp::SetConnectionSource({m_folder / "kestro.ini", nullptr, {}});
    // Holds a reference to saved. It is declared after saved, so it is destroyed before the value
    // it refers to.
    struct Restore {
        const nntp::ConnectionSource& source;
        ~Restore() { nntp::SetConnectionSource(source); }
    } restore{saved};
    LostAnswerRelay relay;
    // Every NNTP connection, including the check by Message-ID, now goes through the relay.
    nntp_testing::RedirectNntpPort(relay.Port());
    QuietView view;
    CArticlePost post(view);
    std::string message;
    // Reported as posted although the answer never arrived. The check over the relay's second
    // connection, which is forwarded whole, found the article.
    EXPECT_EQ(post.Run(request, message), PostResult::Posted);
    EXPECT_EQ(message, "\x93\x8a\x8d" "e\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd");  // 投稿されました
    // Back to the server itself, for Stat and for the second try.
    nntp_testing::RedirectNntpPort(0);
    EXPECT_EQ(Stat(post.MessageId()), "223");
    // The second try reuses the same Message-ID, so the server can tell it is the same article.
    request.strMessageId = post.MessageId();
    // The server refuses the repeat with 441, and the post reports it as not accepted.
    EXPECT_EQ(CArticlePost(view).Run(request, message), PostResult::NotAccepted);
    EXPECT_EQ(message.substr(0, 3), "441") << message;
    EXPECT_FALSE(compose_testing::FindArticle(kGroupPost, token).empty());
}

}  // namespace
