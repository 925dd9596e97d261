// "更新" as the user waits for it: from the click on the button to the header tree shown, through
// the real main window, for the last 10,000 articles of kestro.test.fill on the local INN
// (scripts/inn-start). Beside it the two pieces the window puts together, measured alone:
//
// UpdateAlone:  the header update with a view that shows nothing (no window).
// TreeAlone:    BuildHeaderTree over the header.mdb such an update leaves.
// ClickToTree:  a click on "更新" in the main window ("最新情報のみ" checked, resuming at
//               last - 9,999), until the tree holds the 10,000 rows.
//
// The window should cost little beyond the two pieces: ClickToTree / (UpdateAlone + TreeAlone).
// Counters: stored (rows the update stored), rows (the tree's index lines); a row that did less
// than the 10,000 articles fails.
// Run with QT_QPA_PLATFORM=offscreen; compare rows of one run, best with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/BenchWork.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"

namespace {

namespace fs = std::filesystem;

constexpr long kArticles = 10000;
const std::string kGroup = test_support::kGroupFill;
fs::path g_base;

class NullView : public nntp::IHeaderUpdateView {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
};

// The last article number, with the group topped up to kArticles; 0 when the server is missing.
long GroupLast() {
    static const long last = test_support::FilledGroupLast(kGroup, kArticles);
    return last;
}

// A new working folder with kestro.ini choosing the group, kestro.mdb, and the group's
// header.ini resuming at last - 9,999.
store::GroupFiles PrepareRun(long last) {
    static int run = 0;
    const fs::path work = g_base / ("run-" + std::to_string(++run));
    fs::create_directories(work);
    std::ofstream(work / "kestro.ini", std::ios::binary)
        << "[NNTPREG10]\r\nSelected=1\r\n[Selection]\r\n0=" << test_support::kInnHost << ","
        << kGroup << "\r\n";
    CDbAccess().CreateDatabase(work / "kestro.mdb", "", 0);
    store::GroupFiles files(work, test_support::kInnHost, kGroup);
    files.MakeFolder();
    store::WriteLastHeader(files.HeaderIni(), last - kArticles + 1);
    return files;
}

void RemoveRun(const store::GroupFiles& files) {
    fs::current_path(g_base);
    std::error_code ec;
    fs::remove_all(files.WorkDir(), ec);
}

bool Ready(benchmark::State& state, long& last) {
    last = GroupLast();
    if (last == 0) bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
    return last != 0;
}

// The rows the update stored; -1 when it did not complete.
long UpdateWithoutWindow(const store::GroupFiles& files) {
    test_support::CollectingRequest request{files, files.WorkDir() / "kestro.mdb", true};
    NullView view;
    nntp::CHeaderUpdate update(view);
    std::string message;
    if (update.Run(request, message) != nntp::HeaderUpdateResult::Completed) return -1;
    return update.StoredCount();
}

void UpdateAlone(benchmark::State& state) {
    long last = 0;
    if (!Ready(state, last)) return;
    double stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const store::GroupFiles files = PrepareRun(last);
        state.ResumeTiming();
        const long n = UpdateWithoutWindow(files);
        if (n < 0) {
            bench::Fail(state, "the update did not complete");
            break;
        }
        stored += static_cast<double>(n);
        state.PauseTiming();
        RemoveRun(files);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "stored", stored, kArticles);
}

// The main window on the run's working folder with the group selected.
std::unique_ptr<CKestroDlg> OpenWindow(const store::GroupFiles& files) {
    fs::current_path(files.WorkDir());
    auto dlg = std::make_unique<CKestroDlg>();
    dlg->show();
    QTreeWidgetItem* item = dlg->m_treeGroups->topLevelItem(0);
    while (item && item->childCount() > 0) item = item->child(0);
    if (item) dlg->m_treeGroups->setCurrentItem(item);
    QApplication::processEvents();
    return dlg;
}

void TreeAlone(benchmark::State& state) {
    long last = 0;
    if (!Ready(state, last)) return;
    const store::GroupFiles files = PrepareRun(last);
    if (UpdateWithoutWindow(files) < 0) {
        bench::Fail(state, "the update did not complete");
        return;
    }
    {
        auto dlg = OpenWindow(files);
        double rows = 0;
        for (auto _ : state) {
            dlg->BuildHeaderTree();
            QApplication::processEvents();
            rows += dlg->Headers().IndexCount();
        }
        bench::ReportWork(state, "rows", rows, kArticles);
    }
    RemoveRun(files);
}

void ClickToTree(benchmark::State& state) {
    long last = 0;
    if (!Ready(state, last)) return;
    double rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const store::GroupFiles files = PrepareRun(last);
        {
            auto dlg = OpenWindow(files);
            dlg->m_chkLatestOnly->setChecked(true);
            state.ResumeTiming();
            dlg->findChild<QPushButton*>("ctl1006")->click();
            QApplication::processEvents();
            state.PauseTiming();
            rows += dlg->Headers().IndexCount();
        }
        RemoveRun(files);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "rows", rows, kArticles);
}

BENCHMARK(UpdateAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TreeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ClickToTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    g_base = fs::temp_directory_path() / ("kestro-bench-update-click-" + std::to_string(getpid()));
    fs::create_directories(g_base);
    fs::current_path(g_base);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(g_base, ec);
    return 0;
}
