// Read marks both ways and the unread count of a group's header table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/store/UnreadWalk.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace {

HeaderRecord Header(const std::string& num, const std::string& mesid) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = mesid;
    r.SUB = "subject " + num;
    return r;
}

class ReadMarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(files.Folder());
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
        store::CHeaderRowWriter writer(mdb);
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(writer.Store(Header(std::to_string(i), "<" + std::to_string(i) + "@x>")));
        ASSERT_TRUE(writer.Store(Header("6", "")));  // no message id: never counted
    }
    std::string Read(const std::string& num) {
        return RawQuery(mdb, "SELECT ifnull(READ, '<null>') FROM Header WHERE Num = '" + num + "'");
    }

    test_support::TempFolder dir;
    store::GroupFiles files{dir.path(), "news.example.jp", "fj.test"};
    std::filesystem::path mdb = files.HeaderMdb();
};

TEST_F(ReadMarksTest, MarksBothWaysAndTheCountFollows) {
    EXPECT_EQ(store::CountUnread(mdb), 5);
    ASSERT_TRUE(store::SetRead(mdb, "2", true));
    EXPECT_EQ(Read("2"), "YES");
    EXPECT_EQ(store::CountUnread(mdb), 4);
    ASSERT_TRUE(store::SetRead(mdb, "2", false));
    EXPECT_EQ(Read("2"), "<null>");  // unread again: Null, as before it was ever read
    EXPECT_EQ(store::CountUnread(mdb), 5);
    EXPECT_FALSE(store::SetRead(mdb, "99", true));
    EXPECT_TRUE(store::MarkRead(mdb, "5"));  // the article display's mark is counted too
    EXPECT_EQ(store::CountUnread(mdb), 4);
}

TEST_F(ReadMarksTest, MarksANumberListAndTheWholeGroup) {
    EXPECT_EQ(store::MarkNumbersRead(mdb, {"1", "3", "99"}), 2);
    EXPECT_EQ(Read("1"), "YES");
    EXPECT_EQ(Read("2"), "<null>");
    EXPECT_EQ(Read("3"), "YES");
    EXPECT_EQ(store::CountUnread(mdb), 3);
    ASSERT_TRUE(store::MarkAllRead(mdb));
    for (const char* num : {"1", "2", "3", "4", "5", "6"}) EXPECT_EQ(Read(num), "YES") << num;
    EXPECT_EQ(store::CountUnread(mdb), 0);
}

TEST_F(ReadMarksTest, KeptCountFollowsRowsAddedAndUpdatedByTheHeaderUpdate) {
    EXPECT_EQ(store::CountUnread(mdb), 5);  // from here on kept in the file
    {
        store::CHeaderRowWriter writer(mdb);
        ASSERT_TRUE(writer.Store(Header("7", "<7@x>")));
        ASSERT_TRUE(writer.Store(Header("1", "<1@x>")));  // updated in place: still one
    }
    EXPECT_EQ(RawQuery(mdb, "SELECT n FROM \"@Unread\""), "6");
    EXPECT_EQ(store::CountUnread(mdb), 6);
    // A row that gains a message id counts from then on; one that loses it no longer.
    RawQuery(mdb, "UPDATE Header SET MESID = '<6@x>' WHERE Num = '6'");
    RawQuery(mdb, "DELETE FROM Header WHERE Num = '7'");
    EXPECT_EQ(store::CountUnread(mdb), 6);
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM Header WHERE READ IS NULL AND MESID <> ''"), "6");
}

TEST_F(ReadMarksTest, ACountWithoutItsTriggersIsCountedAgain) {
    EXPECT_EQ(store::CountUnread(mdb), 5);
    RawQuery(mdb, "DROP TRIGGER \"@Unread:update:2\"");
    RawQuery(mdb, "UPDATE Header SET READ = 'YES' WHERE Num IN ('1', '2')");
    EXPECT_EQ(store::CountUnread(mdb), 3);
    RawQuery(mdb, "UPDATE \"@Unread\" SET n = 77");  // a lost trigger never comes back wrong
    RawQuery(mdb, "DROP TRIGGER \"@Unread:delete:2\"");
    EXPECT_EQ(store::CountUnread(mdb), 3);
}

