// kill -9 at random moments of "更新" (against INN), of an article download (against a slow
// scripted server) and of "同期" (against INN), in a child process: header.mdb and kestro.mdb stay
// sound, header.ini never names a header that is not stored, no cache file is ever partial, and
// the next run resumes and ends with exactly the server's articles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "platform/net/TcpSocket.h"
#include "tests/store/RawQuery.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/HeaderIndex.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using test_support::ScriptedServer;

// Runs work(reportFd) in a child process. The parent counts the numbers the child writes to
// reportFd and, once killAt of them came, waits extra and kills the child with SIGKILL. True when
// the child was killed, false when it ended first.
bool RunAndKill(const std::function<void(int)>& work, long killAt,
                std::chrono::microseconds extra) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    long reports = 0;
    int value = 0;
    while (reports < killAt && ::read(fds[0], &value, sizeof value) == sizeof value) ++reports;
    std::this_thread::sleep_for(extra);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return WIFSIGNALED(status);
}

void Report(int fd, int value) {
    if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(3);
}

// --- the header update -------------------------------------------------------------------------

// Reports each article number the update reaches.
class ReportingView : public nntp::IHeaderUpdateView {
public:
    explicit ReportingView(int fd) : m_fd(fd) {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int pos) override {
        if (m_fd >= 0) Report(m_fd, pos);
    }
    bool PumpMessages() override { return true; }

private:
    int m_fd;
};

// The articles the server holds in [first, last]: number and message id, from OVER.
std::map<long, std::string> ServerArticles(const std::string& group, long first, long last) {
    std::map<long, std::string> articles;
    test_support::LineClient client;
    if (!client.Open()) return articles;
    client.Command("GROUP " + group);
    const std::string status =
        client.Command("OVER " + std::to_string(first) + "-" + std::to_string(last));
    std::vector<std::string> lines;
    if (status.starts_with("224") && client.ReadBody(lines)) {
        for (const std::string& line : lines) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            if (fields.size() > 4) articles[std::stol(fields[0])] = fields[4];
        }
    }
    client.SendLine("QUIT");
    return articles;
}

TEST(KillTest, KilledHeaderUpdatesLeaveSoundFilesAndTheNextOneEndsWithTheServersArticles) {
    if (!test_support::InnIsUp())
        GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const std::string group = test_support::kGroupFill;
    ASSERT_GE(test_support::EnsureArticles(group, 400), 400);
    long first = 0, last = 0;
    ASSERT_TRUE(test_support::InnGroupRange(group, first, last));

    test_support::TempFolder dir;
    const test_support::CollectingRequest request{
        store::GroupFiles(dir.path(), test_support::kInnHost, group), dir / "kestro.mdb", true};
    {
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(request.mdbPath, "", 0));
    }
    const fs::path mdb = request.files.HeaderMdb();
    const fs::path ini = request.files.HeaderIni();

    // Kill moments spread over the range, each at a random article and a random instant of it.
    std::mt19937 random(std::random_device{}());
    const long span = std::min<long>(last - first + 1, 2000);
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        const long killAt =
            1 + static_cast<long>(random() % static_cast<unsigned long>(span / 6 + 1));
        const auto extra = std::chrono::microseconds(random() % 3000);
        SCOPED_TRACE("round " + std::to_string(round) + ", after " + std::to_string(killAt) +
                     " headers and " + std::to_string(extra.count()) + " us");
        killed += RunAndKill(
            [&](int fd) {
                ReportingView view(fd);
                nntp::CHeaderUpdate update(view);
                std::string message;
                update.Run(request, message);
            },
            killAt, extra);

        if (!fs::exists(mdb)) continue;  // killed before the table was made
        EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(RawQuery(request.mdbPath, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(RawQuery(mdb, "SELECT count(*) - count(DISTINCT MESID) FROM Header"), "0");
        // header.ini never runs ahead of what is stored.
        const std::string lastHeader =
            platform::GetPrivateProfileString("HEADER", "LASTHEADER", "", 64, ini);
        if (!lastHeader.empty()) {
            EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM Header WHERE Num = '" + lastHeader + "'"),
                      "1");
        }
    }
    EXPECT_GT(killed, 0);

    ReportingView quiet(-1);
    nntp::CHeaderUpdate update(quiet);
    std::string message;
    ASSERT_EQ(update.Run(request, message), nntp::HeaderUpdateResult::Completed) << message;
    // Exactly the server's articles of the range the last update saw (others may post meanwhile).
    const long seenLast = platform::GetPrivateProfileInt("HEADER", "count", 0, ini);
    const std::map<long, std::string> expected = ServerArticles(group, first, seenLast);
    ASSERT_FALSE(expected.empty());
    std::map<long, std::string> stored;
    for (const HeaderRecord& row : store::ReadHeaders(mdb)) {
        EXPECT_TRUE(stored.emplace(std::stol(row.Num), row.MESID).second) << "twice: " << row.Num;
    }
    EXPECT_EQ(stored, expected);
}

