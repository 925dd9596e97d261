// The header database at the size of a busy group: 100,000 rows of "Header".
//
//   store_bench --benchmark_counters_tabular=true
//
// Walk_Store against Walk_PlainSelect: a full walk reading five fields per row through CDbTable,
// and one plain SELECT of the same five columns on a connection of its own.
// Find_*: one MESID looked up in tables of 1,000 to 100,000 rows.
// Store_*: 10,000 headers stored by MESID, each by a row writer of its own (open, find, add or
// edit, update, close)
// into the 100,000-row table and into an empty one.
// Counters: rows (walked), found (lookups that found their row), stored (headers stored); a row
// that did less fails.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchWork.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"

namespace {

namespace fs = std::filesystem;

std::string MessageId(long i) {
    return "<" + std::to_string(i * 7919 + 13) + ".kestro@news.example.jp>";
}

HeaderRecord Header(long i, const std::string& tag = "") {
    HeaderRecord r;
    r.Num = std::to_string(100000 + i);
    r.MESID = MessageId(i);
    r.FROM = "Yamada Taro <taro" + std::to_string(i % 997) + "@example.jp>";
    r.SUB = "Re: \x93\xfa\x96\x7b\x8c\xea subject of article " + std::to_string(i) + tag;
    r.DATE = "Mon, 1 Jan 2024 10:00:00 +0900";
    r.REF = i > 0 ? MessageId(i - 1) : "";
    r.MEDIA = "text/plain; charset=ISO-2022-JP";
    return r;
}

// A temporary folder for the run's files, removed when the run ends.
fs::path Folder() {
    static const struct TempFolder {
        fs::path path;
        TempFolder() {
            std::string pattern = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~TempFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

// A header.mdb of n rows, made once per size with one transaction of its own, then indexed on
// MESID and Num the way the first store and the first lookup would.
fs::path Table(long n) {
    static std::map<long, fs::path> made;
    if (auto it = made.find(n); it != made.end()) return it->second;
    const fs::path file = Folder() / ("header" + std::to_string(n) + ".mdb");
    store::CreateHeaderTable(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Header (Num, MESID, \"FROM\", SUB, DATE, REF, MEDIA) "
                       "VALUES (?, ?, ?, ?, ?, NULLIF(?, ''), ?)",
                       -1, &st, nullptr);
    for (long i = 0; i < n; ++i) {
        const HeaderRecord r = Header(i);
        const std::string* v[] = {&r.Num, &r.MESID, &r.FROM, &r.SUB, &r.DATE, &r.REF, &r.MEDIA};
        for (int k = 0; k < 7; ++k)
            sqlite3_bind_text(st, k + 1, v[k]->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CDbTable t;
    t.Open("Header", file);
    t.FindFirst("MESID", MessageId(0));
    t.FindFirst("Num", "1", true);
    t.Close();
    // Fold the write-ahead log into the file, which is copied alone.
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made[n] = file;
    return file;
}

void Walk_Store(benchmark::State& state) {
    const fs::path file = Table(100000);
    std::string num, mesid, from, sub, date;
    double rows = 0;
    for (auto _ : state) {
        CDbTable t;
        t.Open("Header", file);
        const long n = t.GetCount();
        t.GoTo(0);
        for (long i = 0; i < n; ++i) {
            t.GetField("Num", "", num);
            t.GetField("MESID", "", mesid);
            t.GetField("FROM", "", from);
            t.GetField("SUB", "", sub);
            t.GetField("DATE", "", date);
            rows += !mesid.empty();
            t.MoveNext();
        }
        t.Close();
        benchmark::DoNotOptimize(sub);
    }
    bench::ReportWork(state, "rows", rows, 100000);
    state.counters["rows/s"] =
        benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void Walk_PlainSelect(benchmark::State& state) {
    const fs::path file = Table(100000);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string v[5];
    double rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT Num, MESID, \"FROM\", SUB, DATE FROM Header", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int k = 0; k < 5; ++k) {
                const auto* t = sqlite3_column_text(st, k);
                v[k].assign(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows += !v[1].empty();
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(v[3]);
    }
    sqlite3_close(db);
    bench::ReportWork(state, "rows", rows, 100000);
    state.counters["rows/s"] =
        benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The two walks in turn, so both see the same machine: the ratio of their processor times.
void Walk_SideBySide(benchmark::State& state) {
    const fs::path file = Table(100000);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double storeTime = 0, selectTime = 0;
    double storeRows = 0, selectRows = 0;
    std::string v[5];
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        {
            CDbTable t;
            t.Open("Header", file);
            const long n = t.GetCount();
            t.GoTo(0);
            for (long i = 0; i < n; ++i) {
                t.GetField("Num", "", v[0]);
                t.GetField("MESID", "", v[1]);
                t.GetField("FROM", "", v[2]);
                t.GetField("SUB", "", v[3]);
                t.GetField("DATE", "", v[4]);
                storeRows += !v[1].empty();
                t.MoveNext();
            }
        }
        double t1 = ThreadSeconds();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT Num, MESID, \"FROM\", SUB, DATE FROM Header", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int k = 0; k < 5; ++k) {
                const auto* t = sqlite3_column_text(st, k);
                v[k].assign(t ? reinterpret_cast<const char*>(t) : "");
            }
            selectRows += !v[1].empty();
        }
        sqlite3_finalize(st);
        double t2 = ThreadSeconds();
        storeTime += t1 - t0;
        selectTime += t2 - t1;
    }
    sqlite3_close(db);
    bench::ReportWork(state, "rows", storeRows, 100000);
    bench::ReportWork(state, "select_rows", selectRows, 100000);
    state.counters["store_ms"] = storeTime * 1e3 / state.iterations();
    state.counters["select_ms"] = selectTime * 1e3 / state.iterations();
    state.counters["speed_vs_select"] = selectTime / storeTime;
}

// FindFirst of one MESID on an open table.
void Find_OpenTable(benchmark::State& state) {
    const long n = state.range(0);
    const fs::path file = Table(n);
    CDbTable t;
    t.Open("Header", file);
    long i = 0;
    double found = 0;
    for (auto _ : state) {
        i = (i + 7717) % n;
        if (!t.FindFirst("MESID", MessageId(i))) {
            bench::Fail(state, "not found");
            break;
        }
        ++found;
    }
    t.Close();
    bench::ReportWork(state, "found", found, 1);
}

// The whole lookup a user action makes: open, find, read a field, close.
void Find_OpenFindClose(benchmark::State& state) {
    const long n = state.range(0);
    const fs::path file = Table(n);
    long i = 0;
    std::string value;
    double found = 0;
    for (auto _ : state) {
        i = (i + 7717) % n;
        CDbTable t;
        t.Open("Header", file);
        if (!t.FindFirst("MESID", MessageId(i))) {
            bench::Fail(state, "not found");
            break;
        }
        t.GetField("SUB", "", value);
        t.Close();
        found += !value.empty();
    }
    bench::ReportWork(state, "found", found, 1);
}

// One header stored the way a single store opens and closes the table.
bool StoreOne(const fs::path& mdb, const HeaderRecord& rec) {
    return store::CHeaderRowWriter(mdb).Store(rec);
}

// 10,000 StoreOne calls on a fresh copy of a table of `rows` rows: new articles (ids after
// the table's own) or, with update set, the table's first 10,000 articles again.
void StoreHeaders(benchmark::State& state, long rows, bool update) {
    const fs::path base = Table(rows);
    const fs::path work = Folder() / "work.mdb";
    double stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
        fs::copy_file(base, work);
        if (update && rows == 0) {
            for (long i = 0; i < 10000; ++i) StoreOne(work, Header(i));
        }
        state.ResumeTiming();
        bool bFailed = false;
        for (long i = 0; i < 10000 && !bFailed; ++i) {
            const long id = update ? i : rows + i;
            bFailed = !StoreOne(work, Header(id, " again"));
            stored += bFailed ? 0 : 1;
        }
        if (bFailed) {
            bench::Fail(state, "a header was not stored");
            break;
        }
    }
    bench::ReportWork(state, "stored", stored, 10000);
}

// Full and empty table in turn, so both see the same machine: the ratio of their times.
void StoreSideBySide(benchmark::State& state, bool update) {
    double full = 0, empty = 0, fullCpu = 0, emptyCpu = 0;
    double stored = 0;
    bool bFailed = false;
    for (auto _ : state) {
        for (long rows : {100000L, 0L}) {
            const fs::path base = Table(rows);
            const fs::path work = Folder() / "work.mdb";
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
            fs::copy_file(base, work);
            if (update && rows == 0) {
                for (long i = 0; i < 10000; ++i) StoreOne(work, Header(i));
            }
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = ThreadSeconds();
            for (long i = 0; i < 10000 && !bFailed; ++i) {
                const long id = update ? i : rows + i;
                bFailed = !StoreOne(work, Header(id, " again"));
                stored += bFailed ? 0 : 1;
            }
            const double cpu = ThreadSeconds() - c0;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            (rows ? full : empty) += wall;
            (rows ? fullCpu : emptyCpu) += cpu;
        }
        if (bFailed) {
            bench::Fail(state, "a header was not stored");
            break;
        }
    }
    // Into the full table and into the empty one, each time.
    bench::ReportWork(state, "stored", stored, 20000);
    const double n = static_cast<double>(state.iterations());
    state.counters["full_ms"] = full * 1e3 / n;
    state.counters["empty_ms"] = empty * 1e3 / n;
    state.counters["full_vs_empty"] = full / empty;
    state.counters["cpu_full_vs_empty"] = fullCpu / emptyCpu;
    state.counters["us_per_header"] = full * 1e6 / n / 10000;
}

void Append_SideBySide(benchmark::State& s) { StoreSideBySide(s, false); }
void Update_SideBySide(benchmark::State& s) { StoreSideBySide(s, true); }

void Append_IntoFull(benchmark::State& s) { StoreHeaders(s, 100000, false); }
void Append_IntoEmpty(benchmark::State& s) { StoreHeaders(s, 0, false); }
void Update_InFull(benchmark::State& s) { StoreHeaders(s, 100000, true); }
void Update_In10k(benchmark::State& s) { StoreHeaders(s, 0, true); }

BENCHMARK(Walk_Store)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Walk_PlainSelect)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Walk_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Find_OpenTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Find_OpenFindClose)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Append_IntoFull)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Append_IntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Update_InFull)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Update_In10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Append_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Update_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
