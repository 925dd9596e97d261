// BuildHeaderTree over header tables of 10,000 to 100,000 rows with realistic threads: about
// 60 % new threads, the rest replies to a recent article; every tenth article cached, a few read.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "kestro/app/CKestroDlg.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/CHtmlViewCtl.h"

namespace {

std::filesystem::path g_work;

long CurrentRssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string GroupFor(int rows) { return "bench.rows" + std::to_string(rows); }

void Prepare(int rows) {
    const store::GroupFiles files(g_work, "bench.example", GroupFor(rows));
    const auto folder = files.Folder();
    const auto mdb = files.HeaderMdb();
    if (std::filesystem::exists(mdb)) return;
    std::filesystem::create_directories(folder);
    store::CreateHeaderTable(mdb);
    std::mt19937 random(rows);
    CDbTable table;
    table.Open(store::kHeaderTable, mdb);
    for (int i = 0; i < rows; ++i) {
        const std::string id = "<" + std::to_string(i) + ".bench@news.example>";
        std::string ref;
        if (i > 0 && random() % 10 >= 6) {
            const int back = 1 + int(random() % std::min(i, 300));
            ref = "<" + std::to_string(i - back) + ".bench@news.example>";
        }
        const std::string sub = (ref.empty() ? "" : "Re: ") + std::string("Subject of thread ") +
                                std::to_string(i % 997);
        const std::string num = std::to_string(1000 + i);
        table.AddNew();
        table.SetField("Num", num.c_str());
        table.SetField("MESID", id.c_str());
        table.SetField("FROM", "Someone <someone@news.example>");
        table.SetField("SUB", sub.c_str());
        table.SetField("DATE", "Wed, 16 Dec 2026 08:00:00 +0900");
        table.SetField("REF", ref.c_str());
        table.SetField("READ", i % 7 == 0 ? "YES" : "");
        table.Update();
        if (i % 10 == 0) std::ofstream(files.CacheFile(id), std::ios::binary) << "cached\r\n";
    }
    table.Close();
}

void BM_BuildHeaderTree(benchmark::State& state) {
    const int rows = int(state.range(0));
    Prepare(rows);
    std::filesystem::current_path(g_work);  // the working folder; a build leaves the group's
    CKestroDlg dlg;
    dlg.show();
    dlg.m_strPath[1] = "bench.example";
    dlg.m_strPath[2] = GroupFor(rows);
    const long before = CurrentRssKb();
    long after = before;
    for (auto _ : state) {
        dlg.BuildHeaderTree();
        after = CurrentRssKb();
        benchmark::DoNotOptimize(dlg.m_treeHeaders->topLevelItemCount());
    }
    state.counters["items"] = dlg.Headers().IndexCount();
    state.counters["rss_growth_MB"] = double(after - before) / 1024.0;
    state.counters["peak_rss_MB"] = double(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_BuildHeaderTree)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    const char* keep = std::getenv("KESTRO_BENCH_DIR");
    g_work = keep ? std::filesystem::path(keep)
                  : std::filesystem::temp_directory_path() / "kestro-bench-header-tree";
    std::filesystem::create_directories(g_work);
    std::filesystem::current_path(g_work);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    if (!keep) std::filesystem::remove_all(g_work);
    return 0;
}
