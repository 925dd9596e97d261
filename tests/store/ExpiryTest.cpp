// Expiry of a group's headers and cached articles: by days, by count, the cache alone, the keep
// mark, compaction, and a kill at each step of a run leaving a sound file and no orphan.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "kestro/store/CDbTable.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/ReadMarks.h"
#include "platform/Profile.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

const Clock::time_point kNow = Clock::from_time_t(1800000000);  // 2027-01-15 08:00:00 UTC

// An RFC 5322 date n days before kNow.
std::string DaysAgo(int n) {
    const time_t t = Clock::to_time_t(kNow - std::chrono::hours(24) * n);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return text;
}

class ExpiryTest : public ::testing::Test {
protected:
    void SetUp() override { m_files.MakeFolder(); }

    // Rows "<k@x>" with the given dates, each cached.
    void AddRows(const std::vector<std::string>& dates) {
        ASSERT_TRUE(store::CreateHeaderTable(m_files.HeaderMdb()));
        store::CHeaderRowWriter writer(m_files.HeaderMdb());
        for (std::size_t k = 0; k < dates.size(); ++k) {
            const std::string id = Id(k);
            HeaderRecord rec{std::to_string(k + 1), id, "a@x", "s", dates[k]};
            ASSERT_TRUE(writer.Store(rec));
            test_support::WriteBytes(m_files.CacheFile(id), "Subject: s\r\n\r\nbody\r\n");
        }
        store::WriteLastHeader(m_files.HeaderIni(), static_cast<long>(dates.size()));
    }
    static std::string Id(std::size_t k) { return "<" + std::to_string(k) + "@x>"; }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const HeaderRecord& r : store::ReadHeaders(m_files.HeaderMdb()))
            ids.push_back(r.MESID);
        return ids;
    }
    std::set<std::string> CacheFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_files.Folder()))
            if (e.path().extension() == ".ntx") names.insert(e.path().filename().string());
        return names;
    }
    // Every cache file has its row.
    void ExpectNoOrphan() const {
        std::set<std::string> withRow;
        for (const std::string& id : Ids()) withRow.insert(store::CacheFileName(id));
        for (const std::string& name : CacheFiles()) EXPECT_TRUE(withRow.contains(name)) << name;
    }

    test_support::TempFolder m_dir;
    store::GroupFiles m_files{m_dir.path(), "srv", "g"};
};

TEST_F(ExpiryTest, NeverIsTheDefaultAndRemovesNothing) {
    AddRows({DaysAgo(400), DaysAgo(1)});
    const store::ExpirySettings settings = store::ReadExpirySettings(m_dir / "kestro.ini", m_files);
    EXPECT_TRUE(settings.Never());
    const store::ExpiryResult r = store::Expire(m_files, settings, kNow);
    EXPECT_TRUE(r.bOk);
    EXPECT_EQ(r.nRowsRemoved, 0);
    EXPECT_EQ(Ids().size(), 2u);
    EXPECT_EQ(CacheFiles().size(), 2u);
    EXPECT_EQ(store::DescribeExpiry(r), "");
}

TEST_F(ExpiryTest, SettingsOfTheGroupOverTheDefault) {
    test_support::WriteBytes(m_dir / "kestro.ini", "[EXPIRE]\r\nHEADERDAYS=30\r\nCACHEDAYS=7\r\n");
    test_support::WriteBytes(m_files.HeaderIni(), "[EXPIRE]\r\nHEADERDAYS=90\r\nMAXHEADERS=5\r\n");
    const store::ExpirySettings s = store::ReadExpirySettings(m_dir / "kestro.ini", m_files);
    EXPECT_EQ(s.nHeaderDays, 90);
    EXPECT_EQ(s.nCacheDays, 7);
    EXPECT_EQ(s.nMaxHeaders, 5);
}

// An empty value in the group's file is no value: the default holds, as for an absent key.
TEST_F(ExpiryTest, AnEmptyGroupValueFollowsTheDefault) {
    test_support::WriteBytes(m_dir / "kestro.ini", "[EXPIRE]\r\nHEADERDAYS=30\r\nMAXHEADERS=5\r\n");
    test_support::WriteBytes(m_files.HeaderIni(), "[EXPIRE]\r\nHEADERDAYS=\r\nMAXHEADERS=0\r\n");
    const store::ExpirySettings s = store::ReadExpirySettings(m_dir / "kestro.ini", m_files);
    EXPECT_EQ(s.nHeaderDays, 30);
    EXPECT_EQ(s.nMaxHeaders, 0);
}

