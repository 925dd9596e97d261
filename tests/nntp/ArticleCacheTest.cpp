// The article cache against the scripted server: the line transformation, the cache rules, and
// that only an article that arrived whole becomes a cache file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/NntpClient.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

const std::string kGreeting = "200 ready\r\n";
const std::string kGroupOk = "211 3 1 3 fj.test\r\n";

class ArticleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = m_temp.path();
        m_files = store::GroupFiles(m_work, "127.0.0.1", "fj.test");
        m_dir = m_files.Folder();
        fs::create_directories(m_dir);
        m_cache = m_files.CacheFile(kId);
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Files left in the folder besides the cache file.
    int Others() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_dir)) n += e.path() != m_cache;
        return n;
    }
    static constexpr const char* kId = "<a@b>";
    test_support::TempFolder m_temp;
    fs::path m_work, m_dir, m_cache;
    store::GroupFiles m_files;
};

// The lines one article's transformation keeps.
std::vector<std::string> TransformAll(const std::vector<std::string>& lines,
                                      textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On) {
    nntp::CArticleLineTransform transform(utf8);
    std::vector<std::string> out, written;
    for (const auto& in : lines) {
        transform.Transform(in, written);
        out.insert(out.end(), written.begin(), written.end());
    }
    transform.Finish(written);
    out.insert(out.end(), written.begin(), written.end());
    return out;
}

TEST(ArticleLineTransform, QuotedPrintableSwitchesOnForTheRestOfTheArticle) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        {{"Subject: a=41", "Content-Transfer-Encoding: quoted-printable", "", "caf=C3",
          "soft="},
         {"Subject: a=41", "Content-Transfer-Encoding: quoted-printable", "", "caf\xC3", "soft="}},
        {{"a=41", "content-transfer-encoding: QUOTED-PRINTABLE", "a=41", "Content-Transfer"},
         {"a=41", "content-transfer-encoding: QUOTED-PRINTABLE", "aA", "Content-Transfer"}},
        // A line shorter than the header name does not switch decoding on.
        {{"Content-Transfer-Encoding: quoted", "a=41"},
         {"Content-Transfer-Encoding: quoted", "a=41"}},
        {{"..", ".x", "=?ISO-2022-JP?B?GyRCNEEbKEI=?="}, {"..", ".x", "\x8a\xbf"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TransformAll(c.in), c.out) << c.in[0];
}

TEST(ArticleLineTransform, QuotedPrintableFollowsEachPart) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        {"set by a part's header, cleared at its delimiter",
         {"Content-Type: multipart/mixed; charset=x; boundary=\"=_b_=\"", "",
          "--=_b_=", "Content-Transfer-Encoding: quoted-printable", "Content-Type: text/plain", "",
          "caf=3D", "--=_B_=", "Content-Type: text/html; x=3D", "", "<a href=\"x?id=12\">",
          "--=_b_=--", "e=41"},
         {"Content-Type: multipart/mixed; charset=x; boundary=\"=_b_=\"", "",
          "--=_b_=", "Content-Transfer-Encoding: quoted-printable", "Content-Type: text/plain", "",
          "caf=", "--=_B_=", "Content-Type: text/html; x=3D", "", "<a href=\"x?id=12\">",
          "--=_b_=--", "e=41"}},
        {"quoted-printable is undone before ISO-2022-JP",
         {"Content-Transfer-Encoding: quoted-printable", "", "=1B$B4A;z=1B(B =3D"},
         {"Content-Transfer-Encoding: quoted-printable", "", "\x8a\xbf\x8e\x9a ="}},
        {"a body line that names the encoding is text",
         {"Subject: s", "", "Content-Transfer-Encoding: quoted-printable", "a=41"},
         {"Subject: s", "", "Content-Transfer-Encoding: quoted-printable", "a=41"}},
        {"a nested multipart's delimiters end parts too",
         {"Content-Type: multipart/mixed; boundary=out", "", "--out",
          "Content-Type: multipart/alternative; boundary=in", "", "--in",
          "Content-Transfer-Encoding: quoted-printable", "", "a=41", "--in", "", "a=41", "--out--"},
         {"Content-Type: multipart/mixed; boundary=out", "", "--out",
          "Content-Type: multipart/alternative; boundary=in", "", "--in",
          "Content-Transfer-Encoding: quoted-printable", "", "aA", "--in", "", "a=41", "--out--"}},
        {"a soft line break carries the ISO-2022-JP run and a cut character",
         {"Content-Transfer-Encoding: quoted-printable", "", "=1B$B4A;=", "z=1B(Bx=", "",
          "=1B$B4=", "A"},
         {"Content-Transfer-Encoding: quoted-printable", "", "\x8a\xbf=", "\x8e\x9ax=", "", "=",
          "\x8a\xbf"}},
        {"a hard line break ends the run",
         {"Content-Transfer-Encoding: quoted-printable", "", "=1B$B4A", "4A"},
         {"Content-Transfer-Encoding: quoted-printable", "", "\x8a\xbf", "4A"}},
        {"no zero byte in a cached line",
         {"Subject: \x1b$B\x9f\x21\x1b(B", "", "\x1b$B\x22\x82"},
         {"Subject: \x9f\x21", "", "\x22\x82"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TransformAll(c.in), c.out) << c.name;
}

