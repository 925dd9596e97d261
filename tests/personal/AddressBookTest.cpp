// Collecting senders into the address book table "@Mail" of kestro.mdb.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "kestro/personal/AddressBook.h"
#include "kestro/store/CDbTable.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Tests CollectSender and CSenderCollector, which write senders into the "@Mail" table of a
// kestro.mdb in a temporary folder. Entries reads back, in table order, the four columns the
// collector fills, as Entry values compared with the defaulted ==. The cases cover: one entry per
// address and server, keyed as "mail,server" in Mail; the table's 18 columns and its unique index;
// long values cut to 255 bytes; no database created when the file is missing; and the collector
// leaving the write lock free between commits.
struct Entry {
    std::string name, mail, server, group;
    bool operator==(const Entry&) const = default;
};
// Lets gtest print differing entries, with the fields joined by "|".
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.name << "|" << e.mail << "|" << e.server << "|" << e.group;
}

class AddressBookTest : public ::testing::Test {
protected:
    // The database is not created here, so NothingIsCollectedWithoutTheMainDatabase can run
    // without it; the other tests call CreateMdb.
    void SetUp() override {
        m_dir = m_temp.path();
        m_mdb = m_dir / "kestro.mdb";
    }

    void CreateMdb() {
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_mdb, "", 0));
    }
    // Returns an empty list when the table cannot be opened. Otherwise it walks GetCount rows from
    // position 0, and a missing value reads as "".
    std::vector<Entry> Entries() {
        std::vector<Entry> out;
        CDbTable t;
        if (!t.Open("@Mail", m_mdb)) return out;
        const long n = t.GetCount();
        t.GoTo(0);
        for (long i = 0; i < n; ++i, t.MoveNext()) {
            Entry e;
            t.GetField("Name", "", e.name);
            t.GetField("Mail", "", e.mail);
            t.GetField("Server", "", e.server);
            t.GetField("Group", "", e.group);
            out.push_back(e);
        }
        return out;
    }

    test_support::TempFolder m_temp;
    fs::path m_dir, m_mdb;
};

// A second collect of the same address on the same server is dropped, keeping the first name and
// group. An empty address gives the key ",news.example.jp", so the later sender with a name but no
// address has the same key and is dropped too.
TEST_F(AddressBookTest, OneEntryPerAddressAndServer) {
    CreateMdb();
    CollectSender(m_mdb, "Taro", "taro@example.jp", "news.example.jp", "fj.test");
    CollectSender(m_mdb, "Taro again", "taro@example.jp", "news.example.jp", "fj.other");
    CollectSender(m_mdb, "Hanako", "hanako@example.jp", "news.example.jp", "fj.test");
    CollectSender(m_mdb, "Taro", "taro@example.jp", "news2.example.jp", "fj.other");
    CollectSender(m_mdb, "", "", "news.example.jp", "fj.test");
    CollectSender(m_mdb, "nobody", "", "news.example.jp", "fj.test");
    EXPECT_EQ(Entries(),
              (std::vector<Entry>{
                  {"Taro", "taro@example.jp,news.example.jp", "news.example.jp", "fj.test"},
                  {"Hanako", "hanako@example.jp,news.example.jp", "news.example.jp", "fj.test"},
                  {"Taro", "taro@example.jp,news2.example.jp", "news2.example.jp", "fj.other"},
                  {"", ",news.example.jp", "news.example.jp", "fj.test"}}));
}

