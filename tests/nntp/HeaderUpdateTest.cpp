// The header update against the scripted server: the range and its resume, rows found by message
// id and updated in place, the header line rules, odd replies, stopping, and the sender split.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "platform/Profile.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/Iconv.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

const std::string kGreeting = "200 scripted ready\r\n";
const std::string kHost = "127.0.0.1";
const std::string kGroup = "fj.test";

using test_support::Sjis;
std::string Word(const std::string& utf8) {
    return std::string("=?ISO-2022-JP?B?") + CTextConverter::Base64Encode(test_support::Jis(utf8)) +
           "?=";
}

// A HEAD reply: status line, the header lines, the end.
std::string Head(long n, std::initializer_list<std::string> lines) {
    std::string reply = "221 " + std::to_string(n) + " <x> head\r\n";
    for (const auto& l : lines) reply += l + "\r\n";
    return reply + ".\r\n";
}
std::string Article(long n) {
    const std::string id = "<a" + std::to_string(n) + "@example.jp>";
    return Head(n, {"From: User " + std::to_string(n) + " <u" + std::to_string(n) + "@example.jp>",
                    "Subject: subject " + std::to_string(n), "Message-ID: " + id,
                    "Date: Mon, 1 Jan 2024 10:00:00 +0900"});
}
std::string GroupReply(long first, long last) {
    return "211 " + std::to_string(last - first + 1) + " " + std::to_string(first) + " " +
           std::to_string(last) + " " + kGroup + "\r\n";
}

// Records what the update shows; PumpMessages reports closing from the given call on.
class RecordingView : public IHeaderUpdateView {
public:
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    void SetProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void SetProgressPos(int pos) override { positions.push_back(pos); }
    bool PumpMessages() override {
        ++pumps;
        return true;
    }

    std::vector<std::string> status;
    std::pair<int, int> range{-1, -1};
    std::vector<int> positions;
    long pumps = 0;
};

struct MailRow {
    std::string name, mail, server, group;
    bool operator==(const MailRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const MailRow& r) {
    return os << r.name << "|" << r.mail << "|" << r.server << "|" << r.group;
}

class HeaderUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_temp.path();
        m_request = {store::GroupFiles(m_dir, kHost, kGroup), m_dir / "kestro.mdb", true};
        // The main database exists once a server is registered.
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_request.mdbPath, "", 0));
    }

    fs::path Folder() const { return m_request.files.Folder(); }
    fs::path Mdb() const { return m_request.files.HeaderMdb(); }
    fs::path Ini() const { return m_request.files.HeaderIni(); }
    std::string IniValue(const char* key) const {
        return platform::GetPrivateProfileString("HEADER", key, "-", 128, Ini());
    }

    HeaderUpdateResult Update(ScriptedServer& server, bool latestOnly = true) {
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        m_request.bLatestOnly = latestOnly;
        CHeaderUpdate update(m_view);
        const HeaderUpdateResult result = update.Run(m_request, m_message);
        m_nRefused = update.RefusedCount();
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        return result;
    }

    std::vector<MailRow> Senders() const {
        std::vector<MailRow> rows;
        CDbTable t;
        if (!t.Open(personal::kMailTable, m_request.mdbPath)) return rows;
        const long n = t.GetCount();
        t.GoTo(0);
        for (long i = 0; i < n; ++i, t.MoveNext()) {
            MailRow r;
            t.GetField("Name", "", r.name);
            t.GetField("Mail", "", r.mail);
            t.GetField("Server", "", r.server);
            t.GetField("Group", "", r.group);
            rows.push_back(r);
        }
        return rows;
    }

    test_support::TempFolder m_temp;
    fs::path m_dir;
    test_support::CollectingRequest m_request;
    RecordingView m_view;
    std::string m_message;
    long m_nRefused = 0;  // RefusedCount() of the last update
};

