// The table store's CDbAccess and the one-call utilities, on real SQLite files.
#include <gtest/gtest.h>

#include <fstream>

#include "kestro/store/CDbAccess.h"
#include "kestro/store/CDbTable.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace {

class DbAccessTest : public ::testing::Test {
protected:
    test_support::TempFolder dir;
    // mdb is built from dir, so dir has to be declared first: members are initialised in
    // declaration order. No test has created this file yet, so each test starts with no database
    // at the path.
    std::filesystem::path mdb = dir / "kestro.mdb";
};

// Every entry point is tried on a file that does not exist, both the object's methods and the
// one-call utilities. Each must fail, none may create the file, and ReadFieldAt must hand back the
// caller's default in out.
TEST_F(DbAccessTest, MissingFileFailsToOpenAndIsNotCreated) {
    CDbAccess db;
    EXPECT_FALSE(db.OpenDatabase(mdb, false, false, ""));
    EXPECT_FALSE(db.OpenTable(mdb, "t", false, false, ""));
    // A file that cannot be opened gives -1 rather than 0; an empty table gives 0 instead.
    EXPECT_EQ(CountRecords("t", mdb), -1);
    std::string out;
    EXPECT_FALSE(ReadFieldAt("t", "name", 0, "dflt", out, mdb));
    EXPECT_EQ(out, "dflt");
    EXPECT_FALSE(AppendRecord("t", "name", "x", mdb));
    EXPECT_FALSE(DropTable("t", mdb));
    EXPECT_FALSE(std::filesystem::exists(mdb));
}

// A text file with a plausible first line must be refused. An unchanged size shows that neither
// the open, the count nor the failed create wrote to it.
TEST_F(DbAccessTest, FileThatIsNoDatabaseFailsAndStaysAsItWas) {
    { std::ofstream(mdb) << "Standard Jet DB, not really\r\n"; }
    const auto size = std::filesystem::file_size(mdb);
    EXPECT_FALSE(CDbAccess().OpenDatabase(mdb, false, false, ""));
    EXPECT_EQ(CountRecords("t", mdb), -1);
    // CreateTableIn fails here instead of starting a new database over the foreign file.
    EXPECT_FALSE(CreateTableIn("t", {"name"}, mdb));
    EXPECT_EQ(std::filesystem::file_size(mdb), size);
}

// CreateDatabase takes a connect string of ;key=value entries. A pwd entry makes it refuse without
// leaving a file behind, and a path that already holds a file also makes it fail.
TEST_F(DbAccessTest, CreateDatabaseRefusesAnExistingFileAndAPassword) {
    CDbAccess db;
    EXPECT_FALSE(db.CreateDatabase(dir / "p.mdb", ";LANGID=0x0409;pwd=secret", 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "p.mdb"));
    EXPECT_TRUE(db.CreateDatabase(mdb, ";LANGID=0x0409;CP=1252;COUNTRY=0", 0));
    // Closing first means the second create meets only an existing file, not an object that still
    // has it open.
    db.CloseAll();
    EXPECT_FALSE(db.CreateDatabase(mdb, "", 0));
    // A password given on open is ignored by a database that has none.
    db.m_strPassword = "secret";
    // m_strPassword is a public member set directly; the open still succeeds on the password-less
    // file.
    EXPECT_TRUE(db.OpenDatabase(mdb, false, false, ""));
}

TEST_F(DbAccessTest, CreateTableInRoundTripAndExistingTableKeepsItsRows) {
    ASSERT_TRUE(CreateTableIn("groups", {"name"}, mdb));
    EXPECT_EQ(CountRecords("groups", mdb), 0);
    EXPECT_TRUE(AppendRecord("groups", "name", "fj.comp.lang.c", mdb));
    EXPECT_TRUE(AppendRecord("groups", "name", "", mdb));  // stored as Null
    EXPECT_TRUE(AppendRecord("groups", "name", "japan.test", mdb));
    // Creating a table that already exists succeeds and leaves its three rows in place.
    EXPECT_TRUE(CreateTableIn("groups", {"name"}, mdb));
    EXPECT_EQ(CountRecords("groups", mdb), 3);
    // The empty value reads back as the default "-" because it was stored as Null. The field is
    // asked for as "NAME", so field names match regardless of case.
    const char* expected[] = {"fj.comp.lang.c", "-", "japan.test"};
    for (long i = 0; i < 3; ++i) {
        std::string out;
        EXPECT_TRUE(ReadFieldAt("groups", "NAME", i, "-", out, mdb));
        EXPECT_EQ(out, expected[i]) << i;
    }
    // RawQuery goes around the store to confirm the empty value is an SQL NULL and not a
    // zero-length text.
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM groups WHERE name IS NULL"), "1");
    EXPECT_TRUE(DropTable("groups", mdb));
    EXPECT_EQ(CountRecords("groups", mdb), -1);
    EXPECT_TRUE(DropTable("groups", mdb));  // only an unopenable file fails
}

