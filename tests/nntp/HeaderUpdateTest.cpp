// The header update against the scripted server: the range and its resume, rows found by message
// id and updated in place, odd replies, stopping.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "platform/Profile.h"
#include "platform/net/WsaError.h"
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

// The greeting every script opens with; the update needs a 200 greeting to go on, while the test
// with a 502 greeting ends in NotConnected.
const std::string kGreeting = "200 scripted ready\r\n";
const std::string kHost = "127.0.0.1";
// The group in every GROUP, LISTGROUP and Xref line of the scripts, and the Group column expected
// of each collected sender.
const std::string kGroup = "fj.test";

using test_support::JisWord;
using test_support::Sjis;

// A HEAD reply: status line, the header lines, the end.
std::string Head(long n, std::initializer_list<std::string> lines) {
    // The status line always carries "<x>", so the stored message id can only come from a
    // Message-ID header line. For example, Head(2, {"Subject: s"}) gives "221 2 <x>
    // head\r\nSubject: s\r\n.\r\n".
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
// The count is the width of the range, so (1, 3) gives "211 3 1 3 fj.test". No script follows such
// a reply with LISTGROUP. The sparse-group tests write their GROUP replies by hand with a smaller
// count, and those lead to LISTGROUP.
std::string GroupReply(long first, long last) {
    return "211 " + std::to_string(last - first + 1) + " " + std::to_string(first) + " " +
           std::to_string(last) + " " + kGroup + "\r\n";
}

// Records what the update shows; PumpMessages reports closing from the given call on.
class RecordingView : public nntp::IHeaderUpdateView {
public:
    // Keeps every status line in order; tests check the first and the last one.
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    // Stays {-1, -1} unless the update sets a range, so the equality check proves the call was
    // made.
    void SetProgressRange(int lower, int upper) override { range = {lower, upper}; }
    // One entry per stored article. With OVER the entries are article numbers, not counts, as the
    // sparse overview test shows.
    void SetProgressPos(int pos) override { positions.push_back(pos); }
    // Always returning true keeps the update running to the end. ClosingView overrides this to
    // make the window close partway through.
    bool PumpMessages() override {
        ++pumps;
        return true;
    }

    std::vector<std::string> status;
    std::pair<int, int> range{-1, -1};
    std::vector<int> positions;
    long pumps = 0;
};

// One row of the address-book mail table, in the four columns Senders reads.
struct MailRow {
    std::string name, mail, server, group;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const MailRow&) const = default;
};
// Prints a row with '|' between its columns, so a failed comparison shows the rows that differ.
std::ostream& operator<<(std::ostream& os, const MailRow& r) {
    return os << r.name << "|" << r.mail << "|" << r.server << "|" << r.group;
}

class HeaderUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_temp.path();
        // The group's files live under the temporary folder, and the main database lies beside
        // them in the same folder.
        m_request = {store::GroupFiles(m_dir, kHost, kGroup), m_dir / "kestro.mdb", true};
        // The main database exists once a server is registered.
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_request.mdbPath, "", 0));
    }

    // The group's folder, its header database and its header ini all come from the request's group
    // files. Tests write LASTHEADER to that ini to set up a resume.
    fs::path Folder() const { return m_request.files.Folder(); }
    fs::path Mdb() const { return m_request.files.HeaderMdb(); }
    fs::path Ini() const { return m_request.files.HeaderIni(); }
    // The "-" default is what comes back when a key was never written, so comparing against "-"
    // checks that the update left the key out.
    std::string IniValue(const char* key) const {
        return platform::GetPrivateProfileString("HEADER", key, "-", 128, Ini());
    }

    // The port redirect is made after Start, so the server's port is known, and it lasts only for
    // this call. Each call builds a new CHeaderUpdate, so one round can pass only its files and
    // database to the next. RefusedCount and Reason are read before the object goes out of scope.
    nntp::HeaderUpdateResult Update(ScriptedServer& server, bool latestOnly = true) {
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        m_request.bLatestOnly = latestOnly;
        nntp::CHeaderUpdate update(m_view);
        const nntp::HeaderUpdateResult result = update.Run(m_request, m_message);
        m_nRefused = update.RefusedCount();
        m_reason = update.Reason();
        // These checks run after Run returns, so a script that was not finished, or a failure the
        // server recorded, fails the test even when the result matches.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        return result;
    }

    std::vector<MailRow> Senders() const {
        std::vector<MailRow> rows;
        CDbTable t;
        // The mail table lives in the main database, not the group's header database. A table that
        // cannot be opened yields no rows, which an empty expectation also accepts.
        if (!t.Open(personal::kMailTable, m_request.mdbPath)) return rows;
        const long n = t.GetCount();
        // The rows are read in table order, from the first row, with one MoveNext after each. The
        // count is fetched once, before the loop.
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
    std::string m_reason;  // Reason() of the last update
};