TEST_F(HeaderUpdateTest, StoresOneRowPerArticleWithItsKeysAndSenders) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1), Delivery::Pieces(5, 0ms))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3",
                Head(3, {"Path: x", "from: " + Word("山田太郎") + " <taro@example.jp>",
                         "SUBJECT: Re: " + Word("日本語の記事"), "Message-ID: <a3@example.jp>",
                         "References: <a1@example.jp> <a2@example.jp>",
                         "Content-Type: text/plain; charset=ISO-2022-JP"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    EXPECT_EQ(server.Received().back(), "QUIT");

    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Num, "1");
    EXPECT_EQ(rows[0].MESID, "<a1@example.jp>");
    EXPECT_EQ(rows[0].SUB, "subject 1");
    EXPECT_EQ(rows[0].DATE, "Mon, 1 Jan 2024 10:00:00 +0900");
    EXPECT_EQ(rows[0].REF, "");
    EXPECT_EQ(rows[2].FROM, Sjis("山田太郎 <taro@example.jp>"));
    EXPECT_EQ(rows[2].SUB, Sjis("Re: 日本語の記事"));
    EXPECT_EQ(rows[2].REF, "<a2@example.jp>");
    EXPECT_EQ(rows[2].MEDIA, "text/plain; charset=ISO-2022-JP");
    EXPECT_EQ(IniValue("count"), "3");
    EXPECT_EQ(IniValue("MIN"), "1");
    EXPECT_EQ(IniValue("LASTHEADER"), "3");

    EXPECT_EQ(m_view.status.front(), ReadingHeaderText(1, 3));
    EXPECT_EQ(m_view.status.back(), Sjis("ヘッダー読み取り中 : 3 / 3 "));
    EXPECT_EQ(m_view.range, std::make_pair(1, 3));
    EXPECT_EQ(m_view.positions, (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(Senders(), (std::vector<MailRow>{
                             {"User 1", "u1@example.jp,127.0.0.1", kHost, kGroup},
                             {"User 2", "u2@example.jp,127.0.0.1", kHost, kGroup},
                             {Sjis("山田太郎"), "taro@example.jp,127.0.0.1", kHost, kGroup}}));
}

TEST_F(HeaderUpdateTest, LatestOnlyResumesAtLastHeaderWithOneHead) {
    {
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("GROUP fj.test", GroupReply(1, 2))
            .Expect("HEAD 1", Article(1))
            .Expect("HEAD 2", Article(2))
            .Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    }
    ASSERT_TRUE(store::MarkRead(Mdb(), "2"));
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 2))
        .Expect("HEAD 2", Head(2, {"Subject: changed", "Message-ID: <a2@example.jp>"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "HEAD 2", "QUIT"}));
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].SUB, "changed");
    EXPECT_EQ(rows[1].FROM, "");  // every value is replaced by the new header's
    EXPECT_EQ(rows[1].READ, "YES");
}

// A group reset or renumbered on the server leaves LASTHEADER outside the new range: the update
// starts again at the first article instead of never fetching anything.
TEST_F(HeaderUpdateTest, LatestOnlyOutsideTheRangeFetchesFromTheFirstArticle) {
    struct Case {
        const char* name;
        const char* lastHeader;
        long first, last;
    } cases[] = {
        {"above last (group reset)", "500", 1, 2},
        {"below first", "3", 10, 11},
    };
    ASSERT_TRUE(m_request.files.MakeFolder());
    for (const Case& c : cases) {
        platform::WritePrivateProfileString("HEADER", "LASTHEADER", c.lastHeader, Ini());
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(c.first, c.last));
        for (long n = c.first; n <= c.last; ++n)
            server.Expect("HEAD " + std::to_string(n), Article(n));
        server.Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server), HeaderUpdateResult::Completed) << c.name;
        EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(c.last)) << c.name;
        EXPECT_EQ(IniValue("MIN"), std::to_string(c.first)) << c.name;
    }
}

TEST_F(HeaderUpdateTest, ClearedCheckBoxFetchesTheRangeAgainAndUpdatesRowsInPlace) {
    for (int round = 0; round < 2; ++round) {
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 3));
        for (long n = 1; n <= 3; ++n) server.Expect("HEAD " + std::to_string(n), Article(n));
        server.Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server, false), HeaderUpdateResult::Completed);
        if (round == 0) {
            ASSERT_TRUE(store::MarkRead(Mdb(), "1"));
            ASSERT_TRUE(store::MarkRead(Mdb(), "3"));
        }
    }
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].READ, "YES");
    EXPECT_EQ(rows[1].READ, "");
    EXPECT_EQ(rows[2].READ, "YES");
    EXPECT_EQ(Senders().size(), 3u);  // known senders are not added again
}

