// The header update against the real INN server: the Japanese test group's headers decoded into
// header.mdb, the range in header.ini, the senders in the address book.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "tests/store/RawQuery.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::Sjis;

// Reads a key of the HEADER section of the request's header.ini. A missing key reads as "-", so a
// comparison with a number fails and shows it.
std::string IniValueOf(const nntp::HeaderUpdateRequest& request, const char* key) {
    return platform::GetPrivateProfileString("HEADER", key, "-", 128, request.files.HeaderIni());
}

using namespace test_support;

class HeaderUpdateInn : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing server fails the test rather than skipping it, so a run without INN cannot
        // pass silently.
        if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
        m_dir = m_temp.path();
        m_request = {store::GroupFiles(m_dir, kInnHost, kGroupJapanese), m_dir / "kestro.mdb",
                     true};
        CDbAccess db;
        // An empty database is made for each test; the senders the update writes are read back
        // from its mail table.
        ASSERT_TRUE(db.CreateDatabase(m_request.mdbPath, "", 0));
    }

    // The same lookup as IniValueOf, for the fixture's own request.
    std::string IniValue(const char* key) const {
        return platform::GetPrivateProfileString("HEADER", key, "-", 128,
                                                 m_request.files.HeaderIni());
    }

    test_support::TempFolder m_temp;
    fs::path m_dir;
    test_support::CollectingRequest m_request;
};

TEST_F(HeaderUpdateInn, JapaneseGroupIsStoredDecoded) {
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupJapanese, first, last));
    QuietView view;
    std::string message;
    nntp::CHeaderUpdate update(view);
    ASSERT_EQ(update.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;

    const auto rows = store::ReadHeaders(m_request.files.HeaderMdb());
    // One row for every article number from first to last, so no article was skipped or stored
    // twice.
    ASSERT_EQ(static_cast<long>(rows.size()), last - first + 1);
    // Gives an empty record for an id that is not found, so the field checks fail instead of
    // reading past the end.
    const auto row = [&](const std::string& id) {
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const HeaderRecord& r) { return r.MESID == id; });
        return it == rows.end() ? HeaderRecord{} : *it;
    };
    const HeaderRecord jp = row("<jp-1@kestro.test>");
    EXPECT_EQ(jp.SUB, Sjis("日本語の記事"));
    EXPECT_EQ(jp.FROM, Sjis("山田太郎 <taro@example.com>"));
    EXPECT_EQ(jp.MEDIA, "text/plain; charset=ISO-2022-JP");
    EXPECT_FALSE(jp.DATE.empty());
    EXPECT_TRUE(std::stol(jp.Num) >= first && std::stol(jp.Num) <= last) << jp.Num;
    const HeaderRecord alt = row("<jp-alt-1@kestro.test>");
    EXPECT_EQ(alt.SUB, Sjis("代替形式の記事"));
    EXPECT_EQ(alt.MEDIA.rfind("multipart/alternative;", 0), 0u) << alt.MEDIA;

    // After a full update, both count and LASTHEADER hold the group's last number, and MIN its
    // first.
    EXPECT_EQ(IniValue("count"), std::to_string(last));
    EXPECT_EQ(IniValue("MIN"), std::to_string(first));
    EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(last));

    std::vector<std::pair<std::string, std::string>> senders;
    CDbTable t;
    ASSERT_TRUE(t.Open(personal::kMailTable, m_request.mdbPath));
    const long n = t.GetCount();
    // Walks the table from record 0 for GetCount records. Sorting afterwards makes the check
    // independent of the order in which senders were stored.
    t.GoTo(0);
    for (long i = 0; i < n; ++i, t.MoveNext()) {
        std::string name, mail;
        t.GetField("Name", "", name);
        t.GetField("Mail", "", mail);
        senders.emplace_back(name, mail);
    }
    t.Close();
    std::sort(senders.begin(), senders.end());
    // Mail holds the address and the host, joined by a comma.
    EXPECT_EQ(senders, (std::vector<std::pair<std::string, std::string>>{
                           {Sjis("山田花子"), "hanako@example.com,127.0.0.1"},
                           {Sjis("山田太郎"), "taro@example.com,127.0.0.1"}}));

    // The next update asks only for the last article again and adds no row.
    QuietView again;
    nntp::CHeaderUpdate next(again);
    ASSERT_EQ(next.Run(m_request, message), nntp::HeaderUpdateResult::Completed);
    // QuietView counts the progress positions reported, so one position means one article was
    // asked for.
    EXPECT_EQ(again.positions, 1);
    EXPECT_EQ(store::ReadHeaders(m_request.files.HeaderMdb()).size(), rows.size());
}