TEST_F(HeaderUpdateTest, StoresOneRowPerArticleWithItsKeysAndSenders) {
    ScriptedServer server;
    // HEAD 1 is delivered with Delivery::Pieces, so its reply has to be put back together across
    // several reads. Article 3 uses lower-case and upper-case header names, a leading Path line
    // and encoded words, and still fills FROM and SUB.
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1), Delivery::Pieces(5, 0ms))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3",
                Head(3, {"Path: x", "from: " + JisWord("山田太郎") + " <taro@example.jp>",
                         "SUBJECT: Re: " + JisWord("日本語の記事"), "Message-ID: <a3@example.jp>",
                         "References: <a1@example.jp> <a2@example.jp>",
                         "Content-Type: text/plain; charset=ISO-2022-JP"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    EXPECT_EQ(server.Received().back(), "QUIT");

    // Rows come back in article order, so index 0 is article 1.
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Num, "1");
    EXPECT_EQ(rows[0].MESID, "<a1@example.jp>");
    EXPECT_EQ(rows[0].SUB, "subject 1");
    EXPECT_EQ(rows[0].DATE, "Mon, 1 Jan 2024 10:00:00 +0900");
    // With no References header, REF stays empty.
    EXPECT_EQ(rows[0].REF, "");
    // Encoded words are decoded and stored converted by the Sjis helper; the name and address stay
    // in one FROM value.
    EXPECT_EQ(rows[2].FROM, Sjis("山田太郎 <taro@example.jp>"));
    EXPECT_EQ(rows[2].SUB, Sjis("Re: 日本語の記事"));
    EXPECT_EQ(rows[2].REF, "<a2@example.jp>");
    // MEDIA keeps the Content-Type value whole, parameters included.
    EXPECT_EQ(rows[2].MEDIA, "text/plain; charset=ISO-2022-JP");
    // For this range, "count" is 3. The first-after-last test shows that it follows the last
    // number of the GROUP reply, not its count: "211 0 10 9" writes 9.
    EXPECT_EQ(IniValue("count"), "3");
    EXPECT_EQ(IniValue("MIN"), "1");
    // LASTHEADER is the last article stored, which is where a latest-only update resumes.
    EXPECT_EQ(IniValue("LASTHEADER"), "3");

    // One status line per article: the first is built by ReadingHeaderText(1, 3), and the last
    // shows "3 / 3".
    EXPECT_EQ(m_view.status.front(), nntp::ReadingHeaderText(1, 3));
    EXPECT_EQ(m_view.status.back(), Sjis("ヘッダー読み取り中 : 3 / 3 "));
    EXPECT_EQ(m_view.range, std::make_pair(1, 3));
    // The progress range is the GROUP range, and each stored article moves the position to its
    // number.
    EXPECT_EQ(m_view.positions, (std::vector<int>{1, 2, 3}));

    // The name comes from the From phrase and the address from inside the angle brackets. Each
    // sender appears once, in the order the articles came.
    EXPECT_EQ(Senders(), (std::vector<MailRow>{
                             {"User 1", "u1@example.jp,127.0.0.1", kHost, kGroup},
                             {"User 2", "u2@example.jp,127.0.0.1", kHost, kGroup},
                             {Sjis("山田太郎"), "taro@example.jp,127.0.0.1", kHost, kGroup}}));
}

TEST_F(HeaderUpdateTest, LatestOnlyResumesAtLastHeaderWithOneHead) {
    {
        // The first round stores articles 1 and 2, which leaves LASTHEADER at 2 for the
        // latest-only round that follows.
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("GROUP fj.test", GroupReply(1, 2))
            .Expect("HEAD 1", Article(1))
            .Expect("HEAD 2", Article(2))
            .Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    }
    ASSERT_TRUE(store::MarkRead(Mdb(), "2"));
    ScriptedServer server;
    // Resuming at LASTHEADER re-fetches article 2 itself, so one HEAD is all this round sends.
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 2))
        .Expect("HEAD 2", Head(2, {"Subject: changed", "Message-ID: <a2@example.jp>"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "HEAD 2", "QUIT"}));
    const auto rows = store::ReadHeaders(Mdb());
    // Article 2 is found again by its message id, so its row is updated rather than a third row
    // added.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].SUB, "changed");
    EXPECT_EQ(rows[1].FROM, "");  // every value is replaced by the new header's
    // The read mark set between the rounds survives the update in place.
    EXPECT_EQ(rows[1].READ, "YES");
}

// A group reset or renumbered on the server leaves LASTHEADER outside the new range: the update
// starts again at the first article instead of never fetching anything.
TEST_F(HeaderUpdateTest, LatestOnlyOutsideTheRangeFetchesFromTheFirstArticle) {
    // In both cases LASTHEADER lies outside the range: 500 is above a last of 2, and 3 is below a
    // first of 10.
    struct Case {
        const char* name;
        const char* lastHeader;
        long first, last;
    } cases[] = {
        {"above last (group reset)", "500", 1, 2},
        {"below first", "3", 10, 11},
    };
    // The folder has to exist before its ini can be written, because no update has run yet to
    // create it.
    ASSERT_TRUE(m_request.files.MakeFolder());
    for (const Case& c : cases) {
        platform::WritePrivateProfileString("HEADER", "LASTHEADER", c.lastHeader, Ini());
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(c.first, c.last));
        // Every article of the range is scripted, so a update that skipped any of them would leave
        // the script unfinished.
        for (long n = c.first; n <= c.last; ++n)
            server.Expect("HEAD " + std::to_string(n), Article(n));
        server.Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed) << c.name;
        // After the restart, LASTHEADER is the range's last and MIN is its first, as in a first
        // update.
        EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(c.last)) << c.name;
        EXPECT_EQ(IniValue("MIN"), std::to_string(c.first)) << c.name;
    }
}

