// The per-group header database: the table "Header", its lookups and header.ini.
#include <gtest/gtest.h>

#include <fstream>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace {

// Builds a full record with fixed FROM, DATE and MEDIA, so tests can check that those fields
// survive a store and read. An empty ref is stored as NULL, as the test of missing references
// shows.
HeaderRecord Header(const std::string& num, const std::string& mesid, const std::string& ref = "",
                    const std::string& sub = "subject") {
    HeaderRecord r;
    r.Num = num;
    r.MESID = mesid;
    r.FROM = "Taro <taro@example.jp>";
    r.SUB = sub;
    r.DATE = "Mon, 1 Jan 2024 10:00:00 +0900";
    r.REF = ref;
    r.MEDIA = "text/plain; charset=ISO-2022-JP";
    return r;
}

// Every test gets a fresh temporary folder holding the group folder and an empty Header table.
class HeaderDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the group folder first, so the table can be created in a header.mdb inside it.
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
    }
    // MessageId and Reference call FindMessageId and FindReference with the working folder, host
    // and group. They therefore also test how the database path is built from those parts. Each
    // returns null when nothing matches.
    const char* MessageId(const std::string& num) {
        return FindMessageId(dir.path(), "news.example.jp", "fj.test", num);
    }
    const char* Reference(const std::string& num) {
        return FindReference(dir.path(), "news.example.jp", "fj.test", num);
    }

    // Stores one header as a writer of its own.
    static bool Store(const std::filesystem::path& mdb, const HeaderRecord& rec) {
        // Commit is never called on this temporary writer. Yet the tests below read its row back
        // right after Store returns, so a writer that is destroyed keeps what it stored.
        return store::CHeaderRowWriter(mdb).Store(rec);
    }

    // Members are built in declaration order: dir, then files from dir, then folder and mdb from
    // files. Reordering them would read an unbuilt member.
    test_support::TempFolder dir;
    store::GroupFiles files{dir.path(), "news.example.jp", "fj.test"};
    std::filesystem::path folder = files.Folder();
    std::filesystem::path mdb = files.HeaderMdb();
};

TEST_F(HeaderDbTest, TableHasTheNineFieldsInOrder) {
    EXPECT_EQ(folder, dir.path() / "news.example.jp" / "fj.test");
    EXPECT_EQ(mdb, folder / "header.mdb");
    EXPECT_EQ(files.HeaderIni(), folder / "header.ini");
    EXPECT_EQ(RawQuery(mdb, "SELECT group_concat(name, ',') FROM pragma_table_info('Header')"),
              "Num,MESID,FROM,SUB,DATE,REF,READ,MEDIA,HIDE");
    // Calling CreateHeaderTable on an existing table returns true and leaves it empty and
    // unchanged.
    EXPECT_TRUE(store::CreateHeaderTable(mdb));  // again: still true, nothing changes
    EXPECT_EQ(CountRecords("Header", mdb), 0);
}

// Storing a known MESID updates that row in place: the subject becomes "new subject" and the READ
// mark from MarkRead stays. MESID is compared case-sensitively, so "<A@X>" adds a third row after
// 100 and 101.
TEST_F(HeaderDbTest, SameArticleTwiceLeavesOneRowAndKeepsItsReadMark) {
    ASSERT_TRUE(Store(mdb, Header("100", "<a@x>", "", "old subject")));
    ASSERT_TRUE(Store(mdb, Header("101", "<b@x>", "<a@x>")));
    ASSERT_TRUE(store::MarkRead(mdb, "100"));
    ASSERT_TRUE(Store(mdb, Header("100", "<a@x>", "", "new subject")));
    ASSERT_TRUE(Store(mdb, Header("102", "<A@X>")));  // case matters
    const auto rows = store::ReadHeaders(mdb);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].SUB, "new subject");
    EXPECT_EQ(rows[0].READ, "YES");
    EXPECT_EQ(rows[1].REF, "<a@x>");
    EXPECT_EQ(rows[1].READ, "");
    EXPECT_EQ(rows[2].MESID, "<A@X>");
    EXPECT_EQ(rows[0].FROM, "Taro <taro@example.jp>");
    EXPECT_EQ(rows[0].MEDIA, "text/plain; charset=ISO-2022-JP");
}