// A limit of more days than the clock can hold ("keep for ever", typed by hand) removes only
// what is older than it, which is nothing.
TEST_F(ExpiryTest, AHugeDayLimitRemovesNothing) {
    for (const char* days : {"200000", "99999999999999999999"}) {
        SCOPED_TRACE(days);
        AddRows({DaysAgo(400), DaysAgo(1)});
        test_support::WriteBytes(m_dir / "kestro.ini", std::string("[EXPIRE]\r\nHEADERDAYS=") +
                                                           days + "\r\nCACHEDAYS=" + days + "\r\n");
        const store::ExpirySettings s = store::ReadExpirySettings(m_dir / "kestro.ini", m_files);
        const store::ExpiryResult r = store::Expire(m_files, s, kNow);
        EXPECT_TRUE(r.bOk);
        EXPECT_EQ(r.nRowsRemoved, 0);
        EXPECT_EQ(r.nCacheFilesRemoved, 0);
        EXPECT_EQ(Ids().size(), 2u);
        EXPECT_EQ(CacheFiles().size(), 2u);
        fs::remove(m_files.HeaderMdb());
    }
}

TEST_F(ExpiryTest, ByDaysWithCacheFilesKeptArticlesAndUnreadableDates) {
    AddRows({DaysAgo(40), DaysAgo(31), DaysAgo(29), "not a date", DaysAgo(100), DaysAgo(1)});
    ASSERT_TRUE(store::SetKeep(m_files.HeaderMdb(), Id(4), true));
    EXPECT_TRUE(store::IsKept(m_files.HeaderMdb(), Id(4)));
    const store::ExpiryResult r = store::Expire(m_files, {30, 0, 0}, kNow);
    EXPECT_TRUE(r.bOk);
    EXPECT_EQ(r.nRowsRemoved, 2);
    EXPECT_EQ(r.nCacheFilesRemoved, 2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(2), Id(3), Id(4), Id(5)}));
    EXPECT_EQ(CacheFiles(), (std::set<std::string>{"2@x.ntx", "3@x.ntx", "4@x.ntx", "5@x.ntx"}));
    EXPECT_EQ(store::ReadLastHeader(m_files.HeaderIni()), 6);
    EXPECT_NE(store::DescribeExpiry(r), "");

    // The unreadable date counts from when expiry first saw it; the keep mark taken off, the
    // kept one goes too.
    ASSERT_TRUE(store::SetKeep(m_files.HeaderMdb(), Id(4), false));
    EXPECT_FALSE(store::IsKept(m_files.HeaderMdb(), Id(4)));
    store::Expire(m_files, {30, 0, 0}, kNow + std::chrono::hours(24 * 20));
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(3), Id(5)}));
    ExpectNoOrphan();
    store::Expire(m_files, {30, 0, 0}, kNow + std::chrono::hours(24 * 31));
    EXPECT_TRUE(Ids().empty());
    ExpectNoOrphan();
    EXPECT_EQ(RawQuery(m_files.HeaderMdb(), "PRAGMA integrity_check"), "ok");
}

TEST_F(ExpiryTest, ByCountOldestStoredFirstSharedCacheFileStays) {
    AddRows({DaysAgo(1), DaysAgo(1), DaysAgo(1), DaysAgo(1), DaysAgo(1)});
    {
        // A later row with the id of the first: the file stays with it.
        CDbTable t;
        ASSERT_TRUE(t.Open(store::kHeaderTable, m_files.HeaderMdb()));
        ASSERT_TRUE(t.AddNew());
        t.SetField("MESID", Id(0).c_str());
        ASSERT_TRUE(t.Update());
    }
    ASSERT_TRUE(store::SetKeep(m_files.HeaderMdb(), Id(1), true));
    const store::ExpiryResult r = store::Expire(m_files, {0, 0, 3}, kNow);
    EXPECT_EQ(r.nRowsRemoved, 3);  // <0>, <2>, <3>
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(1), Id(4), Id(0)}));
    EXPECT_EQ(CacheFiles(), (std::set<std::string>{"0@x.ntx", "1@x.ntx", "4@x.ntx"}));
}