TEST_F(HeaderUpdateTest, ClearedCheckBoxFetchesTheRangeAgainAndUpdatesRowsInPlace) {
    // Both rounds send a HEAD for the whole range 1..3, because the flag passed to Update is
    // false.
    for (int round = 0; round < 2; ++round) {
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 3));
        for (long n = 1; n <= 3; ++n) server.Expect("HEAD " + std::to_string(n), Article(n));
        server.Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server, false), nntp::HeaderUpdateResult::Completed);
        // The marks are set only after the first round, so the second round must keep them while
        // it rewrites the rows.
        if (round == 0) {
            ASSERT_TRUE(store::MarkRead(Mdb(), "1"));
            ASSERT_TRUE(store::MarkRead(Mdb(), "3"));
        }
    }
    // Still three rows after two full rounds: each article is found again by its message id.
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].READ, "YES");
    // Article 2 was never marked, so its READ value stays empty.
    EXPECT_EQ(rows[1].READ, "");
    EXPECT_EQ(rows[2].READ, "YES");
    EXPECT_EQ(Senders().size(), 3u);  // known senders are not added again
}

// A reply whose References header is folded with a TAB is threaded under the article it answers.
TEST_F(HeaderUpdateTest, ReplyWithReferencesFoldedOnATabIsThreadedUnderItsParent) {
    // Article 3's References is split over two lines; the second line begins with a TAB and
    // carries the id of article 2.
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3", Head(3, {"Subject: Re: subject 2", "Message-ID: <a3@example.jp>",
                                   "References: <a1@example.jp>", "\t<a2@example.jp>"}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);

    std::vector<store::HeaderTreeRow> entries;
    // The tree walk reads back the stored rows of the group files and gives each its place in the
    // thread tree.
    store::CHeaderTreeWalk walk(m_request.files);
    for (store::HeaderTreeRow row; walk.Next(row);) entries.push_back(row);
    ASSERT_EQ(entries.size(), 3u);
    // Only the id on the folded line is stored, so the continuation was joined to its References
    // line.
    EXPECT_EQ(store::ReadHeaders(Mdb())[2].REF, "<a2@example.jp>");
    // The walk's third entry, article 3, has the entry of article 2 as its parent.
    EXPECT_EQ(entries[2].parent, entries[1].entry);
}

TEST_F(HeaderUpdateTest, LongValuesAreStoredCutToTheField) {
    // Each repetition adds one double-byte character, so the subject is 2 + 200 * 2 = 402 bytes.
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
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    // Only article 2 was refused; article 1's long subject and sender are cut, not refused.
    EXPECT_EQ(m_nRefused, 1);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 1u);
    // 2 + 126 * 2 = 254 bytes. The 127th character would need bytes 255 and 256, so the cut stops
    // at 254 and never leaves half a character.
    EXPECT_EQ(rows[0].SUB, subject.substr(0, 254));  // "xy" and 126 characters
    EXPECT_EQ(rows[0].MESID.size(), 255u);
    EXPECT_EQ(rows[0].MESID, fitting);
    ASSERT_EQ(Senders().size(), 1u);
    // 300 'f' and "@example.jp" overflow the Mail field, which is cut to 255 bytes with its server
    // suffix included or not; only the length is asserted.
    EXPECT_EQ(Senders()[0].mail.size(), 255u);
}

TEST_F(HeaderUpdateTest, ArticlesWithoutMessageIdShareOneRow) {
    ScriptedServer server;
    // Articles 1 and 3 both lack a Message-ID, so both look up the same empty id.
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Head(1, {"Subject: no id one"}))
        .Expect("HEAD 2", Article(2))
        .Expect("HEAD 3", Head(3, {"Subject: no id two", "From: "}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 2u);
    // Article 3 overwrote the row article 1 made; that row keeps its place before article 2's row.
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
    // A 423, a 412 and a bare empty line are each passed over, and the next HEAD follows in every
    // case.
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 4))
        .Expect("HEAD 1", "423 no such article\r\n")
        .Expect("HEAD 2", "412 no newsgroup selected\r\n")
        .Expect("HEAD 3", "\r\n")
        .Expect("HEAD 4", Article(4))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Num, "4");
    // LASTHEADER is the only article stored, not the range's first.
    EXPECT_EQ(IniValue("LASTHEADER"), "4");
}

TEST_F(HeaderUpdateTest, ALongRangeAskedForAheadKeepsEveryReplyWithItsArticle) {
    ScriptedServer server;
    // The scripted server answers commands in order, so a reply matched to the wrong number would
    // fail the row checks below.
    server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 30));
    std::vector<std::string> want;
    for (long n = 1; n <= 30; ++n) {
        // Articles 4, 8, 12, … 28 and 30 are missing: 8 of the 30.
        const bool missing = n % 4 == 0 || n == 30;
        server.Expect("HEAD " + std::to_string(n),
                      missing ? std::string("423 no such article\r\n") : Article(n),
                      Delivery::Pieces(7, 0ms));
        if (!missing) want.push_back(std::to_string(n));
    }
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    std::vector<std::string> nums;
    for (const auto& row : store::ReadHeaders(Mdb())) {
        // Each row's subject and id must match its own number, so a reply paired with the wrong
        // HEAD shows up here.
        EXPECT_EQ(row.SUB, "subject " + row.Num);
        EXPECT_EQ(row.MESID, "<a" + row.Num + "@example.jp>");
        nums.push_back(row.Num);
    }
    EXPECT_EQ(nums, want);
    // 30 was missing, so LASTHEADER is 29, the last article stored, not the range's last.
    EXPECT_EQ(IniValue("LASTHEADER"), "29");
}