// --- the article download ----------------------------------------------------------------------

TEST(KillTest, KilledDownloadsNeverLeaveAPartialCacheFile) {
    std::string piece;
    for (int i = 0; i < 80; ++i) piece += "Line " + std::to_string(i) + " of a slow article.\r\n";
    const std::string head = "Subject: slow\r\nMessage-ID: <slow@kill.test>\r\n\r\n";
    constexpr int kRounds = 5;
    ScriptedServer server;
    for (int i = 0; i <= kRounds; ++i) {
        server.Connection()
            .Greet("200 ready\r\n")
            .Expect("GROUP fj.test", "211 1 1 1 fj.test\r\n")
            // About half a second: 50 pieces, 10 ms apart.
            .ExpectStream(
                "ARTICLE 1", "220 1 <slow@kill.test> article\r\n" + head,
                [&](std::size_t i, std::string& chunk) {
                    chunk = piece;
                    return i < 50;
                },
                ".\r\n", 10ms);
    }
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());

    test_support::TempFolder dir;
    const store::GroupFiles files(dir.path(), "127.0.0.1", "fj.test");
    ASSERT_TRUE(files.MakeFolder());
    const fs::path cache = files.CacheFile("<slow@kill.test>");
    std::string whole = head;
    for (int i = 0; i < 50; ++i) whole += piece;

    std::mt19937 random(std::random_device{}());
    int killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto extra = std::chrono::microseconds(random() % 600000);
        SCOPED_TRACE("killed after " + std::to_string(extra.count()) + " us");
        killed += RunAndKill(
            [&](int) {
                std::string message;
                nntp::EnsureArticleCached(files, "<slow@kill.test>", "1", message);
            },
            0, extra);
        // A cache file is there whole or not at all; a download that ended before the kill is
        // removed, so every round downloads.
        if (fs::exists(cache)) {
            EXPECT_EQ(test_support::ReadBytes(cache), whole);
            fs::remove(cache);
        }
    }
    EXPECT_GT(killed, 0);

    std::string message;
    const nntp::CacheResult result =
        nntp::EnsureArticleCached(files, "<slow@kill.test>", "1", message);
    EXPECT_TRUE(result == nntp::CacheResult::Fetched || result == nntp::CacheResult::Cached);
    EXPECT_EQ(test_support::ReadBytes(cache), whole);
    // What killed downloads left behind is gone once the article is had.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(files.Folder()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"slow@kill.test.ntx"});
}

// --- synchronise --------------------------------------------------------------------------------

