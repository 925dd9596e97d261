// CDbTable: the gate, positions, Null, finds, the unique index and two objects on one file.
#include <gtest/gtest.h>

#include <cstring>

#include "kestro/store/CDbTable.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace {

class DbTableTest : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp skips the test body. Each test therefore starts with table "t"
    // of three fields in its own file.
    void SetUp() override { ASSERT_TRUE(CreateTableIn("t", {"Num", "MESID", "SUB"}, mdb)); }

    // Each row goes through its own CDbTable, so it is written and the table closed before the
    // next row. A null sub stores Null, as does an empty one.
    void Append(const char* num, const char* mesid, const char* sub = nullptr) {
        CDbTable t;
        ASSERT_TRUE(t.Open("t", mdb));
        ASSERT_TRUE(t.AddNew());
        // The SetField results are not checked; the ASSERTs in this void helper only return from
        // the helper.
        t.SetField("Num", num);
        t.SetField("MESID", mesid);
        t.SetField("SUB", sub);
        ASSERT_TRUE(t.Update());
    }

    // The default "<null>" stands for Null, an unknown field, and a closed or past-the-end record
    // alike.
    std::string Field(CDbTable& t, const char* name) {
        std::string out;
        t.GetField(name, "<null>", out);
        return out;
    }

    test_support::TempFolder dir;
    std::filesystem::path mdb = dir / "header.mdb";
};

