// The per-group header database: the table "Header", its lookups and header.ini.
#include <gtest/gtest.h>

#include <fstream>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "tests/store/TempDir.h"

namespace {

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

class HeaderDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(store::CreateHeaderTable(mdb));
    }
    const char* MessageId(const std::string& num) {
        return FindMessageId(dir.path(), "news.example.jp", "fj.test", num);
    }
    const char* Reference(const std::string& num) {
        return FindReference(dir.path(), "news.example.jp", "fj.test", num);
    }

    TempDir dir;
    std::filesystem::path folder = store::GroupFolder(dir.path(), "news.example.jp", "fj.test");
    std::filesystem::path mdb = store::HeaderMdbPath(folder);
};

TEST_F(HeaderDbTest, TableHasTheNineFieldsInOrder) {
    EXPECT_EQ(folder, dir.path() / "news.example.jp" / "fj.test");
    EXPECT_EQ(mdb, folder / "header.mdb");
    EXPECT_EQ(store::HeaderIniPath(folder), folder / "header.ini");
    EXPECT_EQ(RawQuery(mdb, "SELECT group_concat(name, ',') FROM pragma_table_info('Header')"),
              "Num,MESID,FROM,SUB,DATE,REF,READ,MEDIA,HIDE");
    EXPECT_TRUE(store::CreateHeaderTable(mdb));  // again: still true, nothing changes
    EXPECT_EQ(CountRecords("Header", mdb), 0);
}

TEST_F(HeaderDbTest, OutsideNamesStayInsideTheWorkingFolder) {
    for (const char* host : {"..", ".", "a/b", "../../etc", ""}) {
        const auto f = store::GroupFolder(dir.path(), host, "..");
        EXPECT_EQ(f.parent_path().parent_path(), dir.path()) << host;
        EXPECT_NE(f.filename(), "..");
        EXPECT_NE(f.parent_path().filename(), "..");
    }
}

TEST_F(HeaderDbTest, SameArticleTwiceLeavesOneRowAndKeepsItsReadMark) {
    ASSERT_TRUE(store::StoreHeader(mdb, Header("100", "<a@x>", "", "old subject")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("101", "<b@x>", "<a@x>")));
    ASSERT_TRUE(store::MarkRead(mdb, "100"));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("100", "<a@x>", "", "new subject")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("102", "<A@X>")));  // case matters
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

TEST_F(HeaderDbTest, MissingReferencesAreNullAndLongValuesAreCut) {
    std::string longSub;
    for (int i = 0; i < 200; ++i) longSub += "\x93\xfa";  // 400 bytes of Shift-JIS
    ASSERT_TRUE(store::StoreHeader(mdb, Header("1", "<a@x>", "", longSub)));
    EXPECT_EQ(RawQuery(mdb, "SELECT count(*) FROM Header WHERE REF IS NULL AND READ IS NULL"),
              "1");
    const auto rows = store::ReadHeaders(mdb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].SUB, longSub.substr(0, 254));
}

TEST_F(HeaderDbTest, MarkReadTakesTheFirstExactNumber) {
    ASSERT_TRUE(store::StoreHeader(mdb, Header("7", "<a@x>")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("7", "<b@x>")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("8", "<c@x>")));
    EXPECT_FALSE(store::MarkRead(mdb, "9"));
    EXPECT_FALSE(store::MarkRead(mdb, ""));
    EXPECT_TRUE(store::MarkRead(mdb, "7"));
    const auto rows = store::ReadHeaders(mdb);
    EXPECT_EQ(rows[0].READ, "YES");
    EXPECT_EQ(rows[1].READ, "");
    EXPECT_EQ(rows[2].READ, "");
    EXPECT_FALSE(store::MarkRead(dir / "none.mdb", "7"));
}

TEST_F(HeaderDbTest, LookupsByArticleNumber) {
    ASSERT_TRUE(store::StoreHeader(mdb, Header("10", "<first@x>", "<root@x>")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("11", "<only@x>")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("10", "<later@x>", "<parent@x>")));
    ASSERT_TRUE(store::StoreHeader(mdb, Header("x1", "<mixed@x>", "<mixedref@x>")));
    struct Case {
        const char* num;
        const char* mesid;  // null: none
        const char* ref;
    } cases[] = {
        {"10", "<later@x>", "<parent@x>"},  // the last row with the number wins
        {"11", "<only@x>", nullptr},        // REF empty gives null
        {"X1", "<mixed@x>", "<mixedref@x>"},  // case is ignored
        {"12", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"1", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        const char* id = MessageId(c.num);
        const char* ref = Reference(c.num);
        if (c.mesid) EXPECT_STREQ(id, c.mesid); else EXPECT_EQ(id, nullptr);
        if (c.ref) EXPECT_STREQ(ref, c.ref); else EXPECT_EQ(ref, nullptr);
    }
    // Each lookup keeps its own result.
    const char* id = MessageId("11");
    Reference("10");
    EXPECT_STREQ(id, "<only@x>");
    EXPECT_EQ(FindMessageId(dir.path(), "other.host", "fj.test", "10"), nullptr);
}

TEST_F(HeaderDbTest, WalkMissingDatabaseFindsNothing) {
    EXPECT_TRUE(store::ReadHeaders(dir / "missing" / "header.mdb").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    CDbTable t;
    EXPECT_FALSE(t.Open("Header", dir / "missing.mdb"));
    EXPECT_EQ(t.GetCount(), 0);
}

TEST_F(HeaderDbTest, HeaderIniKeys) {
    const auto ini = store::HeaderIniPath(folder);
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