// The window's side of "同期": the index the header tree makes of header.mdb (row r's item has
// the handle r + 1); reports each article the selection reaches.
class ReportingSyncView : public nntp::ISynchroniseView {
public:
    ReportingSyncView(int fd, const fs::path& mdb)
        : m_fd(fd), m_lines(test_support::HeaderIndexLines(mdb)) {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
    int GetIndexCount() override { return static_cast<int>(m_lines.size()); }
    std::string GetIndexLine(int i) override { return m_lines.at(static_cast<std::size_t>(i)); }
    void SelectArticle(long long handle) override {
        if (m_fd >= 0) Report(m_fd, static_cast<int>(handle));
    }

private:
    int m_fd;
    std::vector<std::string> m_lines;
};

// "同期": the header update, then the article phase over the index of what it stored.
nntp::SynchroniseResult Synchronise(const nntp::HeaderUpdateRequest& request, int reportFd) {
    ReportingView progress(-1);
    std::string message;
    if (nntp::CHeaderUpdate(progress).Run(request, message) != nntp::HeaderUpdateResult::Completed)
        return nntp::SynchroniseResult::ConnectionLost;
    ReportingSyncView view(reportFd, request.files.HeaderMdb());
    return nntp::CSynchronise(view).Run({request.files}, message);
}

// The names of the group folder's files and their contents, header files left out.
std::map<std::string, std::string> CacheFiles(const store::GroupFiles& files) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(files.Folder())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("header.")) found[name] = test_support::ReadBytes(entry.path());
    }
    return found;
}

TEST(KillTest, KilledSynchronisationsLeaveWholeArticlesAndTheNextOneEndsWithTheServersArticles) {
    if (!test_support::InnIsUp())
        GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const std::string group = test_support::kGroupFill;
    constexpr long kArticles = 300;
    ASSERT_GE(test_support::EnsureArticles(group, kArticles), kArticles);
    long first = 0, last = 0;
    ASSERT_TRUE(test_support::InnGroupRange(group, first, last));
    const long start = std::max(first, last - kArticles + 1);

    // Each folder's update starts at the same article; the reference run is never killed.
    test_support::TempFolder dir;
    const auto prepare = [&](const std::string& name) {
        test_support::CollectingRequest request{
            store::GroupFiles(dir / name, test_support::kInnHost, group), dir / name / "kestro.mdb",
            true};
        fs::create_directories(request.files.Folder());
        CDbAccess().CreateDatabase(request.mdbPath, "", 0);
        store::WriteLastHeader(request.files.HeaderIni(), start);
        return request;
    };
    const test_support::CollectingRequest reference = prepare("reference");
    ASSERT_EQ(Synchronise(reference, -1), nntp::SynchroniseResult::Completed);
    const std::map<std::string, std::string> whole = CacheFiles(reference.files);
    ASSERT_GE(whole.size(), static_cast<std::size_t>(kArticles / 2));

    const test_support::CollectingRequest request = prepare("killed");
    const fs::path mdb = request.files.HeaderMdb();
    std::mt19937 random(std::random_device{}());
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        const long killAt =
            1 + static_cast<long>(random() % static_cast<unsigned long>(kArticles / 6));
        const auto extra = std::chrono::microseconds(random() % 3000);
        SCOPED_TRACE("round " + std::to_string(round) + ", after " + std::to_string(killAt) +
                     " articles and " + std::to_string(extra.count()) + " us");
        killed += RunAndKill([&](int fd) { Synchronise(request, fd); }, killAt, extra);

        if (!fs::exists(mdb)) continue;
        EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
        // Every cache file is the whole article; a partial download has another name.
        for (const auto& [name, text] : CacheFiles(request.files)) {
            if (!name.ends_with(".ntx")) continue;
            const auto it = whole.find(name);
            if (it == whole.end()) continue;  // posted after the reference run
            EXPECT_EQ(text, it->second) << name;
        }
    }
    EXPECT_GT(killed, 0);

    ASSERT_EQ(Synchronise(request, -1), nntp::SynchroniseResult::Completed);
    EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
    // Exactly the server's articles of the range the last update saw, each whole, and no
    // partial file left (others may post meanwhile).
    const long seenLast =
        platform::GetPrivateProfileInt("HEADER", "count", 0, request.files.HeaderIni());
    std::map<std::string, std::string> expected;
    for (const auto& [number, id] : ServerArticles(group, start, seenLast)) {
        const std::string name = store::CacheFileName(id);
        const auto it = whole.find(name);
        if (it != whole.end())
            expected[name] = it->second;
        else
            expected[name] = test_support::ReadBytes(request.files.Folder() / name);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(CacheFiles(request.files), expected);
}

}  // namespace
