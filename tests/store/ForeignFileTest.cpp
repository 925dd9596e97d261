// A kestro.mdb or header.mdb that is not one of ours (a Jet database from the Windows program, or
// any other file): every write fails, the file stays byte for byte as it was with nothing made
// beside it, and the file is noted once for the window to name.
#include <gtest/gtest.h>

#include <functional>

#include "kestro/store/CDbTable.h"
#include "kestro/store/ForeignFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/Registration.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using store::DbFileKind;
using test_support::ReadBytes;
using test_support::WriteBytes;

// The first page of a Jet 4 database as the Windows program leaves it (its header only).
std::string JetFile(const char* engine = "Standard Jet DB") {
    std::string bytes("\x00\x01\x00\x00", 4);
    bytes += engine;
    bytes += std::string(1, '\0');
    bytes += std::string(2048 - bytes.size(), '\x5a');
    return bytes;
}

struct Kind {
    const char* name;
    std::string bytes;
    DbFileKind kind;
};

std::vector<Kind> ForeignKinds() {
    return {{"jet", JetFile(), DbFileKind::Jet},
            {"ace", JetFile("Standard ACE DB"), DbFileKind::Jet},
            {"text", "[HEADER]\r\nLASTHEADER=3\r\n", DbFileKind::Foreign},
            {"short", "SQLite", DbFileKind::Foreign}};
}

struct Writer {
    const char* name;
    std::function<bool(const fs::path& mdb)> write;
};

std::vector<Writer> Writers() {
    HeaderRecord row;
    row.Num = "1";
    row.MESID = "<a@b>";
    return {
        {"CreateHeaderTable", [](const fs::path& mdb) { return store::CreateHeaderTable(mdb); }},
        {"CHeaderRowWriter",
         [row](const fs::path& mdb) {
             store::CHeaderRowWriter writer(mdb);
             return writer.Store(row) && writer.Commit();
         }},
        {"SaveRegistration",
         [](const fs::path& mdb) {
             return store::SaveRegistration(mdb.parent_path() / "kestro.ini", mdb,
                                            {{"news.example.jp", {"fj.test"}}}, {});
         }},
        {"AppendRecord", [](const fs::path& mdb) { return AppendRecord("t", "name", "x", mdb); }},
        {"CreateDatabase",
         [](const fs::path& mdb) {
             CDbAccess db;
             return db.CreateDatabase(mdb, "", 0);
         }},
    };
}

TEST(ForeignFile, IsNeverWrittenAndIsNotedOnce) {
    store::TakeUnreadableDbFiles();
    for (const Kind& kind : ForeignKinds()) {
        for (const Writer& writer : Writers()) {
            SCOPED_TRACE(std::string(kind.name) + " " + writer.name);
            test_support::TempFolder dir;
            const fs::path mdb = dir / "header.mdb";
            WriteBytes(mdb, kind.bytes);
            EXPECT_EQ(store::ProbeDbFile(mdb), kind.kind);

            EXPECT_FALSE(writer.write(mdb));
            EXPECT_FALSE(writer.write(mdb));
            EXPECT_EQ(ReadBytes(mdb), kind.bytes);
            for (const char* tail : {"-wal", "-shm", "-journal"})
                EXPECT_FALSE(fs::exists(dir / ("header.mdb" + std::string(tail)))) << tail;
            EXPECT_FALSE(fs::exists(dir / "kestro.ini")) << "nothing names tables not stored";

            const auto noted = store::TakeUnreadableDbFiles();
            if (std::string(writer.name) == "CreateDatabase") {
                // Making a new database where a file stands is refused without opening it.
                EXPECT_TRUE(noted.empty());
                continue;
            }
            ASSERT_EQ(noted.size(), 1u);
            EXPECT_EQ(noted[0].file, fs::absolute(mdb).lexically_normal());
            EXPECT_EQ(noted[0].kind, kind.kind);
            // Told once: later failures on the same file are not noted again.
            EXPECT_FALSE(writer.write(mdb));
            EXPECT_TRUE(store::TakeUnreadableDbFiles().empty());
        }
    }
}

TEST(ForeignFile, OurOwnFilesAndMissingOnesAreNotNoted) {
    store::TakeUnreadableDbFiles();
    test_support::TempFolder dir;
    const fs::path mdb = dir / "kestro.mdb";
    EXPECT_EQ(store::ProbeDbFile(mdb), DbFileKind::Missing);
    CDbTable table;
    EXPECT_FALSE(table.Open("Header", mdb));
    ASSERT_TRUE(store::CreateHeaderTable(mdb));
    EXPECT_EQ(store::ProbeDbFile(mdb), DbFileKind::Ours);
    EXPECT_FALSE(table.Open("NoSuchTable", mdb));
    EXPECT_TRUE(store::TakeUnreadableDbFiles().empty());
    EXPECT_EQ(store::ProbeDbFile(dir.path()), DbFileKind::Unreadable);
}

}  // namespace