// Text bodies whose charset is UTF-8 are kept in Shift-JIS, part by part; a quoted-printable
// soft line break that cuts a character carries it to the next line.
TEST(ArticleLineTransform, Utf8BodiesFollowEachPart) {
    const std::string kanji = "\x8a\xbf", ji = "\x8e\x9a";  // 漢, 字
    const std::string nikome = "\x93\xf1\x8d\x73\x96\xda";  // 二行目
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
        std::vector<std::string> off;  // with UTF-8 decoding off; empty: the same as in
    } cases[] = {
        {"an 8bit body and a UTF-8 word in it",
         {"Content-Type: text/plain; charset=\"UTF-8\"", "",
          "\xe6\xbc\xa2=?utf-8?B?5a2X?=", "\xf0\x9f\x98\x80\xff"},
         // 😀 kept as its three extension units; the stray byte read as "?".
         {"Content-Type: text/plain; charset=\"Shift_JIS\"", "", kanji + ji,
          "\x85" "C\x86\xB8\x86\xAD?"},
         {"Content-Type: text/plain; charset=\"UTF-8\"", "",
          "\xe6\xbc\xa2=?utf-8?B?5a2X?=", "\xf0\x9f\x98\x80\xff"}},
        // A header's raw UTF-8 is read as UTF-8 (the guess), not as the body's charset says.
        {"a header line is not a body line (the body's charset is what it becomes)",
         {"Subject: \xe6\xbc\xa2", "Content-Type: text/plain; charset=utf-8", ""},
         {"Subject: " + kanji, "Content-Type: text/plain; charset=Shift_JIS", ""},
         {}},
        {"the charset follows each part",
         {"Content-Type: multipart/mixed; boundary=b", "", "\xe6\xbc\xa2", "--b",
          "Content-Type: text/plain;", "\tcharset=utf8", "", "\xe6\xbc\xa2", "--b",
          "Content-Type: text/plain; charset=iso-2022-jp", "", "\x1b$B;z\x1b(B", "--b--",
          "\xe6\xbc\xa2"},
         {"Content-Type: multipart/mixed; boundary=b", "", "\xe6\xbc\xa2", "--b",
          "Content-Type: text/plain;", "\tcharset=Shift_JIS", "", kanji, "--b",
          "Content-Type: text/plain; charset=iso-2022-jp", "", ji, "--b--", "\xe6\xbc\xa2"},
         {"Content-Type: multipart/mixed; boundary=b", "", "\xe6\xbc\xa2", "--b",
          "Content-Type: text/plain;", "\tcharset=utf8", "", "\xe6\xbc\xa2", "--b",
          "Content-Type: text/plain; charset=iso-2022-jp", "", ji, "--b--", "\xe6\xbc\xa2"}},
        {"a soft line break that cuts a character",
         {"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
          "", "<p>=E6=BC=", "=A2=E5=AD=97=E6=", "", "=E6"},
         {"Content-Type: text/html; charset=Shift_JIS",
          "Content-Transfer-Encoding: 8bit (soft line breaks kept)", "", "<p>=", kanji + ji + "=",
          "?", "?"},
         {"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
          "", "<p>\xe6\xbc=", "\xa2\xe5\xad\x97\xe6=", "", "\xe6"}},
        // 漢字 LF 二行目 LF; the first base64 line ends inside 行.
        {"a base64 body becomes the lines of its text, and its header says 8bit and Shift_JIS",
         {"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
          "5ryi5a2XCuS6jOih", "jOebrgo="},
         {"Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit", "",
          kanji + ji, nikome},
         {"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
          "5ryi5a2XCuS6jOih", "jOebrgo="}},
        // 漢字 CR LF, then 字 without a line end; lines cut inside a group of four.
        {"the encoding named before the type, groups cut by lines, a last line without an end",
         {"Content-Transfer-Encoding: BASE64 ", "Subject: s",
          "Content-Type: text/plain; charset=UTF8", "", "5ryi5a", "2XDQo", "=", "5a2X"},
         {"Content-Transfer-Encoding: 8bit", "Subject: s",
          "Content-Type: text/plain; charset=Shift_JIS", "", kanji + ji, ji},
         {"Content-Transfer-Encoding: BASE64 ", "Subject: s",
          "Content-Type: text/plain; charset=UTF8", "", "5ryi5a", "2XDQo", "=", "5a2X"}},
        // Bad base64: stray characters are passed over, bytes that are no UTF-8 become "?", a
        // group cut off by the part's end is decoded as far as it goes; of the parts after it the
        // attachment stays base64, the text in ISO-2022-JP is decoded (whatever the UTF-8
        // setting).
        {"bad base64, then an attachment and an ISO-2022-JP text in base64",
         {"Content-Type: multipart/mixed; boundary=b",
          "",
          "--b",
          "Content-Type: text/plain; charset=utf-8",
          "Content-Transfer-Encoding: base64",
          "",
          "*** !!! ***",
          "////",
          "5a",
          "--b",
          "Content-Type: application/octet-stream",
          "Content-Transfer-Encoding: base64",
          "",
          "5ryi",
          "--b",
          "Content-Type: text/plain; charset=iso-2022-jp",
          "Content-Transfer-Encoding: base64",
          "",
          "GyRCNEEbKEI=",
          "--b--"},
         {"Content-Type: multipart/mixed; boundary=b", "", "--b",
          "Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit", "",
          "?????",
          "--b", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", "",
          "5ryi", "--b", "Content-Type: text/plain; charset=iso-2022-jp",
          "Content-Transfer-Encoding: 8bit", "", "\x8a\xbf", "--b--"},
         {"Content-Type: multipart/mixed; boundary=b",
          "",
          "--b",
          "Content-Type: text/plain; charset=utf-8",
          "Content-Transfer-Encoding: base64",
          "",
          "*** !!! ***",
          "////",
          "5a",
          "--b",
          "Content-Type: application/octet-stream",
          "Content-Transfer-Encoding: base64",
          "",
          "5ryi",
          "--b",
          "Content-Type: text/plain; charset=iso-2022-jp",
          "Content-Transfer-Encoding: 8bit",
          "",
          "\x8a\xbf",
          "--b--"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransformAll(c.in), c.out) << c.name;
        EXPECT_EQ(TransformAll(c.in, textcodec::Utf8Decoding::Off), c.off.empty() ? c.in : c.off)
            << c.name;
    }
}

