// The header search ("検索") through 10,000 and 100,000 cached articles for a text only the last
// one holds (the whole walk), "ヘッダー" and "本文" checked, against `grep -l -F` over the same
// files, both with the files in the page cache:
//
//   bench_search --benchmark_counters_tabular=true
//
// Each article has 14 header lines and a first body block of 30 Japanese lines (about 3 KB),
// then a second block that the search does not read and grep does. Counters: searched (articles
// the search walked to its match), found (matches: one each time, else the row fails).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "kestro/store/HeaderSearch.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"

namespace {

namespace fs = std::filesystem;

// "どの記事にもない文字列" in Shift-JIS, written in the last article's first body block only.
const std::string kInLastOnly =
    "\x82\xc7\x82\xcc\x8b\x4c\x8e\x96\x82\xc9\x82\xe0\x82\xc8\x82\xa2\x95\xb6\x8e\x9a\x97\xf1";
// "日本語の文章です。" in Shift-JIS.
const std::string kJapanese =
    "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42";

class IndexView : public IHeaderSearchView {
public:
    int GetIndexCount() override { return static_cast<int>(lines.size()); }
    std::string GetIndexLine(int i) override { return lines[static_cast<std::size_t>(i)]; }
    bool PumpMessages() override { return true; }
    std::vector<std::string> lines;
};

struct Group {
    fs::path work;
    store::GroupFiles files;
    IndexView view;
};

std::string Article(int k, const std::string& id, bool bLast) {
    const std::string n = std::to_string(k);
    std::string text = "Path: news.example.jp!not-for-mail\r\nFrom: Sender " + n + " <sender" + n +
                       "@example.jp>\r\nNewsgroups: fj.test\r\nSubject: " + kJapanese + " " + n +
                       "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0900\r\n" +
                       "Organization: Example\r\nLines: 40\r\nMessage-ID: " + id + "\r\n" +
                       "References: <parent-" + n + "@example.jp>\r\nMIME-Version: 1.0\r\n" +
                       "Content-Type: text/plain; charset=ISO-2022-JP\r\n" +
                       "Content-Transfer-Encoding: 7bit\r\nX-Newsreader: bench\r\n" +
                       "Xref: news.example.jp fj.test:" + n + "\r\n\r\n";
    for (int i = 0; i < 30; ++i)
        text += "> " + kJapanese + kJapanese + " line " + std::to_string(i) + " of " + n + "\r\n";
    if (bLast) text += kInLastOnly + "\r\n";
    text += "\r\n";
    for (int i = 0; i < 10; ++i) text += "-- second block line " + std::to_string(i) + "\r\n";
    return text;
}

// The groups made, by their article counts.
std::map<int, Group> g_groups;

// The group of count cached articles, made at its first use.
const Group& TheGroup(int count) {
    if (auto it = g_groups.find(count); it != g_groups.end()) return it->second;
    return g_groups[count] = [count] {
        Group g;
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return g;
        g.work = pattern;
        g.files = store::GroupFiles(g.work, "news.example.jp", "fj.test");
        g.files.MakeFolder();
        const fs::path mdb = g.files.HeaderMdb();
        store::CreateHeaderTable(mdb);
        sqlite3* db = nullptr;
        sqlite3_open(mdb.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Header (Num, MESID, SUB) VALUES (?1, ?2, ?3)", -1, &st,
                           nullptr);
        for (int k = 0; k < count; ++k) {
            const std::string num = std::to_string(k + 1);
            const std::string id = "<bench-" + num + "@search.example.jp>";
            const std::string sub = kJapanese + " " + num;
            sqlite3_bind_text(st, 1, num.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, sub.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
            std::ofstream(g.files.CacheFile(id), std::ios::binary)
                << Article(k, id, k == count - 1);
            g.view.lines.push_back(store::FormatIndexLine(k, id, k + 1));
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return g;
    }();
}

// Only the groups a run made (a filtered run makes fewer).
void Cleanup() {
    std::error_code ec;
    for (const auto& [count, group] : g_groups) {
        if (!group.work.empty()) fs::remove_all(group.work, ec);
    }
}

void Search(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Group& group = TheGroup(count);
    IndexView view = group.view;
    double found = 0, searched = 0;
    for (auto _ : state) {
        CHeaderSearch search(view);
        const HeaderSearchResult r = search.Run({kInLastOnly, true, true, group.files}, 0);
        if (r.outcome == HeaderSearchResult::Found) {
            ++found;
            searched += r.nLine + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    bench::ReportWork(state, "searched", searched, count);
    bench::ReportWork(state, "found", found, 1);
}

void GrepListFixed(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Group& group = TheGroup(count);
    const std::string command = "grep -r -l -F --include='*.ntx' -e '" + kInLastOnly + "' '" +
                                group.files.Folder().string() + "'";
    long found = 0;
    for (auto _ : state) {
        FILE* out = ::popen(command.c_str(), "r");
        char line[4096];
        while (out && std::fgets(line, sizeof line, out)) ++found;
        if (out) ::pclose(out);
    }
    state.SetItemsProcessed(state.iterations() * count);
    bench::ReportWork(state, "found", static_cast<double>(found), 1);
}

// Each warmed up once so the files are in the page cache.
BENCHMARK(GrepListFixed)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.2);
BENCHMARK(Search)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Cleanup();
    return 0;
}