// The writer opens the database only at its first Store. Within one writer, rows match by MESID,
// and rows with an empty MESID match each other. So Num 4 replaces Num 2 and Num 5 replaces Num 1,
// leaving 3 rows in first-insertion order.
TEST_F(HeaderDbTest, OneWriterFindsItsRowsAndTheRowWithoutMessageId) {
    store::CHeaderRowWriter writer(mdb);
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_TRUE(writer.Store(Header("1", "<a@x>", "", "a")));
    EXPECT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Store(Header("2", "", "", "first without id")));
    ASSERT_TRUE(writer.Store(Header("3", "<b@x>")));
    ASSERT_TRUE(writer.Store(Header("4", "", "", "second without id")));  // updates row 2
    ASSERT_TRUE(writer.Store(Header("5", "<a@x>", "", "a again")));       // updates row 1
    // The rows reach the file together, at the commit.
    EXPECT_TRUE(store::ReadHeaders(mdb).empty());
    ASSERT_TRUE(writer.Commit());
    const auto rows = store::ReadHeaders(mdb);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Num, "5");
    EXPECT_EQ(rows[0].SUB, "a again");
    EXPECT_EQ(rows[1].Num, "4");
    EXPECT_EQ(rows[1].SUB, "second without id");
    EXPECT_EQ(rows[2].MESID, "<b@x>");

    // A later writer finds the row without message id by a walk.
    ASSERT_TRUE(Store(mdb, Header("6", "", "", "third without id")));
    EXPECT_EQ(store::ReadHeaders(mdb).size(), 3u);
    EXPECT_EQ(store::ReadHeaders(mdb)[1].Num, "6");

    // A writer on a database file that does not exist fails its Store and never counts as open.
    store::CHeaderRowWriter nowhere(dir / "none.mdb");
    EXPECT_FALSE(nowhere.Store(Header("1", "<a@x>")));
    EXPECT_FALSE(nowhere.IsOpen());
}

TEST_F(HeaderDbTest, MissingReferencesAreNullAndLongValuesAreCut) {
    std::string longSub;
    // 200 two-byte characters make 400 bytes. SUB is cut to its first 254 bytes, which here ends
    // on a character boundary.
    for (int i = 0; i < 200; ++i) longSub += "\x93\xfa";  // 400 bytes of Shift-JIS
    ASSERT_TRUE(Store(mdb, Header("1", "<a@x>", "", longSub)));
    // An empty REF and a READ never set are stored as SQL NULL, not as empty text.
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM Header WHERE REF IS NULL AND READ IS NULL"), "1");
    const auto rows = store::ReadHeaders(mdb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].SUB, longSub.substr(0, 254));
}

// Two rows share Num 7, and MarkRead marks only the first one. An unknown number, an empty number
// or a missing database all return false and mark nothing.
TEST_F(HeaderDbTest, MarkReadTakesTheFirstExactNumber) {
    ASSERT_TRUE(Store(mdb, Header("7", "<a@x>")));
    ASSERT_TRUE(Store(mdb, Header("7", "<b@x>")));
    ASSERT_TRUE(Store(mdb, Header("8", "<c@x>")));
    EXPECT_FALSE(store::MarkRead(mdb, "9"));
    EXPECT_FALSE(store::MarkRead(mdb, ""));
    EXPECT_TRUE(store::MarkRead(mdb, "7"));
    const auto rows = store::ReadHeaders(mdb);
    EXPECT_EQ(rows[0].READ, "YES");
    EXPECT_EQ(rows[1].READ, "");
    EXPECT_EQ(rows[2].READ, "");
    EXPECT_FALSE(store::MarkRead(dir / "none.mdb", "7"));
}