TEST_F(AddressBookTest, TableHasItsEighteenColumnsAndTheUniqueMailIndex) {
    CreateMdb();
    CollectSender(m_mdb, "Taro", "taro@example.jp", "news.example.jp", "fj.test");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> columns;
    sqlite3_stmt* st = nullptr;
    // Reads the column names straight from SQLite, in declaration order.
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('@Mail')", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    EXPECT_EQ(columns, personal::MailFieldNames());
    ASSERT_EQ(columns.size(), 18u);
    EXPECT_EQ(columns[4], "\x96\xbc\x91\x4f");   // 名前
    EXPECT_EQ(columns[10], "\x8c\x67\x91\xd1");  // 携帯

    int unique = 0;
    // "unique" is quoted because it is an SQL keyword. At least one unique index must exist.
    sqlite3_prepare_v2(db, "SELECT \"unique\" FROM pragma_index_list('@Mail') WHERE \"unique\" = 1",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ++unique;
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GE(unique, 1);

    // The other columns stay without a value.
    CDbTable t;
    // Opening with a different case works because SQLite matches table names ignoring case.
    ASSERT_TRUE(t.Open("@MAIL", m_mdb));
    t.GoTo(0);
    std::string value;
    // The collector fills only the first four columns, so every column from index 4 on returns the
    // "null" default.
    for (std::size_t i = 4; i < columns.size(); ++i) {
        t.GetField(columns[i], "null", value);
        EXPECT_EQ(value, "null") << i;
    }
}

TEST_F(AddressBookTest, LongValuesAreCutToTheField) {
    CreateMdb();
    const std::string kanji = "\x8a\xbf";
    std::string name = "x";
    // The name is 1 + 400 bytes. Cut at 255, it is "x" plus 127 two-byte kanji.
    for (int i = 0; i < 200; ++i) name += kanji;
    const std::string server = "news.example.jp";
    CollectSender(m_mdb, name, std::string(300, 'a') + "@x", server, "fj.test");
    CollectSender(m_mdb, name, std::string(300, 'a') + "@y", server, "fj.test");
    // The same long address on another server is an entry of its own: the key keeps ",server".
    CollectSender(m_mdb, name, std::string(300, 'a') + "@x", "news.other.jp", "fj.test");
    const auto entries = Entries();
    // "@x" and "@y" fall after the cut, so both addresses become the same key and make one entry.
    ASSERT_EQ(entries.size(), 2u);  // the addresses are cut to the same head
    EXPECT_EQ(entries[0].name, name.substr(0, 255));
    // The key is cut to 255 bytes with the ",server" suffix kept. With "news.example.jp" (15
    // bytes) plus the comma, 255 - 16 = 239 'a's remain.
    EXPECT_EQ(entries[0].mail, std::string(255 - 1 - server.size(), 'a') + "," + server);
    // "news.other.jp" is 13 bytes, so 255 - 14 = 241 'a's remain.
    EXPECT_EQ(entries[1].mail, std::string(255 - 14, 'a') + ",news.other.jp");
    EXPECT_EQ(entries[1].server, "news.other.jp");
    // A server name too long for the key: the whole key is cut to the field.
    EXPECT_EQ(personal::MailKey("a@b", std::string(300, 's')).size(), 255u);
}

TEST_F(AddressBookTest, NothingIsCollectedWithoutTheMainDatabase) {
    CollectSender(m_mdb, "Taro", "taro@example.jp", "news.example.jp", "fj.test");
    // CollectSender does not create a missing database.
    EXPECT_FALSE(fs::exists(m_mdb));
}

// Between two commits the collector holds no write open on kestro.mdb: another writer (a dialog
// saving into the address book, another process) gets the file at once, and the collected
// senders still reach it at the next commit.
TEST_F(AddressBookTest, NoWriteIsOpenBetweenCommits) {
    CreateMdb();
    CSenderCollector collector(m_mdb);
    collector.Collect("Taro", "taro@example.jp", "news.example.jp", "fj.test");
    ASSERT_TRUE(collector.Commit());
    // Collected but not committed: it stays pending in the collector.
    collector.Collect("Hanako", "hanako@example.jp", "news.example.jp", "fj.test");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_mdb.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE asks for the write lock at once. With no busy wait, any write the collector
    // still held would make it fail.
    sqlite3_busy_timeout(other, 0);  // no waiting: the lock is free or this fails
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE \"@Mail\" SET \"BOLD\" = 'YES'; COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);

    // The pending sender still reaches the file after another writer has committed in between.
    EXPECT_TRUE(collector.Commit());
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].mail, "hanako@example.jp,news.example.jp");
}

}  // namespace
