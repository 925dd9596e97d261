// The article as it goes on the wire, and the POST exchange with its failures, against the
// scripted server: header lines, the signature, the status texts in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/CancelLock.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "tests/compose/FixedPostTime.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "textcodec/CTextConverter.h"

using namespace compose;
using compose_testing::FixedTime;
using test_support::After;
using test_support::ScriptedServer;

namespace {

// Shift-JIS.
const std::string kNihon = "\x93\xfa\x96\x7b";  // 日本
// ESC $ B switches to the two-byte JIS set and ESC ( B back to ASCII. The four bytes between them
// are the two characters.
const std::string kJis = "\x1b$BF|K\\\x1b(B";   // 日本 in ISO-2022-JP

// Written to a file in SetUp; OwnLines derives the expected Cancel-Lock from the same value.
const std::string kSecret = "the-user's-cancel-secret-0123456789";
// A fixed Message-ID, so the expected header lines and the STAT commands of the scripted server
// can name it.
const std::string kMessageId = "<k1.test@example.jp>";

// Keeps every status text in the order the post sets it; the tests compare the whole sequence.
class RecordingView : public IPostView {
public:
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    void PumpMessages() override {}
    std::vector<std::string> texts;
};

class ArticlePostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers TMPDIR and points it at m_folder, so any temporary file the post makes lands
        // where ExpectNoTempFiles looks. TearDown puts the old value back.
        if (const char* old = std::getenv("TMPDIR")) m_oldTmpDir = old;
        setenv("TMPDIR", m_folder.path().c_str(), 1);
        // The default identity: an ASCII name, an address and no signature.
        Identity("Taro", "taro@example.jp", "");
        m_request.strServer = "127.0.0.1";
        m_request.strGroup = "fj.test";
        m_request.strSubject = "Hello";
        m_request.strBody = "first\r\nsecond\r\n";
        m_request.settingsPath = m_folder / "kestro.ini";
        m_request.strMessageId = kMessageId;
        // The secret lives in a second folder so ExpectNoTempFiles never meets it.
        std::ofstream(m_secrets / "cancel-secret", std::ios::binary) << kSecret << "\n";
        SetCancelSecretSource({nullptr, m_secrets / "cancel-secret"});
    }
    // The lines after the described ones of a post by address.
    static std::vector<std::string> OwnLines(const std::string& address) {
        // The two lines that close every expected header here, Message-ID and then Cancel-Lock,
        // just before the blank line.
        return {"Message-ID: " + kMessageId,
                "Cancel-Lock: " + CancelLockValue(kSecret, address, kMessageId)};
    }
    // Takes a by value and returns it with b appended.
    static std::vector<std::string> Join(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void TearDown() override {
        SetCancelSecretSource({});
        nntp_testing::RedirectNntpPort(0);
        // An empty m_oldTmpDir means TMPDIR was unset before, so it is unset again.
        if (m_oldTmpDir)
            setenv("TMPDIR", m_oldTmpDir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Overwrites the whole kestro.ini with one [ENVIRONMENT] section in CR LF lines. sigQp is the
    // signature in quoted-printable form, for example "--=0d=0asig" for "--", a line end and
    // "sig".
    void Identity(const std::string& name, const std::string& email, const std::string& sigQp) {
        std::ofstream(m_folder / "kestro.ini", std::ios::binary)
            << "[ENVIRONMENT]\r\nNAME=" << name << "\r\nEMAIL=" << email << "\r\nSIG=" << sigQp
            << "\r\n";
    }
    // Posts to a server that takes the article; the lines it received after POST.
    std::vector<std::string> PostAccepted(std::string* message = nullptr) {
        ScriptedServer server;
        // The server greets, answers POST with 340, and takes the article with 240.
        server.Greet("200 ready\r\n").Expect("POST", "340 send\r\n").ExpectArticle("240 ok\r\n");
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        std::string text;
        // FixedTime fixes the clock the post reads, so the Date line and the boundary are the same
        // on every run.
        EXPECT_EQ(CArticlePost(m_view).Run(m_request, FixedTime(), text), PostResult::Posted)
            << text;
        // WaitDone comes first so that Received holds everything the server read.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        if (message) *message = text;
        std::vector<std::string> lines = server.Received();
        EXPECT_GE(lines.size(), 4u);
        // With too few lines, returns them as they are, so the comparison fails instead of the
        // iterator arithmetic below running off the ends.
        if (lines.size() < 4) return lines;
        // POST, the article, then the closing lines.
        EXPECT_EQ(lines.front(), "POST");
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"QUIT", "EXIT"}));
        // Drops POST at the front and QUIT, EXIT at the back. What remains is the article up to
        // and including its closing ".".
        return std::vector<std::string>(lines.begin() + 1, lines.end() - 2);
    }
    // Nothing of the article is left behind in the temporary folder.
    void ExpectNoTempFiles() {
        // Only kestro.ini and posted.txt may remain in the folder, besides directories; any other
        // file is left over from the post.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.path()))
            EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "kestro.ini" ||
                        entry.path().filename() == "posted.txt")
                << entry.path();
    }

    // Empty when TMPDIR was not set before the test.
    std::optional<std::string> m_oldTmpDir;
    test_support::TempFolder m_folder;
    test_support::TempFolder m_secrets;
    PostRequest m_request;
    RecordingView m_view;
};