// FindMessageId and FindReference take the last row with the number, while MessageIdOfNumber takes
// the first. Numbers are matched whole but without regard to case: "X1" finds "x1", while "1"
// matches neither "10" nor "11". An empty REF comes back as null, and a failed MessageIdOfNumber
// gives "".
TEST_F(HeaderDbTest, LookupsByArticleNumber) {
    ASSERT_TRUE(Store(mdb, Header("10", "<first@x>", "<root@x>")));
    ASSERT_TRUE(Store(mdb, Header("11", "<only@x>")));
    ASSERT_TRUE(Store(mdb, Header("10", "<later@x>", "<parent@x>")));
    ASSERT_TRUE(Store(mdb, Header("x1", "<mixed@x>", "<mixedref@x>")));
    struct Case {
        const char* num;
        const char* mesid;  // null: none
        const char* ref;
        const char* firstMesid;  // MessageIdOfNumber: the first row with the number
    } cases[] = {
        {"10", "<later@x>", "<parent@x>", "<first@x>"},    // FindMessageId: the last row wins
        {"11", "<only@x>", nullptr, "<only@x>"},           // REF empty gives null
        {"X1", "<mixed@x>", "<mixedref@x>", "<mixed@x>"},  // case is ignored
        {"12", nullptr, nullptr, ""},
        {"", nullptr, nullptr, ""},
        {"1", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        const char* id = MessageId(c.num);
        const char* ref = Reference(c.num);
        if (c.mesid)
            EXPECT_STREQ(id, c.mesid);
        else
            EXPECT_EQ(id, nullptr);
        if (c.ref)
            EXPECT_STREQ(ref, c.ref);
        else
            EXPECT_EQ(ref, nullptr);
        EXPECT_EQ(store::MessageIdOfNumber(files, c.num), c.firstMesid);
    }
    // Another host gives another folder with no database, so nothing is found.
    EXPECT_EQ(
        store::MessageIdOfNumber(store::GroupFiles(dir.path(), "other.host", "fj.test"), "10"), "");
    // Each lookup keeps its own result.
    const char* id = MessageId("11");
    Reference("10");
    EXPECT_STREQ(id, "<only@x>");
    EXPECT_EQ(FindMessageId(dir.path(), "other.host", "fj.test", "10"), nullptr);
}

TEST_F(HeaderDbTest, WalkMissingDatabaseFindsNothing) {
    // Reading a database under a missing folder returns no rows and creates no folder.
    EXPECT_TRUE(store::ReadHeaders(dir / "missing" / "header.mdb").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    CDbTable t;
    // A failed Open leaves the table with a count of 0.
    EXPECT_FALSE(t.Open("Header", dir / "missing.mdb"));
    EXPECT_EQ(t.GetCount(), 0);
}

// ReadLastHeader gives 0 when the file is missing, when the key is absent, and when the value is
// not a number ("junk"). The section name is matched without regard to case, since "header" finds
// the min key written under [HEADER].
TEST_F(HeaderDbTest, HeaderIniKeys) {
    const auto ini = files.HeaderIni();
    EXPECT_EQ(store::ReadLastHeader(ini), 0);  // no file
    { std::ofstream(ini) << "[HEADER]\r\ncount=5\r\n"; }
    EXPECT_EQ(store::ReadLastHeader(ini), 0);  // no key
    ASSERT_TRUE(store::WriteHeaderCount(ini, 1234));
    ASSERT_TRUE(store::WriteHeaderMin(ini, 1000));
    ASSERT_TRUE(store::WriteLastHeader(ini, 1017));
    EXPECT_EQ(store::ReadLastHeader(ini), 1017);
    EXPECT_EQ(platform::GetPrivateProfileString("HEADER", "count", "", 128, ini), "1234");
    EXPECT_EQ(platform::GetPrivateProfileString("header", "min", "", 128, ini), "1000");
    ASSERT_TRUE(platform::WritePrivateProfileString("HEADER", "LASTHEADER", "junk", ini));
    EXPECT_EQ(store::ReadLastHeader(ini), 0);
}

}  // namespace