// A closed database may be kept open behind the scenes; a file replaced in between is never
// mistaken for the old one.
TEST_F(DbAccessTest, ReplacedFileIsOpenedAnew) {
    ASSERT_TRUE(CreateTableIn("t", {"name"}, mdb));
    ASSERT_TRUE(AppendRecord("t", "name", "old", mdb));
    EXPECT_EQ(CountRecords("t", mdb), 1);
    // The -wal and -shm files are removed too, so nothing of the old database is left at the path.
    // A -1 here shows the store looked at the path again.
    std::filesystem::rename(mdb, dir / "old.mdb");
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(dir / (std::string("kestro.mdb") + suffix));
    EXPECT_EQ(CountRecords("t", mdb), -1);
    ASSERT_TRUE(CreateTableIn("t", {"name"}, mdb));
    // A count of 0, not 1, shows the fresh file is read and not the renamed one.
    EXPECT_EQ(CountRecords("t", mdb), 0);
    ASSERT_TRUE(AppendRecord("t", "name", "new", mdb));
    std::string out;
    ReadFieldAt("t", "name", 0, "", out, mdb);
    EXPECT_EQ(out, "new");
}

// Every dot is stripped from a table name, so "news.example.co.jp" is stored as "newsexamplecojp".
// Any dotted spelling that reduces to it, even "n.e.w.s.example.co.jp.", reaches the same table.
TEST_F(DbAccessTest, DotsLeaveTableNames) {
    ASSERT_TRUE(CreateTableIn("news.example.co.jp", {"name"}, mdb));
    EXPECT_EQ(RawQuery(mdb, "SELECT name FROM sqlite_schema WHERE type='table'"),
              "newsexamplecojp");
    EXPECT_TRUE(AppendRecord("news.example.co.jp", "name", "a", mdb));
    EXPECT_EQ(CountRecords("newsexamplecojp", mdb), 1);
    EXPECT_EQ(CountRecords("n.e.w.s.example.co.jp.", mdb), 1);
    CDbTable t;
    // CDbTable::Open strips the dots the same way the one-call utilities do.
    EXPECT_TRUE(t.Open("news.example.co.jp", mdb));
    t.Close();
    ASSERT_TRUE(t.OpenDatabase(mdb));
    EXPECT_FALSE(t.OpenTableDef("news.example.co.jp"));  // OpenTableDef keeps the dots
    // The dotless name matches without regard to case.
    EXPECT_TRUE(t.OpenTableDef("NEWSEXAMPLECOJP"));
}