TEST_F(ArticlePostTest, APlainArticleLineByLineWithAnEmptySignature) {
    // A lone "." and a line that starts with "." must both be doubled. The Shift-JIS text must go
    // out as kJis, and the last line has no line end of its own.
    m_request.strBody = ".\r\n.dot\r\n" + kNihon + "\r\nlast without line end";
    // No References line, because the request has none. The unterminated last line is ended, and
    // an empty line comes before the closing ".".
    EXPECT_EQ(PostAccepted(), (std::vector<std::string>{
                                  "Content-Type: text/plain; charset=\"iso-2022-jp\"",
                                  "Content-Transfer-Encoding: 7bit",
                                  "Date: Fri, 18 Dec 2026 21:05:09 +0900",
                                  "From: Taro <taro@example.jp>",
                                  "Newsgroups: fj.test",
                                  "MIME-Version: 1.0",
                                  "Path: 127.0.0.1",
                                  "Subject: Hello",
                                  "X-Newsreader: KestroNews2000 1.01.0910",
                                  OwnLines("taro@example.jp")[0],
                                  OwnLines("taro@example.jp")[1],
                                  "",
                                  "..",
                                  "..dot",
                                  kJis,
                                  "last without line end",
                                  "",
                                  ".",
                              }));
    // The trailing empty text clears the status once the post is done.
    EXPECT_EQ(m_view.texts,
              (std::vector<std::string>{
                  PostTextOf(PostText::Connecting), PostTextOf(PostText::Preparing),
                  PostTextOf(PostText::SendingHeader), PostTextOf(PostText::SendingPlain),
                  PostTextOf(PostText::SendingSignature), PostTextOf(PostText::Finishing), ""}));
    ExpectNoTempFiles();
}

TEST_F(ArticlePostTest, AnHtmlArticleIsAnAlternativeOfThePlainTextAndTheSource) {
    // The name is Shift-JIS, so the From line needs encoded words.
    Identity(kNihon, "a@b", "--=0d=0asig");  // "--\r\nsig"
    m_request.bHtml = true;
    m_request.strSubject = "Re: " + kNihon;
    m_request.strReferences = "<p1@x> <p2@x>";
    m_request.strBody = "<HTML><BODY>\r\nline<BR>\r\nmore</BODY></HTML>";
    // The boundary that follows from FixedTime; it appears in the Content-Type and in every
    // delimiter.
    const std::string b = "----=_KESTROPB_0101_0911_00001a2b.090521";
    const std::string word = CTextConverter::EncodeFoldedWords(kNihon);
    // The plain part is the HTML with its tags removed and <BR> made into line breaks. In the HTML
    // part, each signature line gets <BR> and goes in before </BODY></HTML>.
    EXPECT_EQ(PostAccepted(), (std::vector<std::string>{
                                  "Content-Type: multipart/alternative; boundary=\"" + b + "\"",
                                  "Content-Transfer-Encoding: 7bit",
                                  "Date: Fri, 18 Dec 2026 21:05:09 +0900",
                                  "From: " + word + " <a@b>",
                                  "Newsgroups: fj.test",
                                  "MIME-Version: 1.0",
                                  "Path: 127.0.0.1",
                                  "Subject: Re: " + CTextConverter::EncodeHeaderWords(kNihon),
                                  "X-Newsreader: KestroNews2000 1.01.0910",
                                  "References: <p1@x> <p2@x>",
                                  OwnLines("a@b")[0],
                                  OwnLines("a@b")[1],
                                  "",
                                  "--" + b,
                                  "Content-Type: text/plain; ",
                                  "\tcharset=\"iso-2022-jp\"",
                                  "Content-Transfer-Encoding: 7bit",
                                  "",
                                  "line",
                                  "more",
                                  "--",
                                  "sig",
                                  "",
                                  "--" + b,
                                  "Content-Type: text/html; ",
                                  "\tcharset=\"iso-2022-jp\"",
                                  "Content-Transfer-Encoding: 7bit",
                                  "",
                                  "<HTML><BODY>",
                                  "line<BR>",
                                  "more",
                                  "--<BR>",
                                  "sig<BR>",
                                  "</BODY></HTML>",
                                  "",
                                  "--" + b + "--",
                                  ".",
                              }));
    // "Sending the signature" appears twice, once for each part it is added to.
    EXPECT_EQ(m_view.texts,
              (std::vector<std::string>{
                  PostTextOf(PostText::Connecting), PostTextOf(PostText::Preparing),
                  PostTextOf(PostText::SendingHeader), PostTextOf(PostText::SendingPlain),
                  PostTextOf(PostText::SendingSignature), PostTextOf(PostText::SendingHtml),
                  PostTextOf(PostText::SendingSignature), PostTextOf(PostText::Finishing), ""}));
    ExpectNoTempFiles();
}