// An update that resumes asks first for the article "LASTHEADER" names, and "MIN" says so; the
// rows of the articles before it stay as they were.
TEST_F(HeaderUpdateInn, MinNamesTheFirstArticleAResumedUpdateAsksFor) {
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupJapanese, first, last));
    ASSERT_GT(last, first) << "the Japanese test group holds two articles at least";
    QuietView view;
    std::string message;
    nntp::CHeaderUpdate whole(view);
    ASSERT_EQ(whole.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
    EXPECT_EQ(IniValue("MIN"), std::to_string(first));
    const std::vector<HeaderRecord> before = store::ReadHeaders(m_request.files.HeaderMdb());

    // Pointing LASTHEADER at the second article makes the next update resume there instead of
    // after the last one.
    const long resume = first + 1;
    ASSERT_TRUE(platform::WritePrivateProfileString("HEADER", "LASTHEADER",
                                                    std::to_string(resume),
                                                    m_request.files.HeaderIni()));
    QuietView again;
    nntp::CHeaderUpdate resumed(again);
    ASSERT_EQ(resumed.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
    EXPECT_EQ(IniValue("MIN"), std::to_string(resume));
    // One position for each article from resume to last, e.g. first 1 and last 5 give resume 2 and
    // four positions.
    EXPECT_EQ(again.positions, last - resume + 1);
    EXPECT_EQ(IniValue("count"), std::to_string(last));
    EXPECT_EQ(IniValue("LASTHEADER"), std::to_string(last));
    const std::vector<HeaderRecord> after = store::ReadHeaders(m_request.files.HeaderMdb());
    // The re-fetched articles replace nothing and add nothing: count, number and id stay in the
    // same order.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Num, before[i].Num);
        EXPECT_EQ(after[i].MESID, before[i].MESID);
    }
}