TEST_F(HeaderUpdateTest, FirstAfterLastSendsNoHeadButWritesTheRange) {
    ScriptedServer server;
    // First 10 and last 9 give an empty range.
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 0 10 9 fj.test\r\n")
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    // No HEAD goes out for an empty range; only the closing QUIT follows GROUP.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "QUIT"}));
    // The range is still written: count is the last number (9) and MIN the first (10).
    EXPECT_EQ(IniValue("count"), "9");
    EXPECT_EQ(IniValue("MIN"), "10");
    // No article was stored, so LASTHEADER was never written.
    EXPECT_EQ(IniValue("LASTHEADER"), "-");
}

// A zero byte in a header line, as received or encoded in a word, is dropped and the rest of the
// line and of the header kept: every article keeps its own row and values.
TEST_F(HeaderUpdateTest, ZeroBytesInHeaderLinesAreDroppedAndTheRestKept) {
    // A string of one zero byte. It is built with a count, since a string literal would end at the
    // byte.
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // the header lines of article n
        std::string from, subject;       // stored
    } cases[] = {
        {"in the Subject",
         {"From: a <a@example.jp>", "Subject: before" + nul + "after",
          "Message-ID: <z1@example.jp>"},
         "a <a@example.jp>",
         "beforeafter"},
        {"in a line before From",
         {"X-Junk: a" + nul + "b", "From: b <b@example.jp>", "Subject: after junk",
          "Message-ID: <z2@example.jp>"},
         "b <b@example.jp>",
         "after junk"},
        {"encoded in a word",
         {"From: c <c@example.jp>", "Subject: =?US-ASCII?Q?in=00word?= end",
          "Message-ID: <z3@example.jp>"},
         "c <c@example.jp>",
         "inword end"},
        {"at the start of the status's next line",
         {nul + "Subject: lead", "From: d <d@example.jp>", "Message-ID: <z4@example.jp>"},
         "d <d@example.jp>",
         "lead"},
    };
    // Article n takes its header from cases[n - 1], so four articles cover the four cases.
    const long count = static_cast<long>(std::size(cases));
    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, count));
    for (long n = 1; n <= count; ++n) {
        // The reply is built by hand, with a status-line id "<zn>" that differs from the
        // Message-ID line.
        std::string reply = "221 " + std::to_string(n) + " <z" + std::to_string(n) + "> head\r\n";
        for (const std::string& line : cases[n - 1].lines) reply += line + "\r\n";
        // Delivery::Pieces splits each reply rather than sending it in one write, so the zero byte
        // arrives inside reassembled input.
        server.Expect("HEAD " + std::to_string(n), reply + ".\r\n", Delivery::Pieces(3, 0ms));
    }
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    ASSERT_EQ(rows.size(), std::size(cases));
    for (long n = 1; n <= count; ++n) {
        const Case& c = cases[n - 1];
        const HeaderRecord& row = rows[static_cast<std::size_t>(n - 1)];
        SCOPED_TRACE(c.name);
        // Each row keeps its own number and id, so no zero byte merged two articles or cut a
        // header short.
        EXPECT_EQ(row.Num, std::to_string(n));
        EXPECT_EQ(row.MESID, "<z" + std::to_string(n) + "@example.jp>");
        EXPECT_EQ(row.FROM, c.from);
        EXPECT_EQ(row.SUB, c.subject);
    }
    EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(count));
}