// In UTF-8: the name and the subject as UTF-8 encoded words, each part in quoted-printable with
// the line rule applied to every line it becomes; the rest as in ISO-2022-JP.
TEST_F(ArticlePostTest, AnArticleInUtf8IsQuotedPrintableWithUtf8Words) {
    const std::string kMaru1 = "\x87\x40";                              // ①
    // The signature is 83 bytes, "sig" and 80 dashes. Quoted-printable breaks it after 75
    // characters plus "=", leaving 8 dashes on the next line.
    Identity("\xfb\xfc\x8b\xb4", "a@b", "sig" + std::string(80, '-'));  // 髙橋
    m_request.bHtml = true;
    m_request.charset = ArticleCharset::Utf8;
    m_request.strSubject = "Re: " + kMaru1;
    // In the plain part, the '=' becomes =3D, the blank at the line's end becomes =20 and the
    // leading dot is doubled. In the HTML part, that blank is not at the line's end and stays.
    m_request.strBody = "<P>" + kMaru1 + "<BR>\r\n.x = y </P>";
    const std::string b = "----=_KESTROPB_0101_0911_00001a2b.090521";
    // 75 - 3 = 72 dashes fit after "sig" on the first quoted-printable line.
    const std::string dashes(75 - 3, '-');
    EXPECT_EQ(PostAccepted(), (std::vector<std::string>{
                                  "Content-Type: multipart/alternative; boundary=\"" + b + "\"",
                                  "Content-Transfer-Encoding: 7bit",
                                  "Date: Fri, 18 Dec 2026 21:05:09 +0900",
                                  "From: =?UTF-8?B?6auZ5qmL?= <a@b>",
                                  "Newsgroups: fj.test",
                                  "MIME-Version: 1.0",
                                  "Path: 127.0.0.1",
                                  "Subject: Re: =?UTF-8?B?4pGg?=",
                                  "X-Newsreader: KestroNews2000 1.01.0910",
                                  OwnLines("a@b")[0],
                                  OwnLines("a@b")[1],
                                  "",
                                  "--" + b,
                                  "Content-Type: text/plain; ",
                                  "\tcharset=\"UTF-8\"",
                                  "Content-Transfer-Encoding: quoted-printable",
                                  "",
                                  "=E2=91=A0",
                                  "..x =3D y=20",
                                  "sig" + dashes + "=",
                                  "--------",
                                  "",
                                  "--" + b,
                                  "Content-Type: text/html; ",
                                  "\tcharset=\"UTF-8\"",
                                  "Content-Transfer-Encoding: quoted-printable",
                                  "",
                                  "<P>=E2=91=A0<BR>",
                                  "..x =3D y </P>",
                                  "sig" + dashes + "=",
                                  "--------<BR>",
                                  "</BODY></HTML>",
                                  "",
                                  "--" + b + "--",
                                  ".",
                              }));
}