// Before Open, every operation fails and Close returns false. GetCount gives 0, where CDbAccess
// gives -1. GetField leaves out untouched, but GetFieldText empties the buffer.
TEST_F(DbTableTest, ClosedTableGatesEveryRecordOperation) {
    CDbTable t;
    std::string out = "unchanged";
    char buffer[8] = "xxxxxxx";
    EXPECT_FALSE(t.Close());
    EXPECT_FALSE(t.AddNew());
    EXPECT_FALSE(t.Edit());
    EXPECT_FALSE(t.Update());
    EXPECT_FALSE(t.MoveNext());
    EXPECT_FALSE(t.GoTo(0));
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.SetField("Num", "1"));
    EXPECT_FALSE(t.GetField("Num", "d", out));
    EXPECT_EQ(out, "unchanged");
    // The buffer starts as "xxxxxxx", so an empty result proves a terminator is written even on
    // failure.
    EXPECT_FALSE(t.GetFieldText("Num", "d", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(t.FindFirst("Num", "1"));

    // A missing table or file leaves the object closed with a count of 0, and the missing file is
    // not created.
    EXPECT_FALSE(t.Open("missing", mdb));
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.Open("t", dir / "missing.mdb"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.mdb"));
}

// An empty table is at EOF as soon as it opens. Positioning, moving and Edit fail, and reads give
// the default.
TEST_F(DbTableTest, EmptyTable) {
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_TRUE(t.IsEOF());
    EXPECT_FALSE(t.GoTo(0));
    EXPECT_FALSE(t.MoveNext());
    EXPECT_FALSE(t.Edit());
    EXPECT_EQ(Field(t, "Num"), "<null>");
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_TRUE(t.Close());
    EXPECT_FALSE(t.IsOpen());
}

// Rows come back in the order they were stored, and both "" and nullptr read as Null. The table is
// opened as "T" and fields are read as "NUM" and "sub", so none of these names depend on case.
TEST_F(DbTableTest, WalkInTableOrderWithNullsAndCaseInsensitiveNames) {
    Append("10", "<a@x>", "first");
    Append("11", "<b@x>", "");
    Append("12", "<c@x>", nullptr);
    CDbTable t;
    ASSERT_TRUE(t.Open("T", mdb));
    const long n = t.GetCount();
    ASSERT_EQ(n, 3);
    EXPECT_EQ(t.GetPosition(), 2);  // GetCount moves to the last record
    ASSERT_TRUE(t.GoTo(0));
    const char* nums[] = {"10", "11", "12"};
    const char* subs[] = {"first", "<null>", "<null>"};
    for (long i = 0; i < n; ++i) {
        EXPECT_EQ(t.GetPosition(), i);
        EXPECT_EQ(Field(t, "NUM"), nums[i]);
        EXPECT_EQ(Field(t, "sub"), subs[i]);
        // An unknown field is no error for GetField; it just yields the default.
        EXPECT_EQ(Field(t, "nosuchfield"), "<null>");
        EXPECT_TRUE(t.MoveNext());
    }
    EXPECT_TRUE(t.IsEOF());
    EXPECT_FALSE(t.MoveNext());
    EXPECT_EQ(Field(t, "Num"), "<null>");
    EXPECT_EQ(t.GetCount(), 3);  // past the end: no move, the count
}

// With 50 rows, the positions jump forward, backward, to both ends and by one step either way.
// After each jump the row read must be the one at that position. From each even position, MoveNext
// must land on the next row.
TEST_F(DbTableTest, EveryMoveReadsTheRowAtItsPosition) {
    for (int i = 0; i < 50; ++i) Append(std::to_string(i).c_str(), "<m>");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    for (long p : {0L, 1L, 2L, 5L, 3L, 4L, 10L, 11L, 12L, 49L, 0L, 48L, 49L, 20L, 22L, 21L}) {
        ASSERT_TRUE(t.GoTo(p));
        EXPECT_EQ(Field(t, "Num"), std::to_string(p));
        if (p % 2 == 0) {
            ASSERT_TRUE(t.MoveNext());
            if (p + 1 < 50) {
                EXPECT_EQ(Field(t, "Num"), std::to_string(p + 1));
            }
        }
    }
    // From position 7, FindFirst finds "30" further down. The search for "32" then succeeds from a
    // later row, and MoveNext goes on from the row that was found.
    ASSERT_TRUE(t.GoTo(7));
    ASSERT_TRUE(t.FindFirst("Num", "30"));
    EXPECT_EQ(Field(t, "Num"), "30");
    ASSERT_TRUE(t.FindFirst("Num", "32"));
    EXPECT_EQ(Field(t, "Num"), "32");
    ASSERT_TRUE(t.MoveNext());
    EXPECT_EQ(Field(t, "Num"), "33");
}

// A GoTo past the end, below zero or far out fails and keeps the current position and row.
TEST_F(DbTableTest, GoToOutOfRangeFailsAndKeepsTheRecord) {
    Append("1", "<a>");
    Append("2", "<b>");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    ASSERT_TRUE(t.GoTo(1));
    for (long bad : {2L, 3L, -1L, 1000000L}) {
        EXPECT_FALSE(t.GoTo(bad));
        EXPECT_EQ(t.GetPosition(), 1);
        EXPECT_EQ(Field(t, "Num"), "2");
    }
    std::string out;
    // Past the end of a readable table, ReadFieldAt still returns true and hands back the default.
    // It returns false only when the file cannot be used.
    EXPECT_TRUE(ReadFieldAt("t", "Num", 5, "dflt", out, mdb));
    EXPECT_EQ(out, "dflt");
}

TEST_F(DbTableTest, SetFieldRules) {
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    // SetField needs AddNew or Edit first.
    EXPECT_FALSE(t.SetField("Num", "1"));  // no AddNew or Edit yet
    ASSERT_TRUE(t.AddNew());
    EXPECT_TRUE(t.SetField("Num", "7"));
    // 255 bytes is the field's full size and is accepted.
    EXPECT_TRUE(t.SetField("SUB", std::string(255, 's').c_str()));
    EXPECT_FALSE(t.SetField("MESID", std::string(256, 'm').c_str()));  // refused, not cut
    EXPECT_FALSE(t.SetField("nosuchfield", "x"));
    EXPECT_EQ(Field(t, "Num"), "7");  // reads the record being added
    ASSERT_TRUE(t.Update());
    t.Close();
    ASSERT_TRUE(t.Open("t", mdb));
    EXPECT_EQ(Field(t, "SUB"), std::string(255, 's'));
    // The refused 256-byte value left MESID Null.
    EXPECT_EQ(Field(t, "MESID"), "<null>");

    // An empty text or a null pointer stores Null; Update stores only what was set.
    ASSERT_TRUE(t.Edit());
    EXPECT_TRUE(t.SetField("Num", ""));
    ASSERT_TRUE(t.Update());
    // After Update the object stays on the edited row. Num now reads Null, while SUB, which was
    // not set in this edit, keeps its 255 bytes.
    EXPECT_EQ(Field(t, "Num"), "<null>");
    EXPECT_EQ(Field(t, "SUB"), std::string(255, 's'));
    ASSERT_TRUE(t.Edit());
    EXPECT_TRUE(t.SetField("SUB", nullptr));
    ASSERT_TRUE(t.Update());
    t.Close();
    // Both Nulls ended up in the same single row.
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM t WHERE Num IS NULL AND SUB IS NULL"), "1");
}

// MoveNext during an Edit drops the change. Update then fails, and the file still holds the old
// value.
TEST_F(DbTableTest, MovingCancelsAPendingEdit) {
    Append("1", "<a>");
    Append("2", "<b>");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    ASSERT_TRUE(t.GoTo(0));
    ASSERT_TRUE(t.Edit());
    ASSERT_TRUE(t.SetField("Num", "changed"));
    ASSERT_TRUE(t.MoveNext());
    EXPECT_FALSE(t.Update());
    t.Close();
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM t WHERE Num = 'changed'"), "0");
}

// GetFieldText copies at most size-1 bytes plus a terminator, so a 5-byte buffer takes "1234" from
// "12345678". When SUB is Null, the default is cut the same way: "default" becomes "defa".
TEST_F(DbTableTest, GetFieldTextCutsToTheBuffer) {
    Append("12345678", "<m>");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    char buffer[5];
    // Filling with 'z' leaves no terminator in the buffer, so every terminator seen below was
    // written by GetFieldText.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_TRUE(t.GetFieldText("Num", "", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "1234");
    EXPECT_TRUE(t.GetFieldText("SUB", "default", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "defa");
    EXPECT_TRUE(t.GetFieldText("SUB", "ab", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "ab");
}

// The MESIDs at positions 0 to 4 are <a>, <dup>, <b>, <dup>, <DUP>. Each search starts at position
// 2 yet finds <dup> at 1, so it covers the whole table. FindLast finds 3. Ignoring case, <Dup>
// finds 1 first and 4 last. A prefix or an empty value finds nothing, and a failed search keeps
// position 2.
TEST_F(DbTableTest, FindFirstAndLastKeepTableOrder) {
    Append("1", "<a>");
    Append("2", "<dup>", "first dup");
    Append("3", "<b>");
    Append("4", "<dup>", "second dup");
    Append("5", "<DUP>");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    struct Case {
        const char* value;
        bool ignoreCase;
        bool last;
        long position;  // -1: not found
    } cases[] = {
        {"<dup>", false, false, 1}, {"<dup>", false, true, 3}, {"<DUP>", false, false, 4},
        {"<Dup>", true, false, 1},  {"<Dup>", true, true, 4},  {"<dup", false, false, -1},
        {"", false, false, -1},     {"<A>", false, false, -1}, {"<A>", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(t.GoTo(2));
        const bool found = c.last ? t.FindLast("MESID", c.value, c.ignoreCase)
                                  : t.FindFirst("MESID", c.value, c.ignoreCase);
        EXPECT_EQ(found, c.position >= 0);
        EXPECT_EQ(t.GetPosition(), c.position >= 0 ? c.position : 2);
    }
    ASSERT_TRUE(t.FindFirst("mesid", "<dup>"));
    // The lower-case "mesid" reached the first <dup>, whose SUB is "first dup".
    EXPECT_EQ(Field(t, "SUB"), "first dup");
    EXPECT_FALSE(t.FindFirst("nosuchfield", "x"));
    t.Close();
    // The search made an index, kept in the file and used by the next search.
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM sqlite_schema WHERE type='index'"), "2");
    Append("6", "<new>");
    ASSERT_TRUE(t.Open("t", mdb));
    EXPECT_TRUE(t.FindFirst("MESID", "<new>"));
    // The row added after the index was made is found, at position 5, by the next search.
    EXPECT_EQ(t.GetPosition(), 5);
}

TEST_F(DbTableTest, IgnoringCaseNeverFoldsADoubleByteCharacter) {
    // 0x83 0x41 and 0x83 0x61 are different katakana whose second bytes are "A" and "a".
    Append("1", "\x83\x61");
    Append("2", "\x83\x41");
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    // Ignoring case, "\x83\x41" must match only itself at position 1. The earlier row differs only
    // in the ASCII case of its second byte.
    ASSERT_TRUE(t.FindFirst("MESID", "\x83\x41", true));
    EXPECT_EQ(t.GetPosition(), 1);
}

TEST_F(DbTableTest, UniqueIndexRefusesADuplicateAndLeavesTheTable) {
    const std::vector<std::string> fields{"Name", "Mail", "Server", "Group"};
    CDbIndexInfo index;
    index.m_strName = "Mail";
    index.m_pFieldInfos = {{"Mail", false}};
    index.m_nFields = 1;
    // Primary, unique, ignore-nulls and required are all set, and m_nFields matches the single
    // entry.
    index.m_bPrimary = index.m_bUnique = index.m_bIgnoreNulls = index.m_bRequired = true;

    CDbTable t;
    ASSERT_TRUE(t.OpenDatabase(mdb));
    // Opening the definition fails before the table exists. CreateTable then starts it,
    // CreateIndex adds the index, and CloseTableDef writes both.
    EXPECT_FALSE(t.OpenTableDef("@MAIL"));
    ASSERT_TRUE(t.CreateTable("@Mail", fields));
    ASSERT_TRUE(t.CreateIndex(index));
    ASSERT_TRUE(t.CloseTableDef());
    ASSERT_TRUE(t.OpenTableDef("@MAIL"));
    ASSERT_TRUE(t.OpenRecordset());
    EXPECT_TRUE(t.IsOpen());
    ASSERT_TRUE(t.AddNew());
    t.SetField("Name", "Taro");
    t.SetField("Mail", "taro@example.jp,news.example.jp");
    ASSERT_TRUE(t.Update());
    t.Close();

    ASSERT_TRUE(t.Open("@Mail", mdb));
    ASSERT_TRUE(t.AddNew());
    t.SetField("Name", "Impostor");
    t.SetField("Mail", "taro@example.jp,news.example.jp");
    // Same Mail as Taro's row, so the unique index refuses it.
    EXPECT_FALSE(t.Update());
    ASSERT_TRUE(t.AddNew());
    t.SetField("Name", "No address");
    EXPECT_FALSE(t.Update());  // the indexed field is required
    ASSERT_TRUE(t.AddNew());
    t.SetField("Mail", "taro@example.jp,other.example.jp");
    // The value differs after the comma, so it is unique and the count becomes 2.
    EXPECT_TRUE(t.Update());
    EXPECT_EQ(t.GetCount(), 2);
    t.Close();
    EXPECT_EQ(CountRecords("@Mail", mdb), 2);
    std::string out;
    ReadFieldAt("@Mail", "Name", 0, "", out, mdb);
    EXPECT_EQ(out, "Taro");
    // The refused row left nothing behind. RawQuery quotes the name because of its "@".
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM \"@Mail\" WHERE Name = 'Impostor'"), "0");

    // Another table may carry an index of the same name.
    ASSERT_TRUE(t.OpenDatabase(mdb));
    ASSERT_TRUE(t.CreateTable("other", {"Mail"}));
    // The index name "Mail" is reused on another table and is accepted there.
    EXPECT_TRUE(t.CreateIndex(index));
    EXPECT_TRUE(t.CloseTableDef());
}

TEST_F(DbTableTest, UniqueIndexOnAnExistingTable) {
    Append("1", "<a>");
    Append("2", "<a>");
    CDbIndexInfo index;
    index.m_strName = "byid";
    index.m_pFieldInfos = {{"MESID", false}};
    index.m_bUnique = true;
    CDbTable t;
    ASSERT_TRUE(t.OpenDatabase(mdb));
    ASSERT_TRUE(t.OpenTableDef("t"));
    // Both rows hold "<a>" in MESID, so a unique index on that field cannot be built.
    EXPECT_FALSE(t.CreateIndex(index));  // the rows are not unique
    index.m_pFieldInfos = {{"Num", true}};
    // The Num values 1 and 2 are distinct, so this index is built, and a new row with Num "2" is
    // then refused.
    EXPECT_TRUE(t.CreateIndex(index));
    ASSERT_TRUE(t.OpenRecordset());
    ASSERT_TRUE(t.AddNew());
    t.SetField("Num", "2");
    EXPECT_FALSE(t.Update());
    // The refused add leaves the count at 2.
    EXPECT_EQ(t.GetCount(), 2);
}

// Synchronise walks the table while article display marks rows read through another object.
TEST_F(DbTableTest, TwoObjectsOnOneFile) {
    for (int i = 1; i <= 5; ++i)
        Append(std::to_string(i).c_str(), ("<" + std::to_string(i) + ">").c_str());
    // Two objects share the file. walker stands at position 1 while writer edits the row with Num
    // "3" and appends "6".
    CDbTable walker, writer;
    ASSERT_TRUE(walker.Open("t", mdb));
    ASSERT_EQ(walker.GetCount(), 5);
    ASSERT_TRUE(walker.GoTo(0));
    EXPECT_EQ(Field(walker, "Num"), "1");
    ASSERT_TRUE(walker.MoveNext());
    EXPECT_EQ(Field(walker, "Num"), "2");

    ASSERT_TRUE(writer.Open("t", mdb));
    ASSERT_TRUE(writer.FindFirst("Num", "3"));
    ASSERT_TRUE(writer.Edit());
    ASSERT_TRUE(writer.SetField("SUB", "read"));
    ASSERT_TRUE(writer.Update());
    ASSERT_TRUE(writer.AddNew());
    writer.SetField("Num", "6");
    ASSERT_TRUE(writer.Update());
    EXPECT_EQ(writer.GetCount(), 6);

    // The walker sees the edit when it gets there; the row added later is not in its keyset.
    ASSERT_TRUE(walker.MoveNext());
    EXPECT_EQ(Field(walker, "SUB"), "read");
    EXPECT_EQ(walker.GetCount(), 5);
    // Row "6" lies outside walker's keyset, so its search cannot reach it.
    EXPECT_FALSE(walker.FindFirst("Num", "6"));
    // And it can write while the other holds the file.
    ASSERT_TRUE(walker.GoTo(0));
    ASSERT_TRUE(walker.Edit());
    walker.SetField("SUB", "walker");
    EXPECT_TRUE(walker.Update());
    ASSERT_TRUE(walker.AddNew());
    walker.SetField("Num", "7");
    EXPECT_TRUE(walker.Update());
    // walker's own new row joins its keyset: 5 + 1 = 6. It sits at position 5, and writer's "6"
    // still does not count for walker.
    EXPECT_EQ(walker.GetCount(), 6);
    ASSERT_TRUE(walker.GoTo(5));
    EXPECT_EQ(Field(walker, "Num"), "7");
    writer.Close();
    walker.Close();
    // The file holds 5 original rows, writer's "6" and walker's "7": 7 in all.
    EXPECT_EQ(CountRecords("t", mdb), 7);
    EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
}

// A file whose row ids have gaps (rows removed by another program) still walks by position.
TEST_F(DbTableTest, RowIdGapsKeepPositions) {
    for (int i = 1; i <= 6; ++i) Append(std::to_string(i).c_str(), "<m>");
    // RawQuery gives "" for a statement that returns no rows.
    ASSERT_EQ(RawQuery(mdb, "DELETE FROM t WHERE Num IN ('1', '4')"), "");
    EXPECT_EQ(CountRecords("t", mdb), 4);
    const char* expected[] = {"2", "3", "5", "6"};
    for (long i = 0; i < 4; ++i) {
        std::string out;
        ReadFieldAt("t", "Num", i, "", out, mdb);
        EXPECT_EQ(out, expected[i]);
    }
    // Row id 1 is filled again with "0" and the row with "5" is removed. Table order becomes 0, 2,
    // 3, 6, with gaps left by row ids 4 and 5.
    ASSERT_EQ(RawQuery(mdb, "INSERT INTO t(rowid, Num) VALUES (1, '0')"), "");
    ASSERT_EQ(RawQuery(mdb, "DELETE FROM t WHERE Num = '5'"), "");
    // A gap after the first row is found when the walk reaches it; the count is exact then.
    CDbTable t;
    ASSERT_TRUE(t.Open("t", mdb));
    std::vector<std::string> seen;
    for (t.GoTo(0); !t.IsEOF(); t.MoveNext()) seen.push_back(Field(t, "Num"));
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "2", "3", "6"}));
    // After the walk has met the gaps, the count is the exact 4 and FindFirst places "6" at
    // position 3.
    EXPECT_EQ(t.GetCount(), 4);
    EXPECT_TRUE(t.FindFirst("Num", "6"));
    EXPECT_EQ(t.GetPosition(), 3);
}

