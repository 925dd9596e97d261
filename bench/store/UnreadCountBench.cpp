// The unread counts the group tree shows at start-up: 50 groups of 10,000 headers each, every
// article unread (the most a count can have to count).
//
//   unread_count_bench --benchmark_counters_tabular=true
//
// Startup_KeptCounts: the 50 counts as the window reads them at start-up, each group's count kept
// in its header.mdb (the budget: 100 ms for all of them).
// FirstCount: the first count of one group's file, which counts its rows once and sets the count
// up (once per file, ever).
// CountByScan: what each count would cost without the kept count, counting the rows.
// Store_*: 10,000 headers stored by the header update's row writer into a table whose count is
// kept, and into one without: what keeping the count adds to "更新".
// Counters: unread (what the counts came to: every row of the groups counted, else the row
// fails), stored (the rows the table holds after the store).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/ReadMarks.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 50;
constexpr long kRows = 10000;

fs::path Folder() {
    static const struct TempFolder {
        fs::path path;
        TempFolder() {
            std::string pattern = (fs::temp_directory_path() / "unread-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~TempFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

HeaderRecord Header(long i, const std::string& tag) {
    HeaderRecord r;
    r.Num = std::to_string(100000 + i);
    r.MESID = "<" + std::to_string(i * 7919 + 13) + "." + tag + "@news.example.jp>";
    r.FROM = "Yamada Taro <taro" + std::to_string(i % 997) + "@example.jp>";
    r.SUB = "Re: \x93\xfa\x96\x7b\x8c\xea subject of article " + std::to_string(i);
    r.DATE = "Mon, 1 Jan 2024 10:00:00 +0900";
    r.REF =
        i > 0 ? "<" + std::to_string((i - 1) * 7919 + 13) + "." + tag + "@news.example.jp>" : "";
    r.MEDIA = "text/plain; charset=ISO-2022-JP";
    return r;
}

// A group's header.mdb of kRows unread rows, written in one transaction.
fs::path MakeGroup(const std::string& name) {
    const fs::path file = Folder() / name / "header.mdb";
    fs::create_directories(file.parent_path());
    store::CreateHeaderTable(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Header (Num, MESID, \"FROM\", SUB, DATE, REF, MEDIA) "
                       "VALUES (?, ?, ?, ?, ?, NULLIF(?, ''), ?)",
                       -1, &st, nullptr);
    for (long i = 0; i < kRows; ++i) {
        const HeaderRecord r = Header(i, name);
        const std::string* v[] = {&r.Num, &r.MESID, &r.FROM, &r.SUB, &r.DATE, &r.REF, &r.MEDIA};
        for (int k = 0; k < 7; ++k)
            sqlite3_bind_text(st, k + 1, v[k]->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
}

const std::vector<fs::path>& Groups() {
    static const std::vector<fs::path> groups = [] {
        std::vector<fs::path> files;
        for (int g = 0; g < kGroups; ++g)
            files.push_back(MakeGroup("fj.group" + std::to_string(g)));
        for (const fs::path& file : files) store::CountUnread(file);  // counts kept from here on
        return files;
    }();
    return groups;
}

void Exec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void Startup_KeptCounts(benchmark::State& state) {
    const auto& groups = Groups();
    double counted = 0;
    for (auto _ : state) {
        long total = 0;
        for (const fs::path& file : groups) total += store::CountUnread(file);
        benchmark::DoNotOptimize(total);
        counted += static_cast<double>(total);
    }
    state.counters["groups"] = double(groups.size());
    bench::ReportWork(state, "unread", counted, double(kGroups) * kRows);
}
BENCHMARK(Startup_KeptCounts)->Unit(benchmark::kMillisecond);

void FirstCount(benchmark::State& state) {
    static const fs::path file = MakeGroup("fj.first");
    double counted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Exec(file,
             "DROP TRIGGER IF EXISTS \"@Unread:insert:2\"; DROP TRIGGER IF EXISTS "
             "\"@Unread:update:2\"; DROP TRIGGER IF EXISTS \"@Unread:delete:2\"; DROP TRIGGER "
             "IF EXISTS \"@Read:insert\"; DROP TRIGGER IF EXISTS \"@Read:update\"; DROP TABLE IF "
             "EXISTS \"@Unread\"; DROP TABLE IF EXISTS \"@Read\";");
        state.ResumeTiming();
        counted += static_cast<double>(store::CountUnread(file));
    }
    bench::ReportWork(state, "unread", counted, kRows);
}
BENCHMARK(FirstCount)->Unit(benchmark::kMillisecond);

void CountByScan(benchmark::State& state) {
    const fs::path& file = Groups().front();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM Header WHERE MESID IS NOT NULL AND MESID <> '' AND "
                       "ifnull(READ, '') = '' AND ifnull(HIDE, '') = ''",
                       -1, &st, nullptr);
    double counted = 0;
    for (auto _ : state) {
        sqlite3_step(st);
        counted += static_cast<double>(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    bench::ReportWork(state, "unread", counted, kRows);
}
BENCHMARK(CountByScan)->Unit(benchmark::kMillisecond);

void Store(benchmark::State& state, bool kept) {
    int run = 0;
    double stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = Folder() /
                              ("store" + std::to_string(kept) + "-" + std::to_string(run++)) /
                              "header.mdb";
        fs::create_directories(file.parent_path());
        store::CreateHeaderTable(file);
        if (kept) store::CountUnread(file);
        state.ResumeTiming();
        {
            store::CHeaderRowWriter writer(file);
            for (long i = 0; i < kRows; ++i) writer.Store(Header(i, "s"));
        }
        state.PauseTiming();
        stored += static_cast<double>(store::CountUnread(file));
        state.ResumeTiming();
    }
    bench::ReportWork(state, "stored", stored, kRows);
}
void Store_CountKept(benchmark::State& state) { Store(state, true); }
void Store_NoCount(benchmark::State& state) { Store(state, false); }
BENCHMARK(Store_CountKept)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Store_NoCount)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