TEST_F(ArticlePostTest, HeaderLinesTooLongForAServerAreFoldedInTheStandardForm) {
    std::string subject = "Re: ";
    // Alternates the two 2-byte Shift-JIS characters of kNihon: substr(0, 2), then substr(2, 2),
    // 400 in all.
    for (int i = 0; i < 400; ++i) subject += kNihon.substr((i % 2) * 2, 2);
    subject += " end";
    m_request.strSubject = subject;
    std::string refs;
    // One hundred Message-IDs separated by single blanks, far longer than one line.
    for (int i = 0; i < 100; ++i)
        refs += (i ? " <" : "<") + std::to_string(i) + "-reference@example.jp>";
    m_request.strReferences = refs;
    // Called directly. In the order the posts above show, index 3 is From, 7 is Subject and 9 is
    // References.
    const std::vector<std::string> lines =
        HeaderLines(m_request, {"Taro", "t@x", ""}, FixedTime(), "b");

    // Every physical line fits; unfolded, the References are as they were.
    std::string unfolded;
    for (const std::string& line : lines) {
        std::size_t start = 0;
        for (std::size_t end; (end = line.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            // Checked between folds; the last physical line is checked against kMaxHeaderLine
            // below.
            EXPECT_LE(end - start, 84u);  // a field name and one word at most
            EXPECT_EQ(line[end + 2], ' ');
        }
        EXPECT_LE(line.size() - start, kMaxHeaderLine);
    }
    const std::string& sub = lines[7];
    ASSERT_EQ(sub.rfind("Subject: =?ISO-2022-JP?B?", 0), 0u) << sub;
    // Each word at most 75 characters and a whole ISO-2022-JP text of its own; decoded in order
    // they give the subject back.
    std::string decoded;
    // 9 is the length of "Subject: ". In each word, 16 is the length of "=?ISO-2022-JP?B?", and
    // end - at - 18 leaves the Base64 between that and "?=". After a word, 3 skips the CR LF and
    // the blank of the fold.
    std::size_t at = 9;
    while (at < sub.size()) {
        const std::size_t end = sub.find("?=", at + 16) + 2;
        EXPECT_LE(end - at, 75u);
        const std::string jis = CTextConverter::Base64Decode(sub.substr(at + 16, end - at - 18));
        // If a word did not switch back to ASCII, the appended 'x' would be read as half of a
        // two-byte character.
        EXPECT_EQ(CTextConverter::JisToSjis(jis + "x").back(), 'x');  // ends in single-byte mode
        decoded += CTextConverter::JisToSjis(jis);
        at = end + (end < sub.size() ? 3 : 0);
    }
    EXPECT_EQ(decoded, subject);
    std::string ref = lines[9];
    // Removing only the CR LF gives the References back unchanged, so each fold was put at a blank
    // that was already there.
    for (std::size_t p; (p = ref.find("\r\n")) != std::string::npos;) ref.erase(p, 2);
    EXPECT_EQ(ref, "References: " + refs);

    // A subject that fits goes as one line, as ever.
    m_request.strSubject = "Re: " + kNihon;
    EXPECT_EQ(HeaderLines(m_request, {"Taro", "t@x", ""}, FixedTime(), "b")[7],
              "Subject: Re: " + CTextConverter::EncodeHeaderWords(kNihon));
}

// A long Japanese name already split into encoded words and an address that still makes the
// last line too long: folded again at its blanks, never into an empty or blank line that would
// end the header.
TEST_F(ArticlePostTest, AFromLineFoldedTwiceHasNoEmptyLine) {
    std::string name;
    // 800 bytes of Shift-JIS, far too long for one line even as encoded words.
    for (int i = 0; i < 400; ++i) name += kNihon.substr((i % 2) * 2, 2);
    const struct {
        const char* what;
        std::string name, email;
    } cases[] = {
        {"long name, long address", name, std::string(990, 'e') + "@example.jp"},
        {"long name, address near the limit", name, std::string(900, 'e') + "@example.jp"},
        {"long name in words, long address", name + " " + name, std::string(995, 'a') + "@b"},
        {"ASCII name, long address", "Taro Yamada", std::string(1100, 'e') + "@x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = HeaderLines(m_request, {c.name, c.email, ""}, FixedTime(), "b")[3];
        std::size_t start = 0;
        for (std::size_t end; (end = from.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            // A line of blanks only, right after a fold, is what this test rules out.
            EXPECT_NE(from.find_first_not_of(" \t", start), end) << "blank line at " << start;
            EXPECT_TRUE(from[end + 2] == ' ' || from[end + 2] == '\t') << "at " << end;
        }
        // The last piece, after the final fold, must not be blank either.
        EXPECT_NE(from.find_first_not_of(" \t", start), std::string::npos);
        // Unfolded, the address is whole.
        std::string unfolded = from;
        for (std::size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
        // The address must never be split inside the angle brackets.
        EXPECT_NE(unfolded.find(" <" + c.email + ">"), std::string::npos);
    }
}

TEST_F(ArticlePostTest, ALineEndInAHeaderValueCannotStartAHeaderOfItsOwn) {
    m_request.strSubject = "a\r\nControl: cancel <x@y>";
    const auto lines = HeaderLines(m_request, {"T\nX-Bad: 1", "t@x", ""}, FixedTime(), "b");
    // The CR and the LF each became a blank, so the subject has two blanks where the line end was.
    EXPECT_EQ(lines[7], "Subject: a  Control: cancel <x@y>");
    // The LF became a blank, and the name then goes in quotes.
    EXPECT_EQ(lines[3], "From: \"T X-Bad: 1\" <t@x>");
}

TEST_F(ArticlePostTest, AnEmptySubjectSendsNothing) {
    m_request.strSubject.clear();
    std::string message;
    EXPECT_EQ(CArticlePost(m_view).Run(m_request, message), PostResult::SubjectEmpty);
    EXPECT_EQ(message, PostTextOf(PostText::SubjectMissing));
    // No status text at all: the post stops before it connects.
    EXPECT_TRUE(m_view.texts.empty());
    ExpectNoTempFiles();
}

// Each failure: its message, what reached the server, and nothing left behind.
TEST_F(ArticlePostTest, FailuresTellTheirMessage) {
    const std::string socketError =  // ソケット接続エラーが発生しました
        "\x83\x5c\x83P\x83"
        "b\x83g\x90\xda\x91\xb1\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5"
        "\x82\xdc\x82\xb5\x82\xbd";
    const std::string connectError =  // " 接続エラーが発生しました '201' "
        " \x90\xda\x91\xb1\x83G\x83\x89\x81["
        "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd '201' ";
    const struct {
        const char* name;
        std::function<void(ScriptedServer&)> script;
        PostResult result;
        std::string message;
        std::vector<std::string> received;  // after the greeting; the article's lines left out
        bool bArticle;
    } cases[] = {
        {"greeting 201",
         [](ScriptedServer& s) { s.Greet("201 no posting\r\n", {}, After::Stall); },
         PostResult::NotConnected,
         connectError,
         {},
         false},
        {"POST refused",
         [](ScriptedServer& s) {
             s.Greet("200 ok\r\n").Expect("POST", "440 posting not allowed\r\n");
         },
         PostResult::PostRefused,
         "440 posting not allowed\r\n",
         {"POST", "QUIT", "EXIT"},
         false},
        {"article refused",
         [](ScriptedServer& s) {
             s.Greet("200 ok\r\n")
                 .Expect("POST", "340 go\r\n")
                 .ExpectArticle("441 no such group\r\n");
         },
         PostResult::NotAccepted,
         "441 no such group\r\n",
         {"POST", ".", "QUIT", "EXIT"},
         true},
        {"closed on POST",
         [](ScriptedServer& s) { s.Greet("200 ok\r\n").Expect("POST", "", {}, After::Close); },
         PostResult::PostRefused,
         socketError,
         {"POST"},
         false},
        {"closed mid-article",
         [](ScriptedServer& s) {
             s.Greet("200 ok\r\n")
                 .Expect("POST", "340 go\r\n")
                 .Expect("Content-Type: text/plain; charset=\"iso-2022-jp\"", "", {}, After::Close);
         },
         PostResult::NotAccepted,
         socketError,
         {},
         true},
    };
    // 4000 lines of 55 bytes with CR LF, about 220,000 bytes in all. That is more than the socket
    // buffers usually hold, so the close mid-article is seen while sending.
    m_request.strBody.clear();
    for (int i = 0; i < 4000; ++i)
        m_request.strBody += "a line of the body that makes the article long enough\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        c.script(server);
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        std::string message;
        const PostResult result = CArticlePost(m_view).Run(m_request, FixedTime(), message);
        if (std::string(c.name) == "closed mid-article" && result == PostResult::ConnectionLost) {
            // The whole article fitted in the socket's buffers before the close was seen: it
            // went out, and the server that could say whether it took it is gone.
            EXPECT_TRUE(message.starts_with(nntp::OutcomeText(
                nntp::NntpAction::Posting, nntp::Outcome::ConnectionLost, 0)))
                << message;
        } else {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(message, c.message);
        }
        EXPECT_TRUE(server.WaitDone());
        std::vector<std::string> received = server.Received();
        // Keeps POST and the last three lines (".", QUIT, EXIT) and drops the article's lines
        // between them.
        if (c.bArticle && !c.received.empty()) {
            // POST, the article's lines, ".", QUIT, EXIT
            ASSERT_GT(received.size(), 5u);
            received.erase(received.begin() + 1, received.end() - 3);
        } else if (c.bArticle) {
            ASSERT_GE(received.size(), 2u);
            received.clear();
        }
        EXPECT_EQ(received, c.received);
        // Even after a failure, the last status text clears the status line.
        EXPECT_EQ(m_view.texts.back(), "");
        ExpectNoTempFiles();
    }
}

// The whole article went out and its answer was lost: a second connection asks the server for
// the Message-ID before anything is told, and only a server that cannot be asked leaves the
// answer open.
TEST_F(ArticlePostTest, ALostAnswerIsAskedOfTheServerByTheMessageId) {
    // The same text as the success message in the lost-answer test against the server.
    const std::string posted = "\x93\x8a\x8d" "e\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd";
    const std::string notPosted =
        "\x93\x8a\x8d" "e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
    const struct {
        const char* name;
        std::function<void(ScriptedServer&)> again;  // the second connection; none: nobody there
        PostResult result;
        std::string message;  // empty: today's text of a lost answer
    } cases[] = {
        {"the server has it",
         [](ScriptedServer& s) {
             s.Connection().Greet("200 ok\r\n").Expect("STAT " + kMessageId,
                                                        "223 0 " + kMessageId + "\r\n");
         },
         PostResult::Posted, posted},
        {"the server has not",
         [](ScriptedServer& s) {
             s.Connection().Greet("200 ok\r\n").Expect("STAT " + kMessageId,
                                                        "430 no such article\r\n");
         },
         PostResult::NotAccepted, notPosted},
        {"the server is busy",
         [](ScriptedServer& s) { s.Connection().Greet("400 busy\r\n", {}, After::Close); },
         PostResult::ConnectionLost, ""},
        {"the answer to STAT is lost too",
         [](ScriptedServer& s) {
             s.Connection().Greet("200 ok\r\n").Expect("STAT " + kMessageId, "", {},
                                                        After::Close);
         },
         PostResult::ConnectionLost, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        // On the first connection, the server takes POST and the whole article, then closes
        // without answering.
        server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("", {}, After::Close);
        c.again(server);
        server.Start();
        nntp_testing::RedirectNntpPort(server.Port());
        std::string message;
        CArticlePost post(m_view);
        EXPECT_EQ(post.Run(m_request, FixedTime(), message), c.result);
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        // Every case opens the second connection, even when no one can answer there.
        EXPECT_EQ(server.Accepted(), 2u);
        EXPECT_EQ(post.MessageId(), kMessageId);
        // Without a definite answer, the message must be neither the posted nor the not-posted
        // text.
        if (c.message.empty()) {
            EXPECT_NE(message, posted);
            EXPECT_NE(message, notPosted);
            EXPECT_FALSE(message.empty());
        } else {
            EXPECT_EQ(message, c.message);
        }
        // Only an article the server holds is recorded as the user's own.
        EXPECT_EQ(IsRecordedOwnPost(m_folder.path(), kMessageId), c.result == PostResult::Posted);
        // Removes the record so the next case starts without it.
        std::filesystem::remove(m_folder / "posted.txt");
        ExpectNoTempFiles();
    }
}

TEST_F(ArticlePostTest, NoServerTellsTheSocketError) {
    nntp_testing::RedirectNntpPort(1);  // nothing listens there
    std::string message;
    EXPECT_EQ(CArticlePost(m_view).Run(m_request, FixedTime(), message), PostResult::NotConnected);
    // The text comes from the failed connect; only its presence is checked.
    EXPECT_FALSE(message.empty());
    ExpectNoTempFiles();
}

}  // namespace