// By count the oldest go first, by their dates (ties by article number), not by the order in
// which they were stored; read articles taken and fetched again come back read, and the next
// run takes the same ones again.
TEST_F(ExpiryTest, ByCountOldestByDateThenNumberAndReadMarksOutliveTheRows) {
    AddRows({DaysAgo(1), DaysAgo(5), DaysAgo(5), DaysAgo(3)});  // numbers 1..4
    ASSERT_TRUE(store::MarkAllRead(m_files.HeaderMdb()));
    EXPECT_EQ(store::Expire(m_files, {0, 0, 2}, kNow).nRowsRemoved, 2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(0), Id(3)}));

    // The update fetches the two again: they are stored after the others.
    {
        store::CHeaderRowWriter writer(m_files.HeaderMdb());
        for (const std::size_t k : {1u, 2u})
            ASSERT_TRUE(writer.Store({std::to_string(k + 1), Id(k), "a@x", "s", DaysAgo(5)}));
    }
    for (const HeaderRecord& r : store::ReadHeaders(m_files.HeaderMdb()))
        EXPECT_EQ(r.READ, "YES") << r.MESID;
    EXPECT_EQ(store::CountUnread(m_files.HeaderMdb()), 0);
    EXPECT_EQ(store::Expire(m_files, {0, 0, 2}, kNow).nRowsRemoved, 2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(0), Id(3)}));
    EXPECT_EQ(store::Expire(m_files, {0, 0, 1}, kNow).nRowsRemoved, 1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{Id(0)}));
}

TEST_F(ExpiryTest, CacheAloneByAgeRowsStay) {
    AddRows({DaysAgo(1), DaysAgo(1), DaysAgo(1)});
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 10);
    fs::last_write_time(m_files.CacheFile(Id(0)), old);
    fs::last_write_time(m_files.CacheFile(Id(2)), old);
    ASSERT_TRUE(store::SetKeep(m_files.HeaderMdb(), Id(2), true));
    const store::ExpiryResult r = store::Expire(m_files, {0, 7, 0}, kNow);
    EXPECT_EQ(r.nRowsRemoved, 0);
    EXPECT_EQ(r.nCacheFilesRemoved, 1);
    EXPECT_EQ(Ids().size(), 3u);
    EXPECT_EQ(CacheFiles(), (std::set<std::string>{"1@x.ntx", "2@x.ntx"}));
}

