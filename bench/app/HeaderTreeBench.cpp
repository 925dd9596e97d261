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
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchWork.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderThreads.h"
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

// Every size but the smallest holds one thread of kLongThread articles, from its middle on.
constexpr int kLongThread = 1000;
int LongThreadTop(int rows) { return rows / 2; }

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
        if (i > kLongThread && i - LongThreadTop(rows) > 0 && i - LongThreadTop(rows) < kLongThread) {
            ref = "<" + std::to_string(LongThreadTop(rows)) + ".bench@news.example>";
        } else if (i > 0 && random() % 10 >= 6) {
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


// A window showing the group of rows, its header tree built; null (and the state failed) when it
// could not be.
std::unique_ptr<CKestroDlg> WindowOn(benchmark::State& state, int rows) {
    Prepare(rows);
    fs::current_path(g_work);
    auto dlg = std::make_unique<CKestroDlg>();
    dlg->show();
    QApplication::processEvents();
    QTreeWidgetItem* group = GroupItem(*dlg, GroupFor(rows));
    if (!group) {
        bench::Fail(state, "the group tree does not list " + GroupFor(rows));
        return nullptr;
    }
    dlg->m_treeGroups->setCurrentItem(group);
    QApplication::processEvents();
    if (dlg->Headers().IndexCount() < rows) {
        bench::Fail(state, "the header tree does not hold the group's rows");
        return nullptr;
    }
    return dlg;
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The reading keys on a million headers, without opening the articles (the tree is kept quiet,
// as during a rebuild): 0 "N" (and Space at an article's end, which does the same), 1 "P", each
// from the article the last one reached; 2 "T" on the thread of kLongThread articles.
void BM_ReadingKeys(benchmark::State& state) {
    const int rows = kSizes[4];
    auto dlg = WindowOn(state, rows);
    if (!dlg) return;
    CHeaderPane& headers = dlg->Headers();
    dlg->m_bTreeBusy = 1;
    const long long top = headers.HandleOf(
        headers.Model().IndexOf(headers.Threads().TopOf(LongThreadTop(rows))));
    double moves = 0, worst = 0;
    for (auto _ : state) {
        const long long before = headers.CurrentHandle();
        QElapsedTimer t;
        t.start();
        switch (state.range(0)) {
        case 0:
            dlg->OpenNextUnread();
            break;
        case 1:
            dlg->OpenPreviousUnread();
            break;
        default:
            state.PauseTiming();
            headers.SelectHandle(top);
            state.ResumeTiming();
            t.restart();
            dlg->MarkThreadRead();
            break;
        }
        QApplication::processEvents();
        worst = std::max(worst, Ms(t));
        if (state.range(0) == 2 ? headers.Subtree(top).size() >= std::size_t(kLongThread)
                                : headers.CurrentHandle() != before)
            ++moves;
    }
    dlg->m_bTreeBusy = 0;
    bench::ReportWork(state, state.range(0) == 2 ? "threads" : "moves", moves, 1);
    state.counters["worst_ms"] = worst;
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_ReadingKeys)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadingKeys)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// "更新" storing 10,000 new headers into the group of a million: from the end of the update to
// the tree showing them (the rows are stored directly, as the update would; taken out after).
void BM_UpdateShowsNewHeaders(benchmark::State& state) {
    const int rows = kSizes[4];
    constexpr int kNew = 10000;
    auto dlg = WindowOn(state, rows);
    if (!dlg) return;
    const store::GroupFiles files(g_work, kHost, GroupFor(rows));
    double shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(files.HeaderMdb().c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Header (Num, MESID, SUB, REF) VALUES (?1, ?2, "
                           "'New subject', NULLIF(?3, ''))",
                           -1, &st, nullptr);
        for (int i = 0; i < kNew; ++i) {
            const std::string num = std::to_string(1000 + rows + i);
            const std::string id = "<new" + std::to_string(i) + ".bench@news.example>";
            const std::string ref =
                i % 2 ? "<" + std::to_string(rows - 1 - i * 37) + ".bench@news.example>" : "";
            sqlite3_bind_text(st, 1, num.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, ref.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        const int before = dlg->Headers().IndexCount();
        state.ResumeTiming();
        dlg->RefreshHeaderTree();
        QApplication::processEvents();
        state.PauseTiming();
        shown += dlg->Headers().IndexCount() - before;
        sqlite3_exec(db, ("DELETE FROM Header WHERE rowid > " + std::to_string(rows)).c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        dlg->BuildHeaderTree();
        state.ResumeTiming();
    }
    bench::ReportWork(state, "new_rows", shown, kNew);
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_UpdateShowsNewHeaders)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// "検索" in the headers of a million rows for the subject of the last one.
void BM_SearchHeaders(benchmark::State& state) {
    const int rows = kSizes[4];
    auto dlg = WindowOn(state, rows);
    if (!dlg) return;
    dlg->m_chkHeader->setChecked(true);
    dlg->m_chkBody->setChecked(false);
    const std::string last = "Subject of thread " + std::to_string((rows - 1) % 997);
    dlg->m_edtSearch->setText(QString::fromStdString(last));
    double searched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dlg->Headers().ClearSelection();
        dlg->Headers().SetCurrentIndexLine(rows - 1000);  // the next match is near the end
        state.ResumeTiming();
        dlg->OnSearch();
        if (dlg->Headers().CurrentIndexLine() > rows - 1000) searched += 1000;
    }
    bench::ReportWork(state, "rows_passed", searched, 1);
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_SearchHeaders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Expiry keeping the newest 100,000 of a million headers (a copy of the group's database).
void BM_ExpireNineTenths(benchmark::State& state) {
    const int rows = kSizes[4];
    Prepare(rows);
    const store::GroupFiles source(g_work, kHost, GroupFor(rows));
    const store::GroupFiles files(g_work, kHost, "bench.expiry");
    double removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        files.MakeFolder();
        std::error_code ec;
        fs::copy_file(source.HeaderMdb(), files.HeaderMdb(), fs::copy_options::overwrite_existing,
                      ec);
        store::ExpirySettings settings;
        settings.nMaxHeaders = rows / 10;
        state.ResumeTiming();
        removed += double(store::Expire(files, settings).nRowsRemoved);
    }
    bench::ReportWork(state, "rows_removed", removed, rows - rows / 10);
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_ExpireNineTenths)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