TEST(HeaderLineParser, JoinsContinuationsAndMatchesHeaderNames) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        HeaderValues want;
        std::string ref;
    } cases[] = {
        {"TAB continuation between plain words becomes one blank",
         {"Subject: first half", "\tsecond half"},
         {"", "", "first half second half", "", "", ""},
         ""},
        {"TAB continuation inside Japanese text adds nothing",
         {"Subject: " + Sjis("長い件"), "\t" + Sjis("名です")},
         {"", "", Sjis("長い件名です"), "", "", ""},
         ""},
        {"TAB continuation inside ISO-2022-JP text adds nothing",
         {"Subject: \x1b$BD9$$7o\x1b(B", "\t\x1b$BL>\x1b(B"},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"TAB continuation of Japanese text before a plain word",
         {"Subject: " + Sjis("件名"), "\t(2)"},
         {"", "", Sjis("件名") + " (2)", "", "", ""},
         ""},
        {"Shift_JIS words folded inside a character",
         {"Subject: =?shift_jis?B?k/qW?=", "\t=?shift_jis?B?ew==?="},
         {"", "", Sjis("日本"), "", "", ""},
         ""},
        {"EUC-JP words folded inside a character",
         {"Subject: =?EUC-JP?B?xvzL?=", " =?euc-jp?B?3A==?="},
         {"", "", Sjis("日本"), "", "", ""},
         ""},
        {"blank continuation keeps its blank",
         {"Subject: first half", " second half"},
         {"", "", "first half second half", "", "", ""},
         ""},
        {"encoded words on both lines",
         {"Subject: " + Word("長い"), "\t" + Word("件名")},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"encoded words folded with a blank lose the blank",
         {"Subject: " + Word("長い"), " " + Word("件"), "  " + Word("名")},
         {"", "", Sjis("長い件名"), "", "", ""},
         ""},
        {"a fold between a word and text keeps its blank",
         {"Subject: " + Word("長い"), " (2)", " " + Word("件名")},
         {"", "", Sjis("長い (2) 件名"), "", "", ""},
         ""},
        {"folded References on a TAB keeps the ids apart by one blank",
         {"References: <r1@x> <r2@x>", "\t<r3@x>"},
         {"", "", "", "", "", "<r1@x> <r2@x> <r3@x>"},
         "<r3@x>"},
        {"folded References on a blank",
         {"References: <r1@x> <r2@x>", " <r3@x>"},
         {"", "", "", "", "", "<r1@x> <r2@x> <r3@x>"},
         "<r3@x>"},
        {"continuation after an unknown header is dropped",
         {"Subject: s", "X-Face: abc", "\tdef", " ghi"},
         {"", "", "s", "", "", ""},
         ""},
        {"continuation before any header is dropped",
         {"\torphan", "From: a@b"},
         {"", "a@b", "", "", "", ""},
         ""},
        {"a later header replaces an earlier one",
         {"Subject: one", "\tmore", "Subject: two"},
         {"", "", "two", "", "", ""},
         ""},
        {"names ignore case, value two characters after the colon",
         {"MESSAGE-ID: <m@x>", "content-type:xtext/plain", "DaTe:", "FROM:ab"},
         {"<m@x>", "b", "", "", "text/plain", ""},
         ""},
        {"one reference without blank is all of it",
         {"References: <only@x>"},
         {"", "", "", "", "", "<only@x>"},
         "<only@x>"},
    };
    for (const Case& c : cases) {
        CHeaderLineParser parser;
        for (const auto& line : c.lines) parser.Feed(line);
        const HeaderValues& v = parser.Values();
        EXPECT_EQ(v.strMessageId, c.want.strMessageId) << c.name;
        EXPECT_EQ(v.strFrom, c.want.strFrom) << c.name;
        EXPECT_EQ(v.strSubject, c.want.strSubject) << c.name;
        EXPECT_EQ(v.strDate, c.want.strDate) << c.name;
        EXPECT_EQ(v.strContentType, c.want.strContentType) << c.name;
        EXPECT_EQ(v.strReferences, c.want.strReferences) << c.name;
        EXPECT_EQ(parser.LastReference(), c.ref) << c.name;
    }
}