// "MIN" names the first article the update asks for: the range's first, the article it resumes
// at ("LASTHEADER", which is fetched again), or the first number LISTGROUP gave. The rows below
// it stay.
TEST_F(HeaderUpdateTest, MinNamesTheFirstArticleTheUpdateAsksFor) {
    // Each case starts from fresh files and gives the HEADs the update sends, the MIN it writes
    // and the rows left afterwards.
    struct Case {
        const char* name;
        const char* lastHeader;  // header.ini before the update; "" none
        std::string group, listGroup, listed;
        std::vector<long> heads;
        const char* min;
        std::vector<std::string> rows;  // "Num" of the rows after the update
    } cases[] = {
        {"whole range", "", GroupReply(1, 3), "", "", {1, 2, 3}, "1", {"1", "2", "3"}},
        {"resumed", "2", GroupReply(1, 3), "", "", {2, 3}, "2", {"1", "2", "3"}},
        {"listed", "", "211 2 1 5000 fj.test\r\n", "LISTGROUP fj.test 1-5000",
         "211 2 1 5000 fj.test list follows\r\n1003\r\n4000\r\n.\r\n", {1003, 4000}, "1003",
         {"1003", "4000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes the group folder, so neither rows nor ini values carry into the next
        // case.
        fs::remove_all(Folder());
        ASSERT_TRUE(m_request.files.MakeFolder());
        if (*c.lastHeader) {
            // The rows up to the resume are there.
            ASSERT_TRUE(store::CreateHeaderTable(Mdb()));
            store::CHeaderRowWriter rows(Mdb());
            for (long n = 1; n <= std::stol(c.lastHeader); ++n) {
                HeaderRecord rec;
                rec.Num = std::to_string(n);
                rec.MESID = "<a" + rec.Num + "@example.jp>";
                ASSERT_TRUE(rows.Store(rec));
            }
            ASSERT_TRUE(rows.Commit());
            platform::WritePrivateProfileString("HEADER", "LASTHEADER", c.lastHeader, Ini());
        }
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", c.group);
        // Only the "listed" case has a GROUP count (2) far below its range (1-5000). That case
        // sends LISTGROUP, and MIN becomes 1003, the first listed number.
        if (!c.listGroup.empty()) server.Expect(c.listGroup, c.listed);
        for (long n : c.heads) server.Expect("HEAD " + std::to_string(n), Article(n));
        server.Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
        EXPECT_EQ(IniValue("MIN"), c.min);
        std::vector<std::string> nums;
        for (const HeaderRecord& row : store::ReadHeaders(Mdb())) nums.push_back(row.Num);
        EXPECT_EQ(nums, c.rows);
    }
}

// A GROUP that fails says why: the server's reply to a refused one, the connection's end for one
// that broke off; nothing is fetched and the closing lines go out when the connection stands.
TEST_F(HeaderUpdateTest, AFailedGroupSaysWhy) {
    // Each case scripts what follows the greeting, and gives the result and Reason() expected.
    struct Case {
        const char* name;
        std::function<void(ScriptedServer&)> script;
        nntp::HeaderUpdateResult result;
        std::string reason;
    } cases[] = {
        {"refused",
         [](ScriptedServer& s) {
             s.Expect("GROUP fj.test", "411 no such group\r\n").Expect("QUIT", "", {},
                                                                        After::Close);
         },
         nntp::HeaderUpdateResult::GroupRefused, "411 no such group"},
        {"refused with control characters",
         [](ScriptedServer& s) {
             // The escape and bell bytes are dropped from the reason, and the printable "[2J" and
             // "gone" stay.
             s.Expect("GROUP fj.test", "411 \x1b[2Jgone\x07\r\n").Expect("QUIT", "", {},
                                                                          After::Close);
         },
         nntp::HeaderUpdateResult::GroupRefused, "411 [2Jgone"},
        {"status line past the response bound",
         [](ScriptedServer& s) {
             // The status line is 65u << 20 = 68157440 bytes of 's' before its end. It is
             // streamed, and the read ends with the lost-connection text for WSAENOBUFS.
             s.ExpectStream("GROUP fj.test", "211 ", test_support::Repeat("s", 65u << 20),
                            "\r\n");
         },
         nntp::HeaderUpdateResult::ConnectionLost,
         nntp::LostConnectionText(platform::WSAENOBUFS)},
        {"closed before the reply",
         [](ScriptedServer& s) { s.Expect("GROUP fj.test", "", {}, After::Close); },
         nntp::HeaderUpdateResult::ConnectionLost, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Greet(kGreeting);
        c.script(server);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        nntp::CHeaderUpdate update(m_view);
        EXPECT_EQ(update.Run(m_request, m_message), c.result);
        // A longer wait, long enough for the streamed status line to finish.
        EXPECT_TRUE(server.WaitDone(60s));
        EXPECT_EQ(update.Reason(), c.reason);
        // No failing GROUP stores a header row.
        EXPECT_EQ(CountRecords("Header", Mdb()), 0);
        // The window's text: what ended the update, then why.
        const std::string text =
            nntp::OutcomeText(nntp::NntpAction::HeaderUpdate, c.result, 0, update.Reason());
        EXPECT_FALSE(text.empty());
        // The closed-before-reply case has an empty reason, so only the non-empty ones are checked
        // at the end of the text.
        if (!c.reason.empty()) {
            EXPECT_TRUE(text.ends_with("\n" + c.reason)) << text;
        }
    }
}

TEST_F(HeaderUpdateTest, RefusedGroupSendsTheClosingLinesOnly) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "411 no such group\r\n")
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::GroupRefused);
    // A refused group leaves the message empty; the reply is given by Reason().
    EXPECT_EQ(m_message, "");
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"GROUP fj.test", "QUIT"}));
    // The header database is there even though the update ended at GROUP.
    EXPECT_TRUE(fs::exists(Mdb()));
    EXPECT_EQ(CountRecords("Header", Mdb()), 0);
    // The range is not written when GROUP fails.
    EXPECT_EQ(IniValue("count"), "-");
}

TEST_F(HeaderUpdateTest, FailedConnectionGivesItsMessageAndStillCreatesTheTable) {
    // A port nothing listens on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the system choose a free loopback port, and getsockname reads which
    // one. Once the socket is closed, nothing listens there, so the connect fails.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    test_support::ScopedPortRedirect redirect(ntohs(addr.sin_port));
    nntp::CHeaderUpdate update(m_view);
    EXPECT_EQ(update.Run(m_request, m_message), nntp::HeaderUpdateResult::NotConnected);
    // The message begins with the connection-error text followed by a quote; what follows it is
    // not checked.
    EXPECT_EQ(m_message.rfind(Sjis(" 接続エラーが発生しました '"), 0), 0u) << m_message;
    // Even though the connection failed, the header table can be counted and holds zero records.
    EXPECT_EQ(CountRecords("Header", Mdb()), 0);

    ScriptedServer server;
    // A greeting other than 200, here 502, is also NotConnected, and its code appears in the
    // message between quotes.
    server.Greet("502 go away\r\n", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::NotConnected);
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
            // PumpMessages answers false once three status lines have been shown, which is during
            // article 3.
            bool PumpMessages() override { return status.size() < 3; }
        } view;
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        nntp::CHeaderUpdate update(view);
        EXPECT_EQ(update.Run(m_request, m_message), nntp::HeaderUpdateResult::Stopped);
        // Articles 1 and 2 were stored before the stop; article 3, though received, was not.
        EXPECT_EQ(update.LastStored(), 2);
        // The QUIT was still sent after the stop, so the script ends as written.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }
    // LASTHEADER matches LastStored, so the next latest-only update resumes there.
    EXPECT_EQ(IniValue("LASTHEADER"), "2");
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 2u);

    ScriptedServer server;
    server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 5));
    // The resume starts again at article 2, the LASTHEADER article, which is updated in place;
    // articles 3 to 5 are new rows, making five.
    for (long n = 2; n <= 5; ++n) server.Expect("HEAD " + std::to_string(n), Article(n));
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::Completed);
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 5u);
}

