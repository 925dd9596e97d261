// The walk of the header table that the header tree shows: threading, read and cached state,
// and the header index lines, without widgets.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "tests/support/TempFolder.h"

namespace {

using Cache = store::HeaderTreeRow::Cache;

struct Row {
    std::string num, id, sub, ref, read;
};

void AddRows(const std::filesystem::path& mdb, const std::vector<Row>& rows) {
    std::filesystem::create_directories(mdb.parent_path());
    ASSERT_TRUE(store::CreateHeaderTable(mdb));
    CDbTable table;
    ASSERT_TRUE(table.Open(store::kHeaderTable, mdb));
    for (const Row& r : rows) {
        ASSERT_TRUE(table.AddNew());
        table.SetField("Num", r.num.c_str());
        table.SetField("MESID", r.id.c_str());
        table.SetField("SUB", r.sub.c_str());
        table.SetField("REF", r.ref.c_str());
        table.SetField("READ", r.read.c_str());
        ASSERT_TRUE(table.Update());
    }
}

void Touch(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<store::HeaderTreeRow> Walk(const store::GroupFiles& files) {
    std::vector<store::HeaderTreeRow> rows;
    store::CHeaderTreeWalk walk(files);
    store::HeaderTreeRow row;
    while (walk.Next(row)) rows.push_back(row);
    EXPECT_EQ(static_cast<long>(rows.size()), walk.RowCount());
    return rows;
}

TEST(HeaderTreeWalk, ThreadsByTheLastReferenceWithReadAndCachedState) {
    test_support::TempFolder dir;
    const store::GroupFiles files(dir.path(), "srv", "t.g");
    const std::string sjisSubject = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
    AddRows(files.HeaderMdb(),
            {
                {"1", "<a@x>", "A", "", ""},
                {"2", "<b@x>", "B", "<a@x>", ""},
                {"3", "<c@x>", "C", "<b@x>", "YES"},
                {"4", "<e@x>", "E", "<z@x>", ""},  // its parent comes later
                {"5", "<z@x>", "Z", "", ""},
                {"6", "<d@x>", "D", "<q@x> <z@x>", ""},            // the last reference counts
                {"7", "<a@x>", "A2", "", ""},                      // same id as row 0
                {"8", "<f@x>", "F", "<a@x>", ""},                  // attaches to the first <a@x>
                {"9", "", "no id", "", ""},                        // no entry
                {"10", "noangle@x", "N", "", "YES"},               // no cache file to look for
                {"11", "<g@x>", sjisSubject, "<z@x>  <a@x>", ""},  // leading non-empty pieces only
                {"12", "<h@x>", "H", "", ""},
                {"13", "<i@x>", "I", "<h@x>", ""},
            });
    for (const char* cached : {"a@x", "d@x", "h@x", "i@x"})
        Touch(files.Folder() / (std::string(cached) + ".ntx"), "Subject: x\r\n");
    Touch(files.Folder() / "b@x.ntx", "");  // empty: not cached, and removed

    struct Expected {
        long row;
        std::string label;
        long parent;
        Cache cache;
        bool expandParent;
        int normal, selected;
    } expected[] = {
        {0, "1 A", -1, Cache::Cached, false, 0, 1},
        {1, "2 B", 0, Cache::Missing, false, 0, 1},  // the parent is the first top-level entry
        {2, "3 C", 1, Cache::Missing, true, 2, 3},
        {3, "4 E", -1, Cache::Missing, false, 0, 1},
        {4, "5 Z", -1, Cache::Missing, false, 0, 1},
        {5, "6 D", 4, Cache::Cached, false, 0, 1},
        {6, "7 A2", -1, Cache::Cached, false, 0, 1},  // shares the cache file of <a@x>
        {7, "8 F", 0, Cache::Missing, false, 0, 1},
        {9, "10 N", -1, Cache::None, false, 0, 0},  // READ does not count without cache file
        {10, "11 " + sjisSubject, 4, Cache::Missing, true, 0, 1},
        {11, "12 H", -1, Cache::Cached, false, 0, 1},
        {12, "13 I", 10, Cache::Cached, false, 0, 1},
    };

    std::vector<store::HeaderTreeRow> shown;
    for (const auto& row : Walk(files))
        if (row.bShown) shown.push_back(row);
    ASSERT_EQ(shown.size(), std::size(expected));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& got = shown[i];
        const auto& want = expected[i];
        SCOPED_TRACE(want.label);
        EXPECT_EQ(got.entry, static_cast<long>(i));
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.label, want.label);
        EXPECT_EQ(got.parent, want.parent);
        EXPECT_EQ(got.cache, want.cache);
        EXPECT_EQ(got.bExpandParent, want.expandParent);
        EXPECT_EQ(got.NormalImage(), want.normal);
        EXPECT_EQ(got.SelectedImage(), want.selected);
    }
    EXPECT_FALSE(std::filesystem::exists(files.Folder() / "b@x.ntx"));
}

TEST(HeaderTreeWalk, AMissingTableWalksNothing) {
    test_support::TempFolder dir;
    const store::GroupFiles files(dir.path(), "srv", "none");
    store::CHeaderTreeWalk walk(files);
    store::HeaderTreeRow row;
    EXPECT_EQ(walk.RowCount(), 0);
    EXPECT_FALSE(walk.Next(row));
    EXPECT_FALSE(std::filesystem::exists(files.Folder()));
}

TEST(HeaderTreeWalk, ParentIdIsTheLastOfTheLeadingPieces) {
    struct Case {
        const char* ref;
        const char* parent;
    } cases[] = {
        {"<a@x>", "<a@x>"}, {"<a@x> <b@x>", "<b@x>"}, {"<a@x>  <b@x>", "<a@x>"}, {" <a@x>", ""},
        {"", ""},           {"<a@x> ", "<a@x>"},
    };
    for (const auto& c : cases) EXPECT_EQ(store::ParentId(c.ref), c.parent) << c.ref;
}

TEST(HeaderIndexLine, FormatAndParseRoundTrip) {
    struct Case {
        long row;
        std::string id;
        long long handle;
    } cases[] = {{0, "<a@b>", 1},
                 {41, "<a b,c@d>", 77},
                 {3, "noangle", 123456789012LL},
                 {9, "<" + std::string(400, 'q') + ">", 5}};
    for (const auto& c : cases) {
        const std::string line = store::FormatIndexLine(c.row, c.id, c.handle);
        long row = -1;
        std::string id;
        long long handle = 0;
        ASSERT_TRUE(store::ParseIndexLine(line, &row, &id, &handle)) << line;
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(handle, c.handle);
    }
    EXPECT_EQ(store::FormatIndexLine(0, "<a@b>", 12), "0 <a@b> ,12");
}

TEST(HeaderIndexLine, LinesWithoutCommaOrBlankArePassedOver) {
    EXPECT_FALSE(store::ParseIndexLine("0<a@b>12", nullptr, nullptr, nullptr));
    EXPECT_FALSE(store::ParseIndexLine("0_<a@b>_,12", nullptr, nullptr, nullptr));
    EXPECT_FALSE(store::ParseIndexLine("0,1 <a>", nullptr, nullptr, nullptr));
}

}  // namespace