TEST(HeaderLineParser, LongJapaneseSubjectsFoldedAsPythonWritesThem) {
    // Python's email package splits a long subject into many encoded words, folded with blanks.
    const auto output = test_support::RunPython(R"(
import sys
from email.header import Header
subject = sys.stdin.read()
for width in (30, 60, 76):
    print(Header(subject, 'iso-2022-jp', maxlinelen=width).encode(linesep='\n').encode().hex())
)",
                                                "長い件名を分けて送る。これは折り返しの確認です");
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream forms(*output);
    int count = 0;
    for (std::string hex; forms >> hex; ++count) {
        const std::string value = test_support::FromHex(hex);
        CHeaderLineParser parser;
        std::istringstream lines("Subject: " + value);
        for (std::string line; std::getline(lines, line);) parser.Feed(line);
        EXPECT_EQ(parser.Values().strSubject,
                  Sjis("長い件名を分けて送る。これは折り返しの確認です"))
            << value;
    }
    EXPECT_EQ(count, 3);
}

// Folded between two UTF-8 words that cut a character, the subject still comes out whole; a cut
// that nothing completes shows as "?".
TEST(HeaderLineParser, Utf8CharacterCutAcrossAFold) {
    const std::string subject = "日本語の件名";  // three bytes a character
    auto b = [](std::string_view bytes) {
        return "=?UTF-8?B?" + std::string(CTextConverter::Base64Encode(std::string(bytes))) + "?=";
    };
    auto q = [](std::string_view bytes) {
        std::string word = "=?utf-8?q?";
        for (unsigned char c : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", c);
            word += hex;
        }
        return word + "?=";
    };
    const std::string_view u = subject;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string subject;
        std::string from;
    };
    const std::vector<Case> cases = {
        {"B, folded on a blank",
         {"Subject: " + b(u.substr(0, 7)), " " + b(u.substr(7))},
         Sjis("日本語の件名"),
         ""},
        {"B, folded on a TAB",
         {"Subject: " + b(u.substr(0, 4)), "\t" + b(u.substr(4))},
         Sjis("日本語の件名"),
         ""},
        {"Q, three lines each cut",
         {"Subject: " + q(u.substr(0, 2)), "  " + q(u.substr(2, 6)), " " + q(u.substr(8))},
         Sjis("日本語の件名"),
         ""},
        {"the next header does not complete it",
         {"Subject: " + b(u.substr(0, 7)), "From: a@b"},
         Sjis("日本") + "?",
         "a@b"},
        {"the header ends on the cut",
         {"From: a@b", "Subject: " + b(u.substr(0, 8))},
         Sjis("日本") + "??",
         "a@b"},
        {"text after the cut word keeps it apart",
         {"Subject: " + b(u.substr(0, 7)) + " x", " " + b(u.substr(7))},
         Sjis("日本") + "? x ??" + Sjis("の件名"),
         ""},
    };
    for (const Case& c : cases) {
        CHeaderLineParser parser;
        for (const auto& line : c.lines) parser.Feed(line);
        parser.End();
        EXPECT_EQ(parser.Values().strSubject, c.subject) << c.name;
        EXPECT_EQ(parser.Values().strFrom, c.from) << c.name;
    }
}

// A reply whose References header is folded with a TAB is threaded under the article it answers.
TEST_F(HeaderUpdateTest, ReplyWithReferencesFoldedOnATabIsThreadedUnderItsParent) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3", Head(3, {"Subject: Re: subject 2", "Message-ID: <a3@example.jp>",
                                   "References: <a1@example.jp>", "\t<a2@example.jp>"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);

    std::vector<store::HeaderTreeRow> entries;
    store::CHeaderTreeWalk walk(m_request.files);
    for (store::HeaderTreeRow row; walk.Next(row);) entries.push_back(row);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(store::ReadHeaders(Mdb())[2].REF, "<a2@example.jp>");
    EXPECT_EQ(entries[2].parent, entries[1].entry);
}