TEST_F(HeaderUpdateTest, BrokenConnectionStoresNoPartHeader) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("HEAD 1", Article(1))
        .Expect("HEAD 2", "221 2 <a2@example.jp> head\r\nSubject: half", {}, After::Close);
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::ConnectionLost);
    const auto rows = store::ReadHeaders(Mdb());
    // Only article 1 is stored, and the partial header of article 2 is not.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(IniValue("LASTHEADER"), "1");
}

// A group whose range is far larger than its count (cancelled or expired articles): LISTGROUP
// names the articles that exist, and only those get a HEAD.
TEST_F(HeaderUpdateTest, ASparseGroupAsksOnlyForTheArticlesListGroupNames) {
    std::vector<long> numbers;
    // The 500 numbers run 1, 4001, 8001, … up to 1 + 499 * 4000 = 1996001, all within a range of
    // 1-2000000.
    for (long k = 0; k < 500; ++k) numbers.push_back(1 + k * 4000);
    std::string list = "211 500 1 2000000 fj.test list follows\r\n";
    for (long n : numbers) list += std::to_string(n) + "\r\n";
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 500 1 2000000 fj.test\r\n")
        .Expect("LISTGROUP fj.test 1-2000000", list + ".\r\n", Delivery::Pieces(1000, 0ms));
    for (long n : numbers) server.Expect("HEAD " + std::to_string(n), Article(n));
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server, false), nntp::HeaderUpdateResult::Completed);
    const std::vector<std::string> received = server.Received();
    // 500 HEADs, one per listed number, out of a range of two million.
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const std::string& line) { return line.starts_with("HEAD "); }),
              500);
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 500u);
    // The last listed number, 1996001, is the last stored.
    EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(numbers.back()));
}

// A server that does not list the numbers has the whole range asked for, as before.
TEST_F(HeaderUpdateTest, ASparseGroupWhoseServerListsNothingHasItsWholeRangeAsked) {
    // The count of 1 against a range of 1-1100 leads to LISTGROUP; the 500 reply makes the update
    // fall back to the whole range.
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 1 1 1100 fj.test\r\n")
        .Expect("LISTGROUP fj.test 1-1100", "500 What?\r\n");
    // 1099 HEADs get 423 and only article 1100 exists, so one row is stored.
    for (long n = 1; n <= 1100; ++n)
        server.Expect("HEAD " + std::to_string(n),
                      n == 1100 ? Article(n) : std::string("423 no such article\r\n"));
    server.Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server, false), nntp::HeaderUpdateResult::Completed);
    EXPECT_EQ(store::ReadHeaders(Mdb()).size(), 1u);
}


// ---------------------------------------------------------------------------------------------
// Headers from the server's overview (OVER), against the scripted server.

const std::string kCapabilitiesWithOver =
    "101 Capability list:\r\nVERSION 2\r\nREADER\r\nOVER\r\n.\r\n";
// Content-Type is listed with "full", so its value comes prefixed with its name, as OverLine
// writes it.
const std::string kFormatWithContentType =
    "215 Order of fields in overview database\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n"
    "References:\r\nBytes:\r\nLines:\r\nXref:full\r\nContent-Type:full\r\n.\r\n";
// No Content-Type in this format, and bytes and lines are written in the ":bytes" and ":lines"
// form.
const std::string kFormatWithout =
    "215 Order of fields in overview database\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n"
    "References:\r\n:bytes\r\n:lines\r\nXref:full\r\n.\r\n";

// One overview line of kFormatWithContentType for article n (as Article(n) gives its header).
std::string OverLine(long n, const std::string& contentType = "") {
    const std::string k = std::to_string(n);
    return k + "\tsubject " + k + "\tUser " + k + " <u" + k + "@example.jp>\t" +
           "Mon, 1 Jan 2024 10:00:00 +0900\t<a" + k + "@example.jp>\t\t100\t3\tXref: x " + kGroup +
           ":" + k + "\t" + (contentType.empty() ? "" : "Content-Type: " + contentType);
}
// The same in a format without Content-Type.
std::string ShortLine(long n) {
    // Cutting at the last TAB drops the Content-Type field, which leaves the nine fields of
    // kFormatWithout.
    const std::string line = OverLine(n);
    return line.substr(0, line.rfind('\t'));
}
std::string OverReply(const std::vector<std::string>& lines) {
    // A 224 status, the lines, and the dot that ends a multi-line reply.
    std::string reply = "224 Overview information follows\r\n";
    for (const std::string& line : lines) reply += line + "\r\n";
    return reply + ".\r\n";
}

class OverviewUpdateTest : public HeaderUpdateTest {
protected:
    // The connection source points at kestro.ini in the temporary folder, where SetHeaders writes
    // the server's HEADERS choice.
    void SetUp() override {
        HeaderUpdateTest::SetUp();
        m_ini = m_dir / "kestro.ini";
        nntp::SetConnectionSource({m_ini, nullptr, {}});
    }
    // The source is reset, so tests run afterwards do not read this folder's ini.
    void TearDown() override { nntp::SetConnectionSource({}); }
    void SetHeaders(const char* value) {
        // The section is named by the server, so the setting holds only for that server; the
        // values used here are "AUTO", "OVER" and "HEAD".
        platform::WritePrivateProfileString(kHost, "HEADERS", value, m_ini);
    }
    // (Num, MESID, SUB, MEDIA) of each stored row.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const HeaderRecord& r : store::ReadHeaders(Mdb()))
            rows.push_back(r.Num + "|" + r.MESID + "|" + r.SUB + "|" + r.MEDIA);
        return rows;
    }
    fs::path m_ini;
};

