// Expiry of 90,000 of a group's 100,000 headers and their cache files (at most 2 s, header.mdb
// left at most 20 % of its size), and the re-marking of 10,000 rows by 100 hide rules when the
// rules change. Counters: rows_removed and files_removed (90,000 each, else the row fails),
// unlinked (the bare floor's files), hidden (the rows the rules hid: article 77's thread).
//
//   build/bench/store/expiry_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/HideRules.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

const Clock::time_point kNow = Clock::from_time_t(1800000000);  // 2027-01-15

fs::path Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kestro-expiry-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// n rows with subjects and senders of ordinary length; every tenth dated a day ago, the rest a
// hundred days ago; each with a cache file of 2 KB when cache is set.
store::GroupFiles MakeGroup(const std::string& name, int n, bool cache) {
    const store::GroupFiles files(Folder(), "bench", name);
    fs::remove_all(files.Folder());
    files.MakeFolder();
    store::CreateHeaderTable(files.HeaderMdb());
    sqlite3* db = nullptr;
    sqlite3_open(files.HeaderMdb().c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"Header\" (\"Num\", \"MESID\", \"FROM\", \"SUB\", \"DATE\", "
                       "\"REF\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &st, nullptr);
    const std::string body(2048, 'x');
    for (int i = 0; i < n; ++i) {
        const std::string num = std::to_string(i + 1);
        const std::string id = "<article-" + num + "-abcdefgh@news.example.com>";
        const std::string from = "Poster Number " + num + " <poster" + num + "@example.com>";
        const std::string sub = "Re: a subject of ordinary length for article " + num;
        const std::string date =
            i % 10 == 0 ? "Thu, 14 Jan 2027 08:00:00 +0000" : "Thu, 07 Oct 2026 08:00:00 +0000";
        const std::string ref =
            i > 0 ? "<article-" + std::to_string(i) + "-abcdefgh@news.example.com>" : std::string();
        const std::string* values[] = {&num, &id, &from, &sub, &date, &ref};
        for (int k = 0; k < 6; ++k)
            sqlite3_bind_text(st, k + 1, values[k]->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
        if (cache) {
            const int fd = ::open(files.CacheFile(id).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            (void)!::write(fd, body.data(), body.size());
            ::close(fd);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return files;
}

void Expire90kOf100k(benchmark::State& state) {
    double ratio = 0, removed = 0, files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const store::GroupFiles group = MakeGroup("expire", 100000, true);
        const double before = static_cast<double>(fs::file_size(group.HeaderMdb()));
        state.ResumeTiming();
        const store::ExpiryResult r = store::Expire(group, {30, 0, 0}, kNow);
        if (!r.bOk) {
            bench::Fail(state, "the expiry failed");
            break;
        }
        state.PauseTiming();
        ratio = static_cast<double>(fs::file_size(group.HeaderMdb())) / before;
        removed += static_cast<double>(r.nRowsRemoved);
        files += static_cast<double>(r.nCacheFilesRemoved);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "rows_removed", removed, 90000);
    bench::ReportWork(state, "files_removed", files, 90000);
    state.counters["mdb_size_after_pct"] = ratio * 100;
}

// The floor under Expire90kOf100k: only the unlink of the same 90,000 cache files, nothing else.
void BareUnlink90kOf100k(benchmark::State& state) {
    double unlinked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const store::GroupFiles group = MakeGroup("expire", 100000, true);
        std::vector<std::string> names;
        for (int i = 0; i < 100000; ++i) {
            if (i % 10 == 0) continue;
            names.push_back(store::CacheFileName("<article-" + std::to_string(i + 1) +
                                                 "-abcdefgh@news.example.com>"));
        }
        const int dir = ::open(group.Folder().c_str(), O_RDONLY | O_DIRECTORY);
        state.ResumeTiming();
        for (const std::string& name : names) unlinked += ::unlinkat(dir, name.c_str(), 0) == 0;
        state.PauseTiming();
        ::close(dir);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "unlinked", unlinked, 90000);
}

std::vector<store::HideRule> HundredRules() {
    std::vector<store::HideRule> rules;
    const auto add = [&](const std::string& line) {
        store::HideRule rule;
        std::string reason;
        if (store::ParseHideRule(line, rule, reason)) rules.push_back(rule);
    };
    for (int i = 0; i < 40; ++i) add("* Subject contains i spam word " + std::to_string(i));
    for (int i = 0; i < 25; ++i) add("* From contains - troll" + std::to_string(i) + "@");
    for (int i = 0; i < 20; ++i) add("* Subject regex i ^(re: )*offer " + std::to_string(i) + "$");
    for (int i = 0; i < 14; ++i) add("* From regex - ^bot[0-9]+@host" + std::to_string(i));
    add("* Subject contains t article 77");  // hides one thread: every later reply
    return rules;
}

// "非表示の規則" changed: the current group's 10,000 rows marked again.
void Remark10kWith100Rules(benchmark::State& state) {
    const store::GroupFiles group = MakeGroup("remark", 10000, false);
    const std::vector<store::HideRule> rules = HundredRules();
    double hidden = 0;
    for (auto _ : state) {
        hidden += static_cast<double>(store::MarkHiddenRows(group, rules, store::Remark::All).nHidden);
        state.PauseTiming();
        store::MarkHiddenRows(group, {}, store::Remark::All);
        state.ResumeTiming();
    }
    // Article 77 and every later one, each a reply to the one before it.
    bench::ReportWork(state, "hidden", hidden, 10000 - 76);
}

}  // namespace

BENCHMARK(Expire90kOf100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BareUnlink90kOf100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Remark10kWith100Rules)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
}