TEST(HeaderLineParser, LongValuesAreCutOnCharacterBoundaries) {
    const std::string kanji = Sjis("漢");  // two bytes
    CHeaderLineParser parser;
    parser.Feed("References: <a@x> <b@x>");
    parser.Feed("\t" + std::string(9000, 'r'));
    parser.Feed("Subject: a" + std::string(CHeaderLineParser::kValueSize, 'b'));
    parser.Feed("\t" + kanji);
    parser.Feed("From: xy");
    for (int i = 0; i < 200; ++i) parser.Feed(" " + kanji + kanji + kanji);
    const HeaderValues& v = parser.Values();
    EXPECT_EQ(v.strReferences.size(), CHeaderLineParser::kReferencesSize - 1);
    EXPECT_EQ(v.strSubject.size(), CHeaderLineParser::kValueSize);
    EXPECT_EQ(parser.LastReference(), std::string(255, 'r'));  // the folded id is one of its own

    // "xy" and runs of " 漢漢漢": a character spans bytes 1022 and 1023, so the sender split's
    // 1023 bytes end before it.
    std::string name, address;
    SplitSender(v.strFrom, name, address);
    EXPECT_EQ(name, "xy");
    EXPECT_EQ(address.size(), 1019u);
    EXPECT_EQ(address.substr(address.size() - 2), kanji);
}

TEST_F(HeaderUpdateTest, LongValuesAreStoredCutToTheField) {
    const std::string kanji = Sjis("漢");
    const std::string subject = "xy" + [&] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += kanji;
        return s;
    }();
    // A message id is never cut (a cut one could not fetch its article): one that fills the
    // field is stored whole, a longer one leaves its header out.
    const std::string fitting = "<" + std::string(253, 'm') + ">";
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 2))
        .Expect("HEAD 1", Head(1, {"Subject: " + subject, "Message-ID: " + fitting,
                                   "From: " + std::string(300, 'f') + "@example.jp"}))
        .Expect("HEAD 2", Head(2, {"Subject: s", "Message-ID: <" + std::string(300, 'm') + ">",
                                   "From: other@example.jp"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    EXPECT_EQ(m_nRefused, 1);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].SUB, subject.substr(0, 254));  // "xy" and 126 characters
    EXPECT_EQ(rows[0].MESID.size(), 255u);
    EXPECT_EQ(rows[0].MESID, fitting);
    ASSERT_EQ(Senders().size(), 1u);
    EXPECT_EQ(Senders()[0].mail.size(), 255u);
}

TEST_F(HeaderUpdateTest, ArticlesWithoutMessageIdShareOneRow) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Head(1, {"Subject: no id one"}))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3", Head(3, {"Subject: no id two", "From: "}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Num, "3");
    EXPECT_EQ(rows[0].MESID, "");
    EXPECT_EQ(rows[0].SUB, "no id two");
    // A header without From is collected with an empty name and address, once per server.
    EXPECT_EQ(Senders(),
              (std::vector<MailRow>{{"", ",127.0.0.1", kHost, kGroup},
                                    {"User 2", "u2@example.jp,127.0.0.1", kHost, kGroup}}));
}

TEST_F(HeaderUpdateTest, MissingArticlesAndOddRepliesAreSkipped) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 4))
        .Expect("HEAD 1", "423 no such article\r\n")
        .Expect("HEAD 2", "412 no newsgroup selected\r\n")
        .Expect("HEAD 3", "\r\n")
        .Expect("HEAD 4", Article(4))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Num, "4");
    EXPECT_EQ(IniValue("LASTHEADER"), "4");
}

TEST_F(HeaderUpdateTest, ALongRangeAskedForAheadKeepsEveryReplyWithItsArticle) {
    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 30));
    std::vector<std::string> want;
    for (long n = 1; n <= 30; ++n) {
        const bool missing = n % 4 == 0 || n == 30;
        server.Expect("HEAD " + std::to_string(n),
                      missing ? std::string("423 no such article\r\n") : Article(n),
                      Delivery::Pieces(7, 0ms));
        if (!missing) want.push_back(std::to_string(n));
    }
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    std::vector<std::string> nums;
    for (const auto& row : store::ReadHeaders(Mdb())) {
        EXPECT_EQ(row.SUB, "subject " + row.Num);
        EXPECT_EQ(row.MESID, "<a" + row.Num + "@example.jp>");
        nums.push_back(row.Num);
    }
    EXPECT_EQ(nums, want);
    EXPECT_EQ(IniValue("LASTHEADER"), "29");
}

TEST_F(HeaderUpdateTest, FirstAfterLastSendsNoHeadButWritesTheRange) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 0 10 9 fj.test\r\n")
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "QUIT"}));
    EXPECT_EQ(IniValue("count"), "9");
    EXPECT_EQ(IniValue("MIN"), "10");
    EXPECT_EQ(IniValue("LASTHEADER"), "-");
}