// Binary mode keeps the CR of each CRLF, which the comparisons below include.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Japanese article in UTF-8, as Python's email package writes it, posted to INN: the header
// update stores its subject and sender in Shift-JIS, the article cache keeps its text in
// Shift-JIS, and its parts show it.
TEST_F(HeaderUpdateInn, Utf8ArticleFromPythonsEmailPackage) {
    // The process id and the time make an id that earlier runs, whose articles stay in the group,
    // have not used.
    const std::string id = "<utf8-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::time(nullptr)) + "@kestro.test>";
    const auto article = test_support::PythonUtf8Article(id, kGroupPost);
    ASSERT_TRUE(article) << "python3 with its email package is needed for this test";
    {
        LineClient client;
        ASSERT_TRUE(client.Open());
        // 340 asks for the article, and 240 below confirms it was accepted.
        ASSERT_EQ(client.Command("POST").substr(0, 3), "340");
        // The article is sent as it is, without dot-stuffing, so it must hold no line that begins
        // with a dot.
        ASSERT_EQ(article->strArticle.find("\r\n."), std::string::npos);  // nothing to dot-stuff
        ASSERT_TRUE(client.SendRaw(article->strArticle + ".\r\n"));
        std::string status;
        ASSERT_TRUE(client.ReadLine(status));
        ASSERT_EQ(status.substr(0, 3), "240") << status;
        client.SendLine("QUIT");
    }

    // The article was posted to the post group, and the whole group is fetched so its row is
    // present however many articles the group holds.
    m_request.files = store::GroupFiles(m_dir, kInnHost, kGroupPost);
    m_request.bLatestOnly = false;
    QuietView view;
    std::string message;
    nntp::CHeaderUpdate update(view);
    ASSERT_EQ(update.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
    const auto rows = store::ReadHeaders(m_request.files.HeaderMdb());
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const HeaderRecord& r) { return r.MESID == id; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->SUB, article->strSubject);
    EXPECT_EQ(row->FROM, article->strFrom);

    // Fetched, not already cached: this update did not cache the article.
    ASSERT_EQ(nntp::EnsureArticleCached(m_request.files, id, row->Num, message),
              nntp::CacheResult::Fetched);
    std::string cached = ReadAll(m_request.files.CacheFile(id));
    // The subject's fold stays; the soft line breaks are joined by the split.
    for (std::size_t at; (at = cached.find("\r\n ")) != std::string::npos;) cached.erase(at, 3);
    EXPECT_NE(cached.find("\r\nSubject: " + article->strSubject + "\r\n"), std::string::npos);
    EXPECT_NE(cached.find("\r\n" + article->strBodyLine + "\r\n"), std::string::npos);

    const fs::path parts = m_dir / "parts";
    fs::create_directories(parts);
    std::vector<PartEntry> entries;
    CArticleSplitter splitter(parts);
    // Three entries; the second and third name the files of the two text parts, found by their
    // strText and nData.
    EXPECT_FALSE(splitter.SplitArticle(m_request.files.CacheFile(id), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(ReadAll(CArticleSplitter::PartFilePath(parts, entries[1].strText, entries[1].nData)),
              article->strBodyLine + "\r\n" + Sjis("二行目") + "\r\n\r\n");
    EXPECT_EQ(ReadAll(CArticleSplitter::PartFilePath(parts, entries[2].strText, entries[2].nData)),
              article->strHtmlLine + "\r\n\r\n");
}

// The same groups fetched from INN's overview and with HEAD store the same rows, field by field
// (the post group holds what many tests posted: folded, encoded, UTF-8 and plain headers).
TEST_F(HeaderUpdateInn, OverviewAndHeadStoreTheSameRows) {
    const fs::path ini = m_dir / "kestro.ini";
    // Points the connection settings at this test's ini, so the HEADERS key written below decides
    // how headers are fetched.
    nntp::SetConnectionSource({ini, nullptr, {}});
    const auto rowsBy = [&](const char* headers, const char* group, bool& overview) {
        platform::WritePrivateProfileString(kInnHost, "HEADERS", headers, ini);
        // Each mode gets its own folder, so the HEAD update starts fresh instead of resuming from
        // the AUTO update's header.ini.
        fs::create_directories(m_dir / headers);
        m_request.files = store::GroupFiles(m_dir / headers, kInnHost, group);
        m_request.bLatestOnly = false;
        QuietView view;
        std::string message;
        nntp::CHeaderUpdate update(view);
        EXPECT_EQ(update.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
        overview = update.UsedOverview();
        return store::ReadHeaders(m_request.files.HeaderMdb());
    };
    for (const char* group : {kGroupPost, kGroupJapanese, kGroupPlain, kGroupSync}) {
        SCOPED_TRACE(group);
        // head starts true, so EXPECT_FALSE(head) passes only if rowsBy really wrote false.
        bool overview = false, head = true;
        const auto byOverview = rowsBy("AUTO", group, overview);
        const auto byHead = rowsBy("HEAD", group, head);
        EXPECT_TRUE(overview);
        EXPECT_FALSE(head);
        // Others may post to the group between the two updates: the rows both have are compared.
        ASSERT_GE(byHead.size(), byOverview.size());
        ASSERT_FALSE(byOverview.empty());
        for (std::size_t i = 0; i < byOverview.size(); ++i) {
            const HeaderRecord& a = byOverview[i];
            const HeaderRecord& b = byHead[i];
            EXPECT_EQ(std::tie(a.Num, a.MESID, a.FROM, a.SUB, a.DATE, a.REF, a.READ, a.MEDIA, a.HIDE),
                      std::tie(b.Num, b.MESID, b.FROM, b.SUB, b.DATE, b.REF, b.READ, b.MEDIA, b.HIDE))
                << a.Num;
        }
        // m_request last pointed at the HEAD folder, so this reads that update's header.ini.
        EXPECT_EQ(IniValue("MIN"), "1");
    }
    // Resets the source so later tests do not read this test's ini.
    nntp::SetConnectionSource({});
}

// Body lines that begin with a dot, posted to INN (which sends them with the dot doubled), are
// kept in the cache as they were written.
TEST_F(HeaderUpdateInn, DotLinesAreCachedAsWritten) {
    const std::string id = "<dots-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::time(nullptr)) + "@kestro.test>";
    // The lone "." would end the article if it were sent unstuffed; "..." and "..bar" check that
    // only one doubled dot is removed.
    const std::vector<std::string> body = {"before", ".foo", "..bar", ".", "...", "after"};
    std::string number;
    {
        LineClient client;
        ASSERT_TRUE(client.Open());
        const std::string status = client.Post({"From: Dots <dots@example.com>",
                                                std::string("Newsgroups: ") + kGroupPost,
                                                "Subject: dot lines", "Message-ID: " + id},
                                               body);
        ASSERT_EQ(status.substr(0, 3), "240") << status;
        const std::string group = client.Command(std::string("GROUP ") + kGroupPost);
        long count = 0, first = 0, last = 0;
        // The GROUP reply is "211 count first last"; all three numbers must parse.
        ASSERT_EQ(std::sscanf(group.c_str(), "211 %ld %ld %ld", &count, &first, &last), 3);
        // Other tests post here too: the article is among the last ones.
        for (long n = last; n >= first && n > last - 100 && number.empty(); --n) {
            if (client.Command("STAT " + std::to_string(n)).find(" " + id) != std::string::npos)
                number = std::to_string(n);
        }
        client.SendLine("QUIT");
    }
    ASSERT_FALSE(number.empty());
    m_request.files = store::GroupFiles(m_dir, kInnHost, kGroupPost);
    // No header update has run for this folder, so it is made before the cache writes into it.
    m_request.files.MakeFolder();
    std::string message;
    ASSERT_EQ(nntp::EnsureArticleCached(m_request.files, id, number, message),
              nntp::CacheResult::Fetched)
        << message;
    // The blank line that ends the headers leads the match, so the body must follow it exactly,
    // with nothing added or removed.
    std::string written = "\r\n\r\n";
    for (const std::string& line : body) written += line + "\r\n";
    const std::string cached = ReadAll(m_request.files.CacheFile(id));
    EXPECT_TRUE(cached.ends_with(written)) << cached;
}

// A subject folded on TABs, between plain words and between encoded words, posted to INN: the
// header update stores what Python's email package reads from it (a fold between plain words
// is one blank in the header tree, which shows no TABs).
TEST_F(HeaderUpdateInn, TabFoldedSubjectReadsAsPythonsEmailPackageReadsIt) {
    const std::string id = "<tabfold-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::time(nullptr)) + "@kestro.test>";
    // Python builds the article with the subject folded on TABs, and prints the subject its
    // default policy reads, with TABs replaced by blanks and encoded as cp932, both in hex.
    const auto output = test_support::RunPython(R"(
import sys, email, email.policy
from email.header import Header
msgid, group = sys.stdin.read().split()
words = Header('長い件名の折り返し', 'iso-2022-jp', maxlinelen=40).encode(linesep='\r\n\t')
article = ('From: taro@example.com\r\nNewsgroups: %s\r\nMessage-ID: %s\r\n'
           'Subject: This is a demonstration\r\n\t12345 of folding\r\n\t%s\r\n'
           'Content-Type: text/plain; charset=us-ascii\r\n\r\nbody\r\n') % (group, msgid, words)
subject = str(email.message_from_string(article, policy=email.policy.default)['Subject'])
print(article.encode().hex(), subject.replace('\t', ' ').encode('cp932').hex())
)",
                                                id + " " + kGroupPost);
    ASSERT_TRUE(output) << "python3 with its email package is needed for this test";
    std::istringstream fields(*output);
    std::string articleHex, subjectHex;
    ASSERT_TRUE(fields >> articleHex >> subjectHex);
    const std::string article = FromHex(articleHex), subject = FromHex(subjectHex);
    // Without a TAB fold before an encoded word, the case this test covers would not occur.
    ASSERT_NE(article.find("\r\n\t=?"), std::string::npos);  // encoded words folded on a TAB
    ASSERT_EQ(subject.find('\t'), std::string::npos);
    {
        LineClient client;
        ASSERT_TRUE(client.Open());
        ASSERT_EQ(client.Command("POST").substr(0, 3), "340");
        ASSERT_TRUE(client.SendRaw(article + ".\r\n"));
        std::string status;
        ASSERT_TRUE(client.ReadLine(status));
        ASSERT_EQ(status.substr(0, 3), "240") << status;
        client.SendLine("QUIT");
    }
    m_request.files = store::GroupFiles(m_dir, kInnHost, kGroupPost);
    m_request.bLatestOnly = false;
    QuietView view;
    std::string message;
    nntp::CHeaderUpdate update(view);
    ASSERT_EQ(update.Run(m_request, message), nntp::HeaderUpdateResult::Completed) << message;
    const auto rows = store::ReadHeaders(m_request.files.HeaderMdb());
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const HeaderRecord& r) { return r.MESID == id; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->SUB, subject);
    // The plain words folded on TABs read as single blanks, followed by the decoded Japanese.
    EXPECT_EQ(row->SUB.rfind("This is a demonstration 12345 of folding " + Sjis("長い件名"), 0), 0u)
        << row->SUB;
}

// Reports each progress position down a pipe, so a test can kill the update mid-way.
class ReportingView : public nntp::IHeaderUpdateView {
public:
    explicit ReportingView(int fd) : m_fd(fd) {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int pos) override {
        // A short write exits the child at once with status 4, which the parent's WIFSIGNALED
        // check then rejects.
        if (write(m_fd, &pos, sizeof pos) != sizeof pos) _exit(4);
    }
    bool PumpMessages() override { return true; }

private:
    int m_fd;
};

// The group's article numbers from n on (LISTGROUP).
std::set<long> ServerArticlesFrom(const std::string& group, long n) {
    std::set<long> numbers;
    LineClient client;
    // Gives an empty set when the connection fails or LISTGROUP is refused, which makes the
    // callers' comparisons fail.
    if (!client.Open() || !client.Command("LISTGROUP " + group).starts_with("211")) return numbers;
    std::vector<std::string> lines;
    client.ReadBody(lines);
    client.SendLine("QUIT");
    for (const std::string& line : lines)
        if (const long number = std::atol(line.c_str()); number >= n) numbers.insert(number);
    return numbers;
}

// A process killed while it stores headers leaves a sound header.mdb and a "LASTHEADER" that
// names a stored row; the next update ends with exactly the server's articles.
TEST_F(HeaderUpdateInn, KilledUpdateLeavesASoundFileAndTheNextUpdateCompletesIt) {
    constexpr long kArticles = 400;
    ASSERT_GE(EnsureArticles(kGroupFill, kArticles), kArticles);
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupFill, first, last));
    // The last 400 articles: the update starts here, and LASTHEADER is set to this number below.
    const long start = last - kArticles + 1;
    for (const long killAfter : {1L, 150L, 350L}) {
        SCOPED_TRACE(killAfter);
        test_support::TempFolder temp;
        test_support::CollectingRequest request{
            store::GroupFiles(temp.path(), kInnHost, kGroupFill), temp.path() / "kestro.mdb", true};
        // Each kill point gets its own folder and database, so one run's interrupted files never
        // reach the next.
        ASSERT_TRUE(CDbAccess().CreateDatabase(request.mdbPath, "", 0));
        request.files.MakeFolder();
        store::WriteLastHeader(request.files.HeaderIni(), start);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child keeps only the write end, and the parent keeps only the read end, so the
            // parent's reads end once the child dies.
            close(fds[0]);
            ReportingView view(fds[1]);
            std::string message;
            nntp::CHeaderUpdate(view).Run(request, message);
            // Ended before the kill: stay until killed, as a process busy elsewhere would.
            pause();
            _exit(0);
        }
        close(fds[1]);
        int pos = 0;
        // Positions are compared with article numbers: with start 1001 and killAfter 150, the
        // parent kills once a position of 1151 or more arrives.
        while (pos < start + killAfter && read(fds[0], &pos, sizeof pos) == sizeof pos) {}
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        const fs::path mdb = request.files.HeaderMdb();
        // SQLite's integrity_check gives "ok" only when the file has no damage.
        EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
        const long lastHeader = store::ReadLastHeader(request.files.HeaderIni());
        EXPECT_GE(lastHeader, start);
        // Every article up to "LASTHEADER" is stored.
        std::set<long> storedBefore;
        for (const HeaderRecord& row : store::ReadHeaders(mdb))
            storedBefore.insert(std::atol(row.Num.c_str()));
        for (const long n : ServerArticlesFrom(kGroupFill, start)) {
            // While LASTHEADER still equals start, nothing is claimed to be stored.
            if (n <= lastHeader && lastHeader > start) {
                EXPECT_TRUE(storedBefore.contains(n)) << n;
            }
        }

        QuietView view;
        std::string message;
        ASSERT_EQ(nntp::CHeaderUpdate(view).Run(request, message),
                  nntp::HeaderUpdateResult::Completed);
        // count is the last number this update took; articles posted after it are left out of the
        // expected set.
        const long updatedLast = std::atol(IniValueOf(request, "count").c_str());
        std::set<long> stored;
        for (const HeaderRecord& row : store::ReadHeaders(mdb)) {
            // insert reports false for a number already present, so a row stored both before and
            // after the kill fails here.
            EXPECT_TRUE(stored.insert(std::atol(row.Num.c_str())).second) << "twice: " << row.Num;
        }
        std::set<long> expected;
        for (const long n : ServerArticlesFrom(kGroupFill, start))
            if (n <= updatedLast) expected.insert(n);
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
    }
}

}  // namespace
