// The entries of the address book as the dialog lists, reads and saves them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kestro/personal/AddressBook.h"
#include "kestro/personal/AddressEntries.h"
#include "kestro/store/CDbTable.h"
#include "tests/support/NntpTestKit.h"

namespace fs = std::filesystem;

namespace {

using test_support::Sjis;

// Tests CAddressEntries as the address dialog uses it. ReadTree groups the "@Mail" rows by their
// Server column into AddressServerItems sorted ignoring case. ReadEntry and SaveEntry read and
// write the row at a table position, and SaveEntry cuts values to the field on character
// boundaries and reports a result. Each test gets its own folder and fresh kestro.mdb, removed in
// TearDown. kNull is the default Field passes to ReadFieldAt, so it stands for a column without a
// value.
constexpr const char* kNull = "<null>";

struct Row {
    std::string server, mail, bold;
};

class AddressEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs from sharing a folder; remove_all clears
        // anything left over from an earlier run.
        m_dir = fs::temp_directory_path() /
                ("address-entries-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_mdb = m_dir / "kestro.mdb";
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_mdb, "", 0));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Rows as they are (the table made as the collector makes it).
    void AddRows(const std::vector<Row>& rows) {
        // Makes the table the way the collector does, with a seed row at position 0, so added rows
        // start at position 1, as numbered in the tests.
        CollectSender(m_mdb, "first", "first@example.com", "seed", "g");
        CDbTable t;
        ASSERT_TRUE(t.Open(personal::kMailTable, m_mdb));
        for (const Row& r : rows) {
            ASSERT_TRUE(t.AddNew());
            t.SetField("Server", r.server.c_str());
            t.SetField("Mail", r.mail.c_str());
            t.SetField("BOLD", r.bold.c_str());
            ASSERT_TRUE(t.Update()) << r.mail;
        }
    }
    std::string Field(long position, const std::string& name) {
        std::string out = "<no row>";
        ReadFieldAt(personal::kMailTable, name, position, kNull, out, m_mdb);
        return out;
    }

    fs::path m_dir, m_mdb;
};

std::vector<std::string> Hosts(const std::vector<AddressServerItem>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) out.push_back(s.strHost);
    return out;
}