TEST_F(ReadMarksTest, NoDatabaseNoTableOrAForeignFileHasNoCount) {
    test_support::TempFolder other;
    EXPECT_EQ(store::CountUnread(other.path() / "header.mdb"), -1);
    EXPECT_FALSE(std::filesystem::exists(other.path() / "header.mdb"));  // nothing made
    EXPECT_FALSE(store::MarkAllRead(other.path() / "header.mdb"));
    EXPECT_EQ(store::MarkNumbersRead(other.path() / "header.mdb", {"1"}), 0);

    ASSERT_TRUE(CreateTableIn("Other", {"A"}, other.path() / "empty.mdb"));
    EXPECT_EQ(store::CountUnread(other.path() / "empty.mdb"), -1);

    std::ofstream(other.path() / "jet.mdb", std::ios::binary)
        << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(2000, 'x');
    EXPECT_EQ(store::CountUnread(other.path() / "jet.mdb"), -1);
}

TEST_F(ReadMarksTest, AReadOnlyFileIsCountedWithoutKeepingACount) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    std::filesystem::permissions(mdb, std::filesystem::perms::owner_read);
    EXPECT_EQ(store::CountUnread(mdb), 5);
}

// The group's first "更新" holds its write transaction open while the server pauses; the count the
// group tree asks for meanwhile does not wait for it. The writer here lets go of its lock as soon
// as the count has returned, or after two seconds: a count that waited for the lock would then
// find it free and keep its table, which it must not do while a writer is at work.
TEST_F(ReadMarksTest, TheFirstCountDoesNotWaitForAWriterAtWork) {
    std::promise<void> counted;
    std::promise<void> locked;
    std::thread writer([&, done = counted.get_future()] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(mdb.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; INSERT INTO Header (Num, MESID) VALUES ('7', '<7@x>')",
                     nullptr, nullptr, nullptr);
        locked.set_value();
        done.wait_for(std::chrono::seconds(2));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    locked.get_future().wait();
    EXPECT_EQ(store::CountUnread(mdb), 5);  // what is committed so far
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM sqlite_schema WHERE name = '@Unread'"), "0");
    counted.set_value();
    writer.join();
    // The update has ended: its row counts, and the count is kept from now on.
    EXPECT_EQ(store::CountUnread(mdb), 6);
    EXPECT_EQ(RawQuery(mdb, "SELECT n FROM \"@Unread\""), "6");
}

// The read numbers as "1-3,5".
std::string Ranges(const std::filesystem::path& mdb) {
    std::string text;
    for (const auto& [lo, hi] : store::ReadRanges(mdb)) {
        if (!text.empty()) text += ",";
        text += lo == hi ? std::to_string(lo) : std::to_string(lo) + "-" + std::to_string(hi);
    }
    return text;
}

// The read numbers follow every mark made or taken back, merged into ranges and split again,
// whether the file kept them from the start or made them from its rows later.
TEST_F(ReadMarksTest, ReadNumbersAreKeptAsRanges) {
    const struct {
        std::vector<int> marks;  // +n: read, -n: unread
        const char* ranges;
    } cases[] = {
        {{1, 2, 3}, "1-3"},       {{3, 1, 2}, "1-3"},        {{1, 2, 3, -2}, "1,3"},
        {{1, 2, 3, -1}, "2-3"},   {{1, 2, 3, -3}, "1-2"},    {{5, 5, 1}, "1,5"},
        {{-4}, ""},               {{2, 4, 3, 5, -4}, "2-3,5"},
    };
    for (const bool keptFirst : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.ranges) + (keptFirst ? " kept first" : " made later"));
            for (const char* trigger : {"@Unread:insert:2", "@Unread:update:2", "@Unread:delete:2",
                                        "@Read:insert", "@Read:update"})
                RawQuery(mdb, std::string("DROP TRIGGER IF EXISTS \"") + trigger + "\"");
            RawQuery(mdb, "DROP TABLE IF EXISTS \"@Read\"");
            RawQuery(mdb, "UPDATE Header SET READ = NULL");
            if (keptFirst) ASSERT_TRUE(store::KeepReadMarks(mdb));
            for (const int m : c.marks)
                ASSERT_TRUE(store::SetRead(mdb, std::to_string(std::abs(m)), m > 0));
            ASSERT_TRUE(store::KeepReadMarks(mdb));
            EXPECT_EQ(Ranges(mdb), c.ranges);
        }
    }
    ASSERT_TRUE(store::MarkAllRead(mdb));
    EXPECT_EQ(Ranges(mdb), "1-6");
}