// Table and field names come from servers: none of them may act as SQL.
TEST_F(DbAccessTest, HostileNamesStayNames) {
    // "victim" and its one row must survive every name below being created, written, read,
    // searched and dropped. The file must also pass integrity_check at the end.
    ASSERT_TRUE(CreateTableIn("victim", {"name"}, mdb));
    ASSERT_TRUE(AppendRecord("victim", "name", "still here", mdb));
    const std::string names[] = {
        "a\"b",
        "x\"; DROP TABLE victim; --",
        "[victim]",
        "'quoted'",
        "select",
        "victim\" (name TEXT); --",
        "rowid",
        "oid",
        "t`able` with spaces",
        "\x93\xfa\x96\x7b\x8c\xea",  // Shift-JIS text
        "%s%n",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Each table gets three fields: the odd name itself, a name holding a double quote, and
        // "_rowid_", which SQLite otherwise takes as a row-id alias.
        const std::vector<std::string> fields{name, "x\"y", "_rowid_"};
        ASSERT_TRUE(CreateTableIn(name, fields, mdb));
        EXPECT_TRUE(AppendRecord(name, name, "v1", mdb));
        // The value is SQL-like text. The read and the search below confirm that it was stored as
        // data.
        EXPECT_TRUE(AppendRecord(name, "x\"y", "'); DELETE FROM victim; --", mdb));
        EXPECT_EQ(CountRecords(name, mdb), 2);
        std::string out;
        EXPECT_TRUE(ReadFieldAt(name, name, 0, "", out, mdb));
        EXPECT_EQ(out, "v1");
        // "X\"Y" differs from the stored "x\"y" only in case, so the quoted field name is still
        // matched case-insensitively.
        EXPECT_TRUE(ReadFieldAt(name, "X\"Y", 1, "", out, mdb));
        EXPECT_EQ(out, "'); DELETE FROM victim; --");
        CDbTable t;
        ASSERT_TRUE(t.Open(name, mdb));
        EXPECT_TRUE(t.FindFirst("x\"y", "'); DELETE FROM victim; --"));
        EXPECT_EQ(t.GetPosition(), 1);
        t.Close();
        EXPECT_TRUE(DropTable(name, mdb));
        EXPECT_EQ(CountRecords(name, mdb), -1);
        // This is checked after each drop, so a name that reached SQL as code would show up at
        // once.
        EXPECT_EQ(CountRecords("victim", mdb), 1);
    }
    std::string out;
    EXPECT_TRUE(ReadFieldAt("victim", "name", 0, "", out, mdb));
    EXPECT_EQ(out, "still here");
    EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
}

// Names with SQLite's reserved "sqlite_" prefix are out of reach. Counting the schema tables fails
// as for a missing table, and a new "sqlite_x" table is refused.
TEST_F(DbAccessTest, InternalTablesAreNotReachable) {
    ASSERT_TRUE(CreateTableIn("t", {"name"}, mdb));
    EXPECT_EQ(CountRecords("sqlite_schema", mdb), -1);
    EXPECT_EQ(CountRecords("sqlite_master", mdb), -1);
    EXPECT_FALSE(CreateTableIn("sqlite_x", {"name"}, mdb));
    CDbAccess db;
    ASSERT_TRUE(db.OpenDatabase(mdb, false, false, ""));
    EXPECT_FALSE(db.DeleteTableDef("sqlite_schema"));
    // A three-byte name with an embedded NUL is refused, and so is an empty name.
    EXPECT_FALSE(db.CreateTableDef(std::string("a\0b", 3)));
    EXPECT_FALSE(db.CreateTableDef(""));
}

TEST_F(DbAccessTest, TableDefinitionLifecycle) {
    CDbAccess db;
    ASSERT_TRUE(db.CreateDatabase(mdb, "", 0));
    // CreateTableDef only starts a definition; the flag turns true at the first field, and the
    // table reaches the file only when CloseTableDef appends it.
    ASSERT_TRUE(db.CreateTableDef("Header"));
    EXPECT_FALSE(db.m_bAppendPending);
    EXPECT_TRUE(db.CreateField("Num", 255, 2));
    EXPECT_TRUE(db.m_bAppendPending);
    EXPECT_FALSE(db.CreateField("NUM", 255, 2));  // names ignore case
    // Field sizes run from 1 to 255: both 256 and 0 are refused.
    EXPECT_FALSE(db.CreateField("big", 256, 2));
    EXPECT_FALSE(db.CreateField("none", 0, 2));
    EXPECT_FALSE(db.OpenRecordset(2, 0));        // not appended yet
    EXPECT_EQ(CountRecords("Header", mdb), -1);  // not in the file before the append
    EXPECT_TRUE(db.CloseTableDef());
    EXPECT_FALSE(db.m_bAppendPending);
    EXPECT_EQ(CountRecords("Header", mdb), 0);

    // An existing table's definition takes no new field.
    ASSERT_TRUE(db.OpenTableDef("header"));
    EXPECT_FALSE(db.CreateField("MESID", 255, 2));

    // Appending a table that exists fails, stays pending, and leaves the table as it was.
    ASSERT_TRUE(AppendRecord("Header", "Num", "1", mdb));
    // "HEADER" matches the existing "Header" regardless of case, so the append made by
    // CloseTableDef collides with it.
    ASSERT_TRUE(db.CreateTableDef("HEADER"));
    ASSERT_TRUE(db.CreateField("other", 255, 2));
    EXPECT_FALSE(db.CloseTableDef());
    EXPECT_TRUE(db.m_bAppendPending);
    EXPECT_FALSE(db.OpenTableDef("Header"));  // begins with the failing append
    // CloseAll drops the pending definition and clears the flag.
    db.CloseAll();
    EXPECT_FALSE(db.m_bAppendPending);
    EXPECT_EQ(CountRecords("Header", mdb), 1);
    // A single column in the table's info shows that "other" was never added to the existing
    // table.
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM pragma_table_info('Header')"), "1");
}

