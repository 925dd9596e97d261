// The header tree as the user waits for it: from choosing a group in the main window's group tree
// to its header tree shown, through the real window, for groups of 10,000 to 1,000,000 headers
// with realistic threads: about 60 % new threads, the rest replies to a recent article; every
// tenth article cached, a few read.
//
//   bench_header_tree --benchmark_counters_tabular=true
//
// rows: the header index's lines the window built (the benchmark fails when they are fewer than
// the group's headers); peak_rss_MB: the process's peak resident memory while the size ran (the
// peak is set back before each size where the system allows it, else it is the run's peak so
// far); rss_growth_MB: what the process kept after the last choice. The large sizes run once.
// KESTRO_BENCH_DIR keeps the prepared groups between runs. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/BenchWork.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/CHtmlViewCtl.h"

namespace {

namespace fs = std::filesystem;

const char* kHost = "bench.example";
const int kSizes[] = {10000, 50000, 100000, 300000, 1000000};
fs::path g_work;

long CurrentRssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sets the process's peak resident memory back to what it holds now; false where the system
// does not allow it.
bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// The peak resident memory in KB (VmHWM, which ResetPeakRss sets back).
long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string GroupFor(int rows) { return "bench.rows" + std::to_string(rows); }

// The group's header.mdb and cache files, made once (kept with KESTRO_BENCH_DIR).
void Prepare(int rows) {
    const store::GroupFiles files(g_work, kHost, GroupFor(rows));
    const fs::path mdb = files.HeaderMdb();
    if (fs::exists(mdb)) return;
    files.MakeFolder();
    const fs::path building = mdb.string() + ".new";
    fs::remove(building);
    store::CreateHeaderTable(building);
    sqlite3* db = nullptr;
    sqlite3_open(building.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Header (Num, MESID, \"FROM\", SUB, DATE, REF, READ) "
                       "VALUES (?1, ?2, 'Someone <someone@news.example>', ?3, "
                       "'Wed, 16 Dec 2026 08:00:00 +0900', NULLIF(?4, ''), NULLIF(?5, ''))",
                       -1, &st, nullptr);
    std::mt19937 random(static_cast<unsigned>(rows));
    for (int i = 0; i < rows; ++i) {
        const std::string id = "<" + std::to_string(i) + ".bench@news.example>";
        std::string ref;
        if (i > 0 && random() % 10 >= 6) {
            const int back = 1 + static_cast<int>(random() % static_cast<unsigned>(std::min(i, 300)));
            ref = "<" + std::to_string(i - back) + ".bench@news.example>";
        }
        const std::string sub = (ref.empty() ? "" : "Re: ") + std::string("Subject of thread ") +
                                std::to_string(i % 997);
        const std::string num = std::to_string(1000 + i);
        const std::string* values[] = {&num, &id, &sub, &ref};
        for (int k = 0; k < 4; ++k)
            sqlite3_bind_text(st, k + 1, values[k]->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, i % 7 == 0 ? "YES" : "", -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
        if (i % 10 == 0) std::ofstream(files.CacheFile(id), std::ios::binary) << "cached\r\n";
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    fs::rename(building, mdb);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(building.string() + suffix);
}

// kestro.ini choosing every size's group, so the window's group tree lists them.
void WriteSettings() {
    std::ofstream ini(g_work / "kestro.ini", std::ios::binary);
    ini << "[NNTPREG10]\r\nSelected=" << std::size(kSizes) << "\r\n[Selection]\r\n";
    for (std::size_t i = 0; i < std::size(kSizes); ++i)
        ini << i << "=" << kHost << "," << GroupFor(kSizes[i]) << "\r\n";
}

// The group's item in the window's group tree (root, server, "bench", "rowsN"); its label may
// carry the unread count, "rowsN (n)".
QTreeWidgetItem* GroupItem(CKestroDlg& dlg, const std::string& group) {
    const QString name = QString::fromStdString(group.substr(group.rfind('.') + 1));
    for (QTreeWidgetItem* item : dlg.m_treeGroups->findItems(
             name, Qt::MatchStartsWith | Qt::MatchRecursive)) {
        const QString text = item->text(0);
        if ((text == name || text.startsWith(name + QStringLiteral(" ("))) &&
            CKestroDlg::IsGroupItem(item))
            return item;
    }
    return nullptr;
}

// The time from a mark to the first paint of the header tree with rows in it.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(QTreeView* tree) : m_tree(tree) {
        tree->viewport()->installEventFilter(this);
    }
    void Start() {
        m_seen = false;
        m_ms = -1;
        m_timer.start();
    }
    double Ms() const { return m_ms; }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && m_tree->model()->rowCount() > 0) {
            m_seen = true;
            m_ms = double(m_timer.nsecsElapsed()) / 1e6;
        }
        return false;
    }

private:
    QTreeView* m_tree;
    QElapsedTimer m_timer;
    bool m_seen = false;
    double m_ms = -1;
};

void BM_ChooseGroupToTree(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Prepare(rows);
    fs::current_path(g_work);  // the window's working folder: kestro.ini and the group folders
    CKestroDlg dlg;
    dlg.show();
    QApplication::processEvents();
    QTreeWidgetItem* group = GroupItem(dlg, GroupFor(rows));
    QTreeWidgetItem* root = dlg.m_treeGroups->topLevelItem(0);
    if (!group || !root) {
        bench::Fail(state, "the group tree does not list " + GroupFor(rows));
        return;
    }
    const long before = CurrentRssKb();
    const bool bPeakReset = ResetPeakRss();
    FirstRowsPainted painted(dlg.m_treeHeaders);
    double built = 0, firstRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dlg.m_treeGroups->setCurrentItem(root);  // not a group: the header tree is emptied
        QApplication::processEvents();
        state.ResumeTiming();
        painted.Start();
        dlg.m_treeGroups->setCurrentItem(group);
        QApplication::processEvents();
        built += dlg.Headers().IndexCount();
        firstRows = std::max(firstRows, painted.Ms());
    }
    bench::ReportWork(state, "rows", built, rows);
    state.counters["first_rows_ms"] = firstRows;
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
    state.counters["peak_reset"] = bPeakReset ? 1 : 0;
    state.counters["rss_growth_MB"] = static_cast<double>(CurrentRssKb() - before) / 1024.0;
}
BENCHMARK(BM_ChooseGroupToTree)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Today a million headers take minutes: once is enough.
BENCHMARK(BM_ChooseGroupToTree)
    ->Arg(kSizes[3])
    ->Arg(kSizes[4])
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    const char* keep = std::getenv("KESTRO_BENCH_DIR");
    g_work = keep ? fs::path(keep)
                  : fs::temp_directory_path() /
                        ("kestro-bench-header-tree-" + std::to_string(::getpid()));
    fs::create_directories(g_work);
    WriteSettings();
    fs::current_path(g_work);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::current_path(fs::temp_directory_path());
    if (!keep) fs::remove_all(g_work);
    return 0;
}