TEST_F(HeaderUpdateTest, RefusedGroupSendsTheClosingLinesOnly) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "411 no such group\r\n")
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::GroupRefused);
    EXPECT_EQ(m_message, "");
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "QUIT"}));
    EXPECT_TRUE(fs::exists(Mdb()));
    EXPECT_EQ(CountRecords("Header", Mdb()), 0);
    EXPECT_EQ(IniValue("count"), "-");
}

TEST_F(HeaderUpdateTest, FailedConnectionGivesItsMessageAndStillCreatesTheTable) {
    // A port nothing listens on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    test_support::ScopedPortRedirect redirect(ntohs(addr.sin_port));
    CHeaderUpdate update(m_view);
    EXPECT_EQ(update.Run(m_request, m_message), HeaderUpdateResult::NotConnected);
    EXPECT_EQ(m_message.rfind(Sjis(" 接続エラーが発生しました '"), 0), 0u) << m_message;
    EXPECT_EQ(CountRecords("Header", Mdb()), 0);

    ScriptedServer server;
    server.Greet("502 go away\r\n", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::NotConnected);
    EXPECT_EQ(m_message, Sjis(" 接続エラーが発生しました '502' "));
}

TEST_F(HeaderUpdateTest, ClosingTheWindowKeepsWhatWasStoredAndTheNextUpdateResumes) {
    {
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("GROUP fj.test", GroupReply(1, 5))
            .Expect("HEAD 1", Article(1))
            .Expect("HEAD 2", Article(2))
            .Expect("HEAD 3", Article(3))  // 3 to 5 asked for ahead, never read
            .Expect("HEAD 4", Article(4))
            .Expect("HEAD 5", Article(5))
            .Expect("QUIT", "", {}, After::Close);
        // The window closes while the third article's status is shown.
        struct ClosingView : RecordingView {
            bool PumpMessages() override { return status.size() < 3; }
        } view;
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        CHeaderUpdate update(view);
        EXPECT_EQ(update.Run(m_request, m_message), HeaderUpdateResult::Stopped);
        EXPECT_EQ(update.LastStored(), 2);
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }
    EXPECT_EQ(IniValue("LASTHEADER"), "2");
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 2u);

    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 5));
    for (long n = 2; n <= 5; ++n) server.Expect("HEAD " + std::to_string(n), Article(n));
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::Completed);
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 5u);
}

TEST_F(HeaderUpdateTest, BrokenConnectionStoresNoPartHeader) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1))
        .Expect("HEAD 2", "221 2 <a2@example.jp> head\r\nSubject: half", {}, After::Close);
    EXPECT_EQ(Update(server), HeaderUpdateResult::ConnectionLost);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(IniValue("LASTHEADER"), "1");
}

TEST(SplitSender, TheFormsOfAFromHeader) {
    struct Case {
        std::string from, name, address;
    } cases[] = {
        {"<taro@example.jp>", "taro@example.jp", "taro@example.jp"},
        {"taro@example.jp", "taro@example.jp", "taro@example.jp"},
        {"\"Taro Yamada\" <taro@example.jp>", "Taro Yamada", "taro@example.jp"},
        {"Taro Yamada <taro@example.jp>", "Taro Yamada", "taro@example.jp"},
        {"taro@example.jp (Taro Yamada)", "(Taro Yamada)", "taro@example.jp"},
        {"<taro@example.jp> (Taro)", "(Taro)", "taro@example.jp"},
        {Sjis("山田　太郎 <taro@example.jp>"), Sjis("山田　太郎"), "taro@example.jp"},
        {"Taro <taro@example.jp> ", "Taro", "taro@example.jp"},
        {"", "", ""},
        {"Taro Yamada", "Taro", "Yamada"},
        {"\"unclosed <taro@example.jp>", "", "unclosed <taro@example.jp"},
        {"<unclosed taro@example.jp", "", "unclosed taro@example.jp"},
    };
    for (const Case& c : cases) {
        std::string name = "old", address = "old";
        SplitSender(c.from, name, address);
        EXPECT_EQ(name, c.name) << c.from;
        EXPECT_EQ(address, c.address) << c.from;
    }
}

}  // namespace