// A read article whose row went (expiry) and is stored again by the header update comes back
// read; one the user marked unread again comes back unread; a number never read stays unread.
TEST_F(ReadMarksTest, ARowStoredAgainKeepsItsReadMark) {
    ASSERT_TRUE(store::KeepReadMarks(mdb));
    ASSERT_EQ(store::MarkNumbersRead(mdb, {"1", "2", "3"}), 3);
    ASSERT_TRUE(store::SetRead(mdb, "3", false));
    RawQuery(mdb, "DELETE FROM Header WHERE Num IN ('1', '2', '3', '4')");
    EXPECT_EQ(store::CountUnread(mdb), 1);  // 5
    {
        store::CHeaderRowWriter writer(mdb);
        for (const char* n : {"1", "2", "3", "4"})
            ASSERT_TRUE(writer.Store(Header(n, std::string("<") + n + "@x>")));
    }
    EXPECT_EQ(Read("1"), "YES");
    EXPECT_EQ(Read("2"), "YES");
    EXPECT_EQ(Read("3"), "<null>");
    EXPECT_EQ(Read("4"), "<null>");
    EXPECT_EQ(store::CountUnread(mdb), 3);  // 3, 4, 5
    EXPECT_EQ(Ranges(mdb), "1-2");
}

// A hidden article is not unread news: the count leaves it out, and follows when a rule hides or
// shows an unread article again.
TEST_F(ReadMarksTest, HiddenArticlesAreNotCounted) {
    RawQuery(mdb, "UPDATE Header SET HIDE = 'RULE' WHERE Num IN ('1', '2')");
    EXPECT_EQ(store::CountUnread(mdb), 3);
    RawQuery(mdb, "UPDATE Header SET HIDE = 'THREAD' WHERE Num = '3'");
    EXPECT_EQ(store::CountUnread(mdb), 2);
    RawQuery(mdb, "UPDATE Header SET HIDE = NULL WHERE Num = '1'");
    EXPECT_EQ(store::CountUnread(mdb), 3);
    EXPECT_EQ(RawQuery(mdb, "SELECT n FROM \"@Unread\""), "3");
}

// A file whose count an earlier version kept (hidden articles counted, no read numbers) is
// brought up once: the count made again, the read numbers taken from its rows, the old
// triggers gone.
TEST_F(ReadMarksTest, AnEarlierFileIsBroughtUpOnce) {
    RawQuery(mdb, "UPDATE Header SET READ = 'YES' WHERE Num IN ('1', '2')");
    RawQuery(mdb, "UPDATE Header SET HIDE = 'RULE' WHERE Num = '3'");
    const std::string unread =
        "(NEW.MESID IS NOT NULL AND NEW.MESID <> '' AND ifnull(NEW.READ, '') = '')";
    RawQuery(mdb, "CREATE TABLE \"@Unread\" (n INTEGER NOT NULL)");
    RawQuery(mdb, "INSERT INTO \"@Unread\" VALUES (3)");
    RawQuery(mdb, "CREATE TRIGGER \"@Unread:insert\" AFTER INSERT ON Header BEGIN UPDATE "
                  "\"@Unread\" SET n = n + " + unread + "; END");
    RawQuery(mdb, "CREATE TRIGGER \"@Unread:update\" AFTER UPDATE ON Header BEGIN UPDATE "
                  "\"@Unread\" SET n = n + " + unread + "; END");
    RawQuery(mdb, "CREATE TRIGGER \"@Unread:delete\" AFTER DELETE ON Header BEGIN UPDATE "
                  "\"@Unread\" SET n = n; END");
    EXPECT_EQ(store::CountUnread(mdb), 2);  // 4, 5
    EXPECT_EQ(RawQuery(mdb, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema "
                            "WHERE type = 'trigger' ORDER BY name)"),
              "@Read:insert @Read:update @Unread:delete:2 @Unread:insert:2 @Unread:update:2");
    EXPECT_EQ(Ranges(mdb), "1-2");
    ASSERT_TRUE(store::SetRead(mdb, "4", true));
    EXPECT_EQ(store::CountUnread(mdb), 1);
    EXPECT_EQ(Ranges(mdb), "1-2,4");
}

using store::ArticleState;
constexpr ArticleState U = ArticleState::Unread, R = ArticleState::Read,
                       X = ArticleState::NoArticle;

TEST(UnreadWalkTest, NextAndPreviousInTreeOrder) {
    const std::vector<ArticleState> order{R, U, X, R, U, U, R};
    struct {
        long from, next, previous;
    } cases[] = {
        {-1, 1, 5},  // from nowhere: the first / the last unread
        {0, 1, -1}, {1, 4, -1}, {2, 4, 1}, {4, 5, 1}, {5, -1, 4}, {6, -1, 5}, {99, -1, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store::NextUnread(order, c.from), c.next) << c.from;
        EXPECT_EQ(store::PreviousUnread(order, c.from), c.previous) << c.from;
    }
    EXPECT_EQ(store::NextUnread({}, -1), -1);
    EXPECT_EQ(store::PreviousUnread({}, -1), -1);
    EXPECT_EQ(store::NextUnread({R, X, R}, -1), -1);
}

}  // namespace