TEST_F(ExpiryTest, ALargeShareRemovedCompactsTheFile) {
    std::vector<std::string> dates(2000, DaysAgo(100));
    for (int i = 0; i < 200; ++i) dates[static_cast<std::size_t>(i) * 10] = DaysAgo(1);
    AddRows(dates);
    const auto bytes = [&] {
        fs::path wal = m_files.HeaderMdb();
        wal += "-wal";
        return fs::file_size(m_files.HeaderMdb()) + (fs::exists(wal) ? fs::file_size(wal) : 0);
    };
    const auto before = bytes();
    const store::ExpiryResult r = store::Expire(m_files, {30, 0, 0}, kNow);
    EXPECT_EQ(r.nRowsRemoved, 1800);
    EXPECT_TRUE(r.bCompacted);
    EXPECT_LE(bytes(), before / 4);
    // The rows that stay are read back in their order, every one of them.
    const std::vector<std::string> ids = Ids();
    ASSERT_EQ(ids.size(), 200u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], Id(i * 10));
    EXPECT_EQ(RawQuery(m_files.HeaderMdb(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(CacheFiles().size(), 200u);
}

TEST(ExpiryDate, ReadsTheUsualForms) {
    const struct {
        const char* text;
        time_t when;  // -1: unreadable
    } cases[] = {
        {"Thu, 17 Dec 2026 08:00:00 +0000", 1797494400},
        {"17 Dec 2026 17:00:00 +0900", 1797494400},
        {"Thu, 17 Dec 2026 03:00 EST", 1797494400},
        {"Thu, 17 dec 26 08:00:00 GMT", 1797494400},
        {"", -1},
        {"yesterday", -1},
        {"Thu, 32 Dec 2026 08:00:00 +0000", -1},
        {"Thu, 17 Foo 2026 08:00:00 +0000", -1},
    };
    for (const auto& c : cases) {
        Clock::time_point when;
        const bool read = store::ParseHeaderDate(c.text, when);
        EXPECT_EQ(read, c.when != -1) << c.text;
        if (read) EXPECT_EQ(Clock::to_time_t(when), c.when) << c.text;
    }
}

// A run killed at each of its steps: the next run finishes it; the file is sound, no cache file
// is left without its row, and the rows the killed run removed are gone or all there.
TEST_F(ExpiryTest, AKillAtAnyStepLeavesNoOrphan) {
    for (const store::ExpiryStep step :
         {store::ExpiryStep::JournalWritten, store::ExpiryStep::RowsDeleted,
          store::ExpiryStep::FileRemoved, store::ExpiryStep::FilesRemoved}) {
        m_files = store::GroupFiles(m_dir.path(), "srv", "kill" + std::to_string(int(step)));
        m_files.MakeFolder();
        std::vector<std::string> dates(50, DaysAgo(100));
        for (int i = 0; i < 5; ++i) dates[static_cast<std::size_t>(i) * 10] = DaysAgo(1);
        AddRows(dates);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            store::Expire(m_files, {30, 0, 0}, kNow, [step](store::ExpiryStep at) {
                if (at == step) ::raise(SIGKILL);
                return true;
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << static_cast<int>(step);
        EXPECT_EQ(RawQuery(m_files.HeaderMdb(), "PRAGMA integrity_check"), "ok");
        const std::size_t rows = Ids().size();
        EXPECT_TRUE(rows == 50u || rows == 5u)
            << rows << " " << RawQuery(m_files.HeaderMdb(), "SELECT count(*) FROM \"Header\"")
            << " step " << static_cast<int>(step);
        // The next run (here: one that removes nothing new) finishes the journal.
        EXPECT_TRUE(store::RecoverExpiry(m_files).bOk);
        EXPECT_FALSE(fs::exists(m_files.Folder() / "expire.jnl"));
        ExpectNoOrphan();
        if (rows == 50u) EXPECT_EQ(CacheFiles().size(), 50u);
        EXPECT_EQ(RawQuery(m_files.HeaderMdb(), "PRAGMA integrity_check"), "ok");
    }
}

// A run killed from outside (SIGKILL from another process) while it removes the cache files of
// the rows it removed: the files it had not reached yet are orphans named by its journal. The
// next start finishes the journal, either when the group is opened (RecoverExpiry) or by the
// next expiry, and counts what it removed instead of saying nothing went.
TEST_F(ExpiryTest, ARunKilledWhileRemovingFilesIsFinishedAndCounted) {
    constexpr int kRows = 400, kKillAfter = 50;
    for (const bool byNextExpiry : {false, true}) {
        m_files = store::GroupFiles(m_dir.path(), "srv", byNextExpiry ? "next" : "open");
        m_files.MakeFolder();
        std::vector<std::string> dates(kRows, DaysAgo(100));
        dates.back() = DaysAgo(1);
        AddRows(dates);

        // The child reports each file it removed and, after kKillAfter of them, waits for a word
        // that never comes: the kill finds it in the middle of the files, whatever the machine's
        // pace.
        int report[2], hold[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            int removed = 0;
            store::Expire(m_files, {30, 0, 0}, kNow, [&](store::ExpiryStep at) {
                if (at != store::ExpiryStep::FileRemoved || ++removed < kKillAfter) return true;
                char c = 0;
                if (::write(report[1], &c, 1) != 1 || ::read(hold[0], &c, 1) != 1) ::_exit(3);
                return true;
            });
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        char reached = 0;
        const bool midway = ::read(report[0], &reached, 1) == 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(report[0]);
        ::close(hold[1]);
        ASSERT_TRUE(midway && WIFSIGNALED(status)) << "the run ended before it was killed";

        // The rows went; the files not yet reached stay, named by the journal.
        ASSERT_EQ(Ids().size(), 1u);
        ASSERT_TRUE(fs::exists(m_files.Folder() / "expire.jnl"));
        const long orphans = static_cast<long>(CacheFiles().size()) - 1;
        ASSERT_EQ(orphans, kRows - 1 - kKillAfter);

        const store::ExpiryResult r = byNextExpiry ? store::Expire(m_files, {30, 0, 0}, kNow)
                                                   : store::RecoverExpiry(m_files);
        EXPECT_TRUE(r.bOk);
        EXPECT_EQ(r.nRowsRemoved, 0);
        EXPECT_EQ(r.nCacheFilesRemoved, orphans);
        EXPECT_EQ(r.nBytesFreed, static_cast<std::uintmax_t>(orphans) * 20);
        EXPECT_FALSE(store::DescribeExpiry(r).empty());
        EXPECT_FALSE(fs::exists(m_files.Folder() / "expire.jnl"));
        EXPECT_EQ(CacheFiles().size(), 1u);
        ExpectNoOrphan();
        EXPECT_EQ(RawQuery(m_files.HeaderMdb(), "PRAGMA integrity_check"), "ok");
        // Finished once: nothing more to count.
        EXPECT_EQ(store::RecoverExpiry(m_files).nCacheFilesRemoved, 0);
    }
}

}  // namespace
