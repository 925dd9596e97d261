// "すべて更新" beside tin: 50 groups (kestro.bench.all.01 .. 50, scripts/inn-start makes them)
// of 200 new articles each, on the local INN and through a relay that is a 10 Mbit/s wire with
// 25 ms each way (tests/support/DelayRelay):
//
//   update_all_bench --benchmark_counters_tabular=true
//
// UpdateAllLocal, UpdateAllWire: nntp::CUpdateAll into a new working folder, each group starting
//                    at "LASTHEADER" = last - 199 with "最新情報のみ" checked, so it asks for
//                    exactly the last 200 articles of each group; the default 4 connections.
// TinAllLocal, TinAllWire: the terminal newsreader tin (bench/setup installs it), `tin -r -u` in
//                    a new home folder whose .newsrc subscribes the 50 groups, with
//                    cache_overview_files=ON, as bench/update drives it.
//
// Counters: stored (headers kestro stored), overview (lines tin cached), groups, connections
// (the most kestro had open at once). A row that did less than 50 × 200 fails.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "bench/Programs.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/InnServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 50;
constexpr long kArticles = 200;
constexpr long long kWireBits = 10'000'000;
constexpr auto kWireDelay = std::chrono::milliseconds(25);

std::string BenchGroup(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "kestro.bench.all.%02d", n);
    return name;
}

fs::path Folder() {
    static const struct TempFolder {
        fs::path path;
        TempFolder() {
            std::string pattern = (fs::temp_directory_path() / "update-all-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~TempFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

// Every group's last article number, each group topped up to kArticles; empty when the server or
// a group is missing.
const std::vector<long>& GroupLasts() {
    static const std::vector<long> lasts = [] {
        std::vector<long> result;
        for (int n = 1; n <= kGroups; ++n) {
            const long last = test_support::FilledGroupLast(BenchGroup(n), kArticles);
            if (last == 0) return std::vector<long>();
            result.push_back(last);
        }
        return result;
    }();
    return lasts;
}

class NullView : public nntp::IUpdateAllView {
public:
    void GroupEnded(std::size_t, const nntp::UpdateAllGroupResult&) override {}
};

void RunUpdateAll(benchmark::State& state) {
    const std::vector<long>& lasts = GroupLasts();
    if (lasts.empty()) {
        bench::Fail(state, "no news server on 127.0.0.1:119, or no kestro.bench.all.NN groups "
                           "(scripts/inn-start)");
        return;
    }
    long stored = 0, groups = 0;
    int connections = 0;
    for (auto _ : state) {
        state.PauseTiming();
        static int run = 0;
        const fs::path work = Folder() / ("kestro-" + std::to_string(++run));
        fs::create_directories(work);
        CDbAccess db;
        db.CreateDatabase(work / "kestro.mdb", "", 0);
        nntp::UpdateAllRequest request;
        for (int n = 1; n <= kGroups; ++n) {
            store::GroupFiles files(work, test_support::kInnHost, BenchGroup(n));
            files.MakeFolder();
            store::WriteLastHeader(files.HeaderIni(), lasts[n - 1] - kArticles + 1);
            request.groups.push_back(files);
        }
        request.makeSenders = [mdb = work / "kestro.mdb"] {
            return std::make_shared<test_support::AddressBookSenders>(mdb);
        };
        NullView view;
        nntp::CUpdateAll all(view);
        state.ResumeTiming();
        const nntp::UpdateAllSummary summary = all.Run(request);
        state.PauseTiming();
        if (summary.FailedCount() > 0) {
            bench::Fail(state, nntp::FailedGroupsText(request.groups, summary));
            break;
        }
        stored += summary.Stored();
        groups += all.GroupsDone();
        connections = std::max(connections, all.MostConnections());
        std::error_code ec;
        fs::remove_all(work, ec);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(stored);
    state.counters["groups"] = static_cast<double>(groups) / std::max<double>(1, state.iterations());
    state.counters["connections"] = connections;
    bench::ReportWork(state, "stored", static_cast<double>(stored), kGroups * kArticles);
}

void UpdateAllLocal(benchmark::State& state) { RunUpdateAll(state); }

void UpdateAllWire(benchmark::State& state) {
    test_support::DelayRelay relay(kWireDelay, kWireBits);
    nntp_testing::RedirectNntpPort(relay.Port());
    RunUpdateAll(state);
    nntp_testing::RedirectNntpPort(0);
}

using bench::FindProgram;
using bench::RunProgram;

// Lines of the overview files tin cached under home, the groups' own lines left out.
long CachedOverviewLines(const fs::path& home) {
    long lines = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".tin", ec)) {
        if (!entry.is_regular_file() ||
            !entry.path().parent_path().filename().string().starts_with(".news"))
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) ++lines;
        --lines;
    }
    return lines;
}

void RunTin(benchmark::State& state, unsigned short port) {
    const fs::path tin = FindProgram("tin");
    if (tin.empty()) {
        bench::Fail(state, "tin is not installed (bench/setup installs it)");
        return;
    }
    if (GroupLasts().empty()) {
        bench::Fail(state, "no news server on 127.0.0.1:119, or no kestro.bench.all.NN groups");
        return;
    }
    long lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        static int run = 0;
        const fs::path home = Folder() / ("tin-" + std::to_string(++run));
        fs::create_directories(home / ".tin");
        {
            std::ofstream newsrc(home / ".newsrc");
            for (int n = 1; n <= kGroups; ++n) newsrc << BenchGroup(n) << ":\n";
        }
        std::ofstream(home / ".tin" / "tinrc") << "cache_overview_files=ON\n";
        const std::vector<std::string> environment{
            "HOME=" + home.string(), "NNTPSERVER=" + std::string(test_support::kInnHost),
            "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=dumb",
            "NNTPPORT=" + std::to_string(port == 0 ? 119 : port)};
        state.ResumeTiming();
        const int status = RunProgram(tin, {"-r", "-u"}, environment);
        if (status != 0) {
            bench::Fail(state, "tin -r -u failed");
            break;
        }
        state.PauseTiming();
        lines += CachedOverviewLines(home);
        std::error_code ec;
        fs::remove_all(home, ec);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "overview", static_cast<double>(lines), kGroups * kArticles);
}

void TinAllLocal(benchmark::State& state) { RunTin(state, 0); }

void TinAllWire(benchmark::State& state) {
    test_support::DelayRelay relay(kWireDelay, kWireBits);
    RunTin(state, relay.Port());
}

BENCHMARK(UpdateAllLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TinAllLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateAllWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(TinAllWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