struct Item {
    std::string address;
    long position;
    bool bold;
    bool operator==(const Item&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << i.address << "@" << i.position << (i.bold ? " bold" : "");
}
std::vector<Item> Items(const AddressServerItem& server) {
    std::vector<Item> out;
    for (const auto& e : server.entries) out.push_back({e.strAddress, e.nPosition, e.bBold});
    return out;
}

TEST_F(AddressEntriesTest, NoTableOrNoFileGivesNoServers) {
    // m_mdb exists but has no table; missing.mdb does not exist and must not be created by reading
    // or saving.
    EXPECT_TRUE(CAddressEntries(m_mdb).ReadTree().empty());
    EXPECT_TRUE(CAddressEntries(m_dir / "missing.mdb").ReadTree().empty());
    AddressEntry entry;
    EXPECT_FALSE(CAddressEntries(m_mdb).ReadEntry(0, entry));
    EXPECT_EQ(CAddressEntries(m_mdb).SaveEntry(0, entry), AddressSaveResult::NotOpened);
    EXPECT_FALSE(fs::exists(m_dir / "missing.mdb"));
}

TEST_F(AddressEntriesTest, ServersSortedIgnoringCaseEntriesInTableOrder) {
    AddRows({
        {"news.b.example", "x@b,news.b.example", ""},     // 1
        {"", "nobody@x,", ""},                            // 2: no server, still counted
        {"News.A.example", "y@a,News.A.example", "YES"},  // 3
        {"news.b.example", "q,r@b,news.b.example", "x"},  // 4: label up to the last ","
        {"news.a.example", "z@a,news.a.example", ""},     // 5: equal ignoring case, kept after
        {"news.c.example", "no comma", ""},               // 6: names its server only
        {"news.b.example", "x@b,elsewhere", ""},          // 7: same address again
        {"news.b.example", ",news.b.example", ""},        // 8: empty address
    });
    // The empty-server row is in no list but still takes a position. The row without a comma makes
    // news.c.example a server with no entries.
    const auto servers = CAddressEntries(m_mdb).ReadTree();
    ASSERT_EQ(Hosts(servers),
              (std::vector<std::string>{"News.A.example", "news.a.example", "news.b.example",
                                        "news.c.example", "seed"}));
    EXPECT_EQ(Items(servers[0]), (std::vector<Item>{{"y@a", 3, true}}));
    EXPECT_EQ(Items(servers[1]), (std::vector<Item>{{"z@a", 5, false}}));
    EXPECT_EQ(Items(servers[2]),
              (std::vector<Item>{{"x@b", 7, false}, {"q,r@b", 4, true}, {"", 8, false}}));
    EXPECT_TRUE(servers[3].entries.empty());
    EXPECT_EQ(Items(servers[4]), (std::vector<Item>{{"first@example.com", 0, false}}));
}

TEST_F(AddressEntriesTest, LessIgnoringCaseFoldsOnlySingleByteLetters) {
    struct Case {
        std::string a, b;
        bool less;
    };
    const Case cases[] = {
        {"Alpha", "beta", true},
        {"beta", "ALPHA", false},
        {"abc", "ABC", false},
        {"ABC", "abc", false},
        {"ab", "ABC", true},
        {"abc", "AB", false},
        {"", "a", true},
        // The second bytes 'A' and 'a' belong to double-byte characters and are not folded.
        {"\x83\x41", "\x83\x61", true},
        {"\x83\x61", "\x83\x41", false},
        {"\x83\x41z", "\x83\x41Y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(personal::LessIgnoringCase(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(AddressEntriesTest, SaveWritesTheDetailsAndBoldAndReadsThemBack) {
    CollectSender(m_mdb, Sjis("山田太郎"), "taro@example.com", "news", "fj.test");
    CAddressEntries book(m_mdb);
    AddressEntry entry;
    ASSERT_TRUE(book.ReadEntry(0, entry));
    EXPECT_EQ(entry.strName, Sjis("山田太郎"));
    // A collected entry starts with every detail empty and not bold.
    for (const auto& d : entry.details) EXPECT_EQ(d, "");
    EXPECT_FALSE(entry.bBold);

    for (std::size_t i = 0; i < personal::kDetailCount; ++i)
        entry.details[i] = "v" + std::to_string(i);
    entry.details[2] = Sjis("東京都");
    entry.details[8] = "";  // "REM1"
    entry.bBold = true;
    // SaveEntry writes the details and BOLD but not the name; the Name column keeps the collected
    // value.
    entry.strName = "not written";
    ASSERT_EQ(book.SaveEntry(0, entry), AddressSaveResult::Saved);

    EXPECT_EQ(Field(0, "Name"), Sjis("山田太郎"));
    EXPECT_EQ(Field(0, "Mail"), "taro@example.com,news");
    EXPECT_EQ(Field(0, "Group"), "fj.test");
    EXPECT_EQ(Field(0, "BOLD"), "YES");
    EXPECT_EQ(Field(0, Sjis("住所")), Sjis("東京都"));
    EXPECT_EQ(Field(0, "FAX"), "v5");
    EXPECT_EQ(Field(0, Sjis("携帯")), "v6");
    // An empty detail is stored as no value, not as an empty string.
    EXPECT_EQ(Field(0, "REM1"), kNull);
    EXPECT_EQ(Field(0, "REM5"), "v12");

    AddressEntry back;
    ASSERT_TRUE(book.ReadEntry(0, back));
    EXPECT_EQ(back.details, entry.details);
    EXPECT_TRUE(back.bBold);

    // Unmarked and emptied: no values.
    back.bBold = false;
    back.details.fill("");
    ASSERT_EQ(book.SaveEntry(0, back), AddressSaveResult::Saved);
    // Unmarking removes the value of BOLD rather than writing a "no".
    EXPECT_EQ(Field(0, "BOLD"), kNull);
    for (const std::string& name : personal::DetailFieldNames()) EXPECT_EQ(Field(0, name), kNull);
    EXPECT_EQ(Field(0, "Name"), Sjis("山田太郎"));
}

TEST_F(AddressEntriesTest, LongValuesAreCutAtACharacterBoundary) {
    CollectSender(m_mdb, "Taro", "taro@example.com", "news", "fj.test");
    std::string kana;
    for (int i = 0; i < 200; ++i) kana += Sjis("あ");
    struct Case {
        std::string value;
        std::size_t stored;
    };
    const Case cases[] = {
        {std::string(300, 'x'), 255},
        {kana, 254},        // 127 characters; the 128th would need byte 256
        {"a" + kana, 255},  // 1 + 127 characters
        {std::string(255, 'y'), 255},
    };
    CAddressEntries book(m_mdb);
    for (const Case& c : cases) {
        AddressEntry entry;
        entry.details[2] = c.value;
        ASSERT_EQ(book.SaveEntry(0, entry), AddressSaveResult::Saved);
        const std::string stored = Field(0, Sjis("住所"));
        EXPECT_EQ(stored.size(), c.stored);
        EXPECT_EQ(stored, c.value.substr(0, c.stored));
        // SaveEntry writes the cut value back into the entry it was given.
        EXPECT_EQ(entry.details[2], stored);  // what the dialog shows afterwards
    }
}

TEST_F(AddressEntriesTest, AFailedSaveSaysSoAndLeavesTheRowAsItWas) {
    CollectSender(m_mdb, "Taro", "taro@example.com", "news", "fj.test");
    CAddressEntries book(m_mdb);
    AddressEntry entry;
    entry.bBold = true;
    entry.details[0] = "name";
    // The table holds only position 0, so 1 and -1 are both out of range.
    EXPECT_EQ(book.SaveEntry(1, entry), AddressSaveResult::NoEntry);
    EXPECT_EQ(book.SaveEntry(-1, entry), AddressSaveResult::NoEntry);

    // A table without one of the columns: nothing of the entry is stored.
    ASSERT_TRUE(DropTable(personal::kMailTable, m_mdb));
    std::vector<std::string> names = personal::MailFieldNames();
    // Index 16 of MailFieldNames is the REM5 column, which the new table lacks.
    names.erase(names.begin() + 16);  // "REM5"
    ASSERT_TRUE(CreateTableIn(personal::kMailTable, names, m_mdb));
    ASSERT_TRUE(AppendRecord(personal::kMailTable, "Server", "news", m_mdb));
    // The row is refused whole: BOLD and the name column stay without values, and the entry passed
    // in is left unchanged.
    EXPECT_EQ(book.SaveEntry(0, entry), AddressSaveResult::Refused);
    EXPECT_EQ(Field(0, "BOLD"), kNull);
    EXPECT_EQ(Field(0, Sjis("名前")), kNull);
    EXPECT_EQ(entry.details[0], "name");
}

}  // namespace