TEST_F(ArticleCacheTest, FetchesOnceThenUsesTheCache) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", kGroupOk)
        .Expect("ARTICLE 2",
                "220 2 <a@b> article\r\nSubject: x\r\n\r\nbody\r\n..\r\n..foo\r\n...\r\n.\r\n",
                Delivery::Pieces(7, 0ms))
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "2", message), nntp::CacheResult::Fetched);
    EXPECT_TRUE(server.WaitDone());
    // The server's doubled dots are undone: the cache holds the lines as written.
    EXPECT_EQ(Read(m_cache), "Subject: x\r\n\r\nbody\r\n.\r\n.foo\r\n..\r\n");
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "2", message), nntp::CacheResult::Cached);
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(Others(), 0);
}

// A zero byte in an article is dropped by itself: the rest of its line and of the article stay.
TEST_F(ArticleCacheTest, AZeroByteIsDroppedAndTheRestKept) {
    using namespace std::string_literals;
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", kGroupOk)
        .Expect("ARTICLE 2",
                "220 2 <a@b> article\r\nSubject: a\0b\r\n\r\nbo\0dy\r\n\0\r\nend\r\n.\r\n"s)
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "2", message), nntp::CacheResult::Fetched);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(Read(m_cache), "Subject: ab\r\n\r\nbody\r\n\r\nend\r\n");
}