// A fresh CDbAccess has no recordset. It refuses every record operation and reports EOF, a count
// of -1 and a null field pointer.
TEST_F(DbAccessTest, RecordOperationsNeedARecordset) {
    CDbAccess db;
    EXPECT_FALSE(db.AddNew());
    EXPECT_FALSE(db.Edit());
    EXPECT_FALSE(db.Update());
    EXPECT_FALSE(db.MoveNext());
    EXPECT_FALSE(db.MoveLast());
    EXPECT_FALSE(db.GoTo(0));
    EXPECT_TRUE(db.IsEOF());
    EXPECT_EQ(db.GetCount(), -1);
    EXPECT_EQ(db.GetField("x"), nullptr);
    EXPECT_FALSE(db.SetField("x", "y"));
    EXPECT_FALSE(db.FindFirst("x", "y"));
}

TEST_F(DbAccessTest, ReadOnlyRecordsetRefusesWrites) {
    ASSERT_TRUE(CreateTableIn("t", {"name"}, mdb));
    ASSERT_TRUE(AppendRecord("t", "name", "a", mdb));
    CDbAccess db;
    // The fourth argument opens the recordset read-only. Reads work, but AddNew, Edit and Update
    // are all refused.
    ASSERT_TRUE(db.OpenTable(mdb, "t", false, true, ""));
    EXPECT_EQ(db.GetCount(), 1);
    EXPECT_STREQ(db.GetField("name"), "a");
    EXPECT_FALSE(db.AddNew());
    EXPECT_FALSE(db.Edit());
    EXPECT_FALSE(db.Update());
    EXPECT_TRUE(db.FindFirst("name", "a"));  // works without making an index
}

// CutToFieldSize keeps at most size bytes and never ends on the lead byte of a double-byte pair.
// For example, "\x82\xa0\x82\xa2" cut to 3 keeps only the first pair, 2 bytes, because a third
// byte would begin the second pair.
TEST(CutToFieldSize, KeepsDoubleByteCharactersWhole) {
    struct Case {
        std::string text;
        std::size_t size;
        std::string expected;
    } cases[] = {
        {"abc", 255, "abc"},
        {"abcdef", 3, "abc"},
        {"a\x82\xa0", 2, "a"},  // the lead byte would stand alone
        {"a\x82\xa0", 3, "a\x82\xa0"},
        {"\x82\xa0\x82\xa2", 3, "\x82\xa0"},
        {std::string(300, 'x'), 255, std::string(255, 'x')},
        {"ab\xb1\xb2", 3, "ab\xb1"},  // half-width katakana are single bytes
    };
    for (const auto& c : cases) EXPECT_EQ(store::CutToFieldSize(c.text, c.size), c.expected);
}

TEST(RemoveDots, RemovesEveryDotAndCutsLongNames) {
    EXPECT_EQ(store::RemoveDots("news.example.com"), "newsexamplecom");
    EXPECT_EQ(store::RemoveDots("..."), "");
    // Besides stripping dots, RemoveDots caps the result: 2000 characters come back as 1023.
    EXPECT_EQ(store::RemoveDots(std::string(2000, 'a')).size(), 1023u);
}

}  // namespace