// Files written by other programs: odd schemas and values are read as far as they are text.
TEST(ForeignFiles, OddSchemasNeverBreakTheStore) {
    // Each case writes the file with raw SQLite. It then checks whether Open accepts it, the
    // count, the first Num read as text, and that FindFirst stays exact.
    struct Case {
        const char* schema;
        bool opens;
        long count;
        const char* firstNum;  // "<null>": not text
    } cases[] = {
        {"CREATE TABLE Header(Num INTEGER PRIMARY KEY, MESID BLOB);"
         "INSERT INTO Header VALUES (5, x'3c613e'), (9, NULL)",
         true, 2, "<null>"},
        {"CREATE TABLE Header(Num TEXT PRIMARY KEY, MESID TEXT) WITHOUT ROWID;"
         "INSERT INTO Header VALUES ('1', '<a>')",
         false, 0, "<null>"},
        {"CREATE TABLE t(x); CREATE VIEW Header AS SELECT x AS Num FROM t", false, 0, "<null>"},
        {"CREATE TABLE Header(Num, MESID); INSERT INTO Header VALUES (1.5, 'a'), ('2', 'b');"
         "CREATE TRIGGER tr AFTER UPDATE ON Header BEGIN DELETE FROM Header; END",
         true, 2, "<null>"},
        {"CREATE TABLE Header(Num COLLATE NOCASE, MESID); INSERT INTO Header VALUES ('a', 'x')",
         true, 1, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        test_support::TempFolder dir;
        const auto mdb = dir / "header.mdb";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(mdb.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        CDbTable t;
        ASSERT_EQ(t.Open("Header", mdb), c.opens);
        EXPECT_EQ(t.GetCount(), c.count);
        // A file that did not open has nothing more to check.
        if (!c.opens) continue;
        t.GoTo(0);
        std::string num;
        t.GetField("Num", "<null>", num);
        EXPECT_EQ(num, c.firstNum);
        EXPECT_FALSE(t.FindFirst("Num", "A"));  // exact, whatever the column's own collation
        t.Close();
    }
}

}  // namespace