// The Rows() string that Article(n) or OverLine(n) are expected to leave, with MEDIA given.
std::string RowOf(long n, const std::string& media = "") {
    const std::string k = std::to_string(n);
    return k + "|<a" + k + "@example.jp>|subject " + k + "|" + media;
}

// The whole exchange of one update, and the rows it leaves.
TEST_F(OverviewUpdateTest, TakesTheOverviewWhenItCarriesEveryStoredField) {
    // An overview line with encoded words, two References ids and an empty Xref field, ending in a
    // Content-Type with a charset.
    const std::string jpLine = "3\tRe: " + JisWord("日本語の記事") + "\t" + JisWord("山田太郎") +
                               " <taro@example.jp>\tMon, 1 Jan 2024 10:00:00 +0900\t" +
                               "<a3@example.jp>\t<a1@example.jp> <a2@example.jp>\t1\t1\t\t" +
                               "Content-Type: text/plain; charset=ISO-2022-JP";
    // Each case gives the server's CAPABILITIES reply and format list, the commands after GROUP,
    // the rows stored and whether UsedOverview() reports true.
    struct Case {
        std::string name;
        const char* setting;  // "HEADERS" of the server's section; null: not set
        std::string capabilities, format;
        std::vector<std::pair<std::string, std::string>> script;  // after GROUP
        std::vector<std::string> rows;
        bool overview;  // UsedOverview()
    } cases[] = {
        {"the overview with Content-Type",
         nullptr,
         kCapabilitiesWithOver,
         kFormatWithContentType,
         {{"OVER 1-3", OverReply({OverLine(1, "text/plain"), OverLine(2), jpLine})}},
         {RowOf(1, "text/plain"), RowOf(2),
          "3|<a3@example.jp>|" + Sjis("Re: 日本語の記事") + "|text/plain; charset=ISO-2022-JP"},
         true},
        {"odd lines are passed over",
         nullptr,
         kCapabilitiesWithOver,
         kFormatWithContentType,
         {{"OVER 1-3",
           OverReply({"x1\tsubject\tfrom\tdate\t<x@y>\t\t1\t1\t\t",   // no number
                      "2\tsubject 2\tfrom",                           // too few fields
                      "9\tsubject 9\ta\tb\t<a9@example.jp>\t\t1\t1",  // outside the range
                      OverLine(1), OverLine(1),                       // the same twice
                      OverLine(2) + "\textra\tfields",                // a TAB in a value
                      "", "\t", "3", OverLine(3)})}},
         {RowOf(1), RowOf(3)},
         true},
        {"no Content-Type in the overview: HEAD",
         nullptr,
         kCapabilitiesWithOver,
         kFormatWithout,
         {{"HEAD 1", Article(1)}, {"HEAD 2", Article(2)}, {"HEAD 3", Article(3)}},
         {RowOf(1), RowOf(2), RowOf(3)},
         false},
        {"OVER without Content-Type when the setting says so",
         "OVER",
         kCapabilitiesWithOver,
         kFormatWithout,
         {{"OVER 1-3", OverReply({ShortLine(1), ShortLine(2), ShortLine(3)})}},
         {RowOf(1), RowOf(2), RowOf(3)},
         true},
        {"HEAD when the setting says so",
         "HEAD",
         kCapabilitiesWithOver,
         "",
         {{"HEAD 1", Article(1)}, {"HEAD 2", Article(2)}, {"HEAD 3", Article(3)}},
         {RowOf(1), RowOf(2), RowOf(3)},
         false},
        {"no OVER among the capabilities: HEAD",
         nullptr,
         "101 Capability list:\r\nVERSION 2\r\nREADER\r\n.\r\n",
         "",
         {{"HEAD 1", Article(1)}, {"HEAD 2", Article(2)}, {"HEAD 3", Article(3)}},
         {RowOf(1), RowOf(2), RowOf(3)},
         false},
        {"no capability list: XOVER",
         nullptr,
         "500 What?\r\n",
         kFormatWithContentType,
         {{"XOVER 1-3", OverReply({OverLine(1), OverLine(2), OverLine(3)})}},
         {RowOf(1), RowOf(2), RowOf(3)},
         true},
        {"the overview refused: HEAD from there",
         nullptr,
         kCapabilitiesWithOver,
         kFormatWithContentType,
         {{"OVER 1-3", "503 overview not available\r\n"},
          {"HEAD 1", Article(1)},
          {"HEAD 2", Article(2)},
          {"HEAD 3", Article(3)}},
         {RowOf(1), RowOf(2), RowOf(3)},
         true},
        {"no format list: HEAD",
         nullptr,
         kCapabilitiesWithOver,
         "503 no format\r\n",
         {{"HEAD 1", Article(1)}, {"HEAD 2", Article(2)}, {"HEAD 3", Article(3)}},
         {RowOf(1), RowOf(2), RowOf(3)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed, so every case starts with no rows and no LASTHEADER.
        fs::remove(Mdb());
        fs::remove(Ini());
        // An unset setting is written as "AUTO", so each case sets the value explicitly.
        SetHeaders(c.setting ? c.setting : "AUTO");
        ScriptedServer server;
        // CAPABILITIES goes out before GROUP, and LIST OVERVIEW.FMT comes after GROUP, only in the
        // cases with a format reply.
        server.Greet(kGreeting).Expect("CAPABILITIES", c.capabilities);
        server.Expect("GROUP fj.test", GroupReply(1, 3));
        if (!c.format.empty()) server.Expect("LIST OVERVIEW.FMT", c.format);
        for (const auto& [command, reply] : c.script) server.Expect(command, reply);
        server.Expect("QUIT", "", {}, After::Close);
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        m_request.bLatestOnly = false;
        nntp::CHeaderUpdate update(m_view);
        EXPECT_EQ(update.Run(m_request, m_message), nntp::HeaderUpdateResult::Completed);
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        // UsedOverview() is true in the refused-overview case even though HEAD stored the rows,
        // and false when the overview was never asked for.
        EXPECT_EQ(update.UsedOverview(), c.overview);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(IniValue("count"), "3");
        EXPECT_EQ(IniValue("MIN"), "1");
        // The numbers are all single digits here, so the first character of the last expected row
        // is LASTHEADER. In the odd-lines case this is 3, even though article 2 is missing.
        EXPECT_EQ(IniValue("LASTHEADER"), c.rows.back().substr(0, 1));
    }
}

// A sparse range is asked in ranges of kOverviewChunk, each sent while the one before is read,
// with no LISTGROUP: a range without articles (423) goes on with the next; the senders are
// collected as with HEAD, and a resumed update starts at "LASTHEADER".
TEST_F(OverviewUpdateTest, ASparseRangeGoesInPipelinedRangesAndResumes) {
    // No number is given to the chunk size; every range is worked out from it, so the test holds
    // for any value.
    const long chunk = nntp::CHeaderUpdate::kOverviewChunk;
    const auto range = [](long a, long b) {
        return "OVER " + std::to_string(a) + "-" + std::to_string(b);
    };
    {
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("CAPABILITIES", kCapabilitiesWithOver)
            .Expect("GROUP fj.test", "211 3 1 " + std::to_string(2 * chunk + 10) + " fj.test\r\n")
            .Expect("LIST OVERVIEW.FMT", kFormatWithContentType)
            .Expect(range(1, chunk), "423 No articles in that range\r\n")
            .Expect(range(chunk + 1, 2 * chunk),
                    OverReply({OverLine(chunk + 5), OverLine(chunk + 7)}), Delivery::Pieces(7, 0ms))
            .Expect(range(2 * chunk + 1, 2 * chunk + 10), OverReply({OverLine(2 * chunk + 10)}))
            .Expect("QUIT", "", {}, After::Close);
        EXPECT_EQ(Update(server, false), nntp::HeaderUpdateResult::Completed);
        EXPECT_EQ(Rows(), (std::vector<std::string>{RowOf(chunk + 5), RowOf(chunk + 7),
                                                    RowOf(2 * chunk + 10)}));
        EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(2 * chunk + 10));
        // Three senders, one per stored overview line, as with HEAD.
        EXPECT_EQ(Senders().size(), 3u);
        // Positions are the stored article numbers; the empty first range adds none.
        EXPECT_EQ(m_view.positions, (std::vector<int>{static_cast<int>(chunk + 5),
                                                      static_cast<int>(chunk + 7),
                                                      static_cast<int>(2 * chunk + 10)}));
    }
    // The read mark set here must survive the update in place that follows.
    ASSERT_TRUE(store::MarkRead(Mdb(), std::to_string(2 * chunk + 10)));
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("CAPABILITIES", kCapabilitiesWithOver)
        .Expect("GROUP fj.test", "211 4 1 " + std::to_string(2 * chunk + 11) + " fj.test\r\n")
        .Expect("LIST OVERVIEW.FMT", kFormatWithContentType)
        .Expect(range(2 * chunk + 10, 2 * chunk + 11),
                OverReply({OverLine(2 * chunk + 10, "text/plain"), OverLine(2 * chunk + 11)}))
        .Expect("QUIT", "", {}, After::Close);
    EXPECT_EQ(Update(server, true), nntp::HeaderUpdateResult::Completed);
    const auto rows = store::ReadHeaders(Mdb());
    // Four rows: the resumed article was found again by its id and updated, and only article 2 *
    // chunk + 11 was added.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].MEDIA, "text/plain");  // updated in place, its read mark kept
    EXPECT_FALSE(rows[2].READ.empty());
    EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(2 * chunk + 11));
}

// The overview reply breaks off: the whole lines before are stored, the update tells the loss.
TEST_F(OverviewUpdateTest, ABrokenOverviewKeepsTheWholeLinesBefore) {
    // The third overview line breaks off after 20 characters and the connection closes, so it has
    // no line end.
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("CAPABILITIES", kCapabilitiesWithOver)
        .Expect("GROUP fj.test", GroupReply(1, 3))
        .Expect("LIST OVERVIEW.FMT", kFormatWithContentType)
        .Expect("OVER 1-3",
                "224 follows\r\n" + OverLine(1) + "\r\n" + OverLine(2) + "\r\n" +
                    OverLine(3).substr(0, 20),
                Delivery::Pieces(9, 0ms), After::Close);
    EXPECT_EQ(Update(server, false), nntp::HeaderUpdateResult::ConnectionLost);
    // The two complete lines are stored and the partial third is not.
    EXPECT_EQ(Rows(), (std::vector<std::string>{RowOf(1), RowOf(2)}));
    // LASTHEADER stops at the last stored article, so a resumed update would start at 2.
    EXPECT_EQ(IniValue("LASTHEADER"), "2");
}

}  // namespace