TEST_F(ArticleCacheTest, EmptyCacheFileIsFetchedAgain) {
    std::ofstream(m_cache).close();
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", kGroupOk)
        .Expect("ARTICLE 1", "220 1 <a@b>\r\nb\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "1", message), nntp::CacheResult::Fetched);
    EXPECT_EQ(Read(m_cache), "b\r\n");
}

TEST_F(ArticleCacheTest, NothingIsCachedWhenTheArticleCannotBeHad) {
    struct Case {
        const char* name;
        std::string groupReply;
        std::string articleReply;  // empty: no ARTICLE is sent
        After after;
        nntp::CacheResult want;
    } cases[] = {
        {"missing article", kGroupOk, "423 no such article\r\n", After::Continue,
         nntp::CacheResult::Unavailable},
        {"refused group", "411 no such group\r\n", "", After::Continue,
         nntp::CacheResult::Unavailable},
        {"connection breaks mid-article", kGroupOk, "220 1 <a@b>\r\nSubject: x\r\n\r\npart",
         After::Close, nntp::CacheResult::ConnectionLost},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", c.groupReply);
        if (!c.articleReply.empty()) server.Expect("ARTICLE 1", c.articleReply, {}, c.after);
        if (c.after == After::Continue) server.Expect("QUIT", "", {}, After::Close);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        std::string message;
        EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "1", message), c.want) << c.name;
        EXPECT_TRUE(message.empty()) << c.name;
        EXPECT_FALSE(fs::exists(m_cache)) << c.name;
        EXPECT_EQ(Others(), 0) << c.name;
    }
}

// The longest valid message id (250 bytes with its brackets) still has room for the name the
// download is written to before it becomes the cache file.
TEST_F(ArticleCacheTest, TheLongestMessageIdIsFetched) {
    const std::string id = "<" + std::string(250 - 10, 'x') + "@long.jp>";
    ASSERT_EQ(id.size(), 250u);
    m_cache = m_files.CacheFile(id);
    // What a killed download of the same article left: removed before the next one.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    std::ofstream(m_files.PartialCacheFile(id, std::to_string(child))) << "part";
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", kGroupOk)
        .Expect("ARTICLE 1", "220 1 " + id + "\r\nb\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, id, "1", message), nntp::CacheResult::Fetched);
    EXPECT_EQ(Read(m_files.CacheFile(id)), "b\r\n");
    EXPECT_LE(m_files.PartialCacheFile(id, "4194304").filename().string().size(), 255u);
    EXPECT_EQ(Others(), 0);
}

// A download that cannot end by itself: a server that sends one short line now and then (never
// silent long enough for the idle limit), and one that stalls. It ends at the overall time limit,
// or when the pump says stop; nothing is cached either way.
TEST_F(ArticleCacheTest, ADownloadEndsAtItsTimeLimitOrWhenStopped) {
    struct Case {
        const char* name;
        bool bTrickle;  // one line every 20 ms without end; otherwise a stall after the status
        bool bStop;     // the pump stops the download once ARTICLE was sent
        nntp::CacheResult want;
    } cases[] = {
        {"trickle, over the time limit", true, false, nntp::CacheResult::ConnectionLost},
        {"trickle, stopped", true, true, nntp::CacheResult::Stopped},
        {"stall, stopped", false, true, nntp::CacheResult::Stopped},
    };
    for (const Case& c : cases) {
        // Stopped cases get a limit they never reach.
        nntp_testing::SetArticleTimeBase(c.bStop ? std::chrono::milliseconds(1h) : 300ms);
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", kGroupOk);
        const std::string status = "220 1 <a@b> article\r\nSubject: x\r\n\r\n";
        if (c.bTrickle)
            server.ExpectStream(
                "ARTICLE 1", status,
                [](std::size_t, std::string& chunk) {
                    chunk = "line\r\n";
                    return true;
                },
                {}, 20ms);
        else
            server.Expect("ARTICLE 1", status, {}, After::Stall);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        std::string message;
        const auto pump = [&] {
            // Stopped only where the time limit alone could never end it.
            return !c.bStop || server.Received().size() < 2;
        };
        EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "1", message,
                                            textcodec::Utf8Decoding::On, pump),
                  c.want)
            << c.name;
        EXPECT_TRUE(message.empty()) << c.name;
        EXPECT_FALSE(fs::exists(m_cache)) << c.name;
        EXPECT_EQ(Others(), 0) << c.name;
    }
    nntp_testing::SetArticleTimeBase(0ms);
}

// The limit grows with what arrived: a large article that keeps coming is never cut.
TEST(ArticleTimeLimit, GrowsWithTheBytesReceived) {
    EXPECT_EQ(nntp::ArticleTimeLimit(0), nntp::kArticleTimeBase);
    EXPECT_EQ(nntp::ArticleTimeLimit(10 * nntp::kArticleBytesPerSecond),
              nntp::kArticleTimeBase + std::chrono::seconds(10));
}

TEST_F(ArticleCacheTest, RefusedGreetingLeavesNoFileAndSaysWhy) {
    ScriptedServer server;
    server.Greet("400 go away\r\n", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::string message;
    EXPECT_EQ(nntp::EnsureArticleCached(m_files, kId, "1", message),
              nntp::CacheResult::NotConnected);
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(fs::exists(m_cache));
    EXPECT_EQ(Others(), 0);
}

}  // namespace
