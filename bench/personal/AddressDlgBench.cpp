// The address book dialog over 10,000 collected senders: opening it (the tree filled and shown),
// choosing an entry, and a save (which refills the tree). The senders are spread over 1 or 20
// servers; every tenth entry is marked bold. Counter items: the tree's senders after the open or
// the save (fewer than the 10,000 fails the row). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "bench/BenchWork.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/personal/AddressEntries.h"
#include "kestro/personal/dialogs/CAddressDlg.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/store/CDbAccess.h"

namespace {

// The number of senders collected, and the count each open or save is checked against.
constexpr int kSenders = 10000;
std::filesystem::path g_work;

// Builds one database per server count and reuses the file if it already exists. With servers =
// 20, sender i goes to news(i % 20).example, so each server gets 500 senders.
std::filesystem::path Prepare(int servers) {
    const auto mdb = g_work / ("kestro-" + std::to_string(servers) + ".mdb");
    if (std::filesystem::exists(mdb)) return mdb;
    CDbAccess db;
    db.CreateDatabase(mdb, "", 0);
    db.CloseAll();
    {
        // The collector is destroyed at the end of this block, before the book opens the same
        // file.
        CSenderCollector collector(mdb);
        for (int i = 0; i < kSenders; ++i) {
            const std::string n = std::to_string(i);
            collector.Collect("Sender " + n, "sender" + n + "@mail.example",
                              "news" + std::to_string(i % servers) + ".example", "fj.bench");
        }
    }
    CAddressEntries book(mdb);
    // Saves entries 0, 10, … 9990, which is 1,000 bold entries keyed by sender index.
    for (long i = 0; i < kSenders; i += 10) {
        AddressEntry entry;
        entry.bBold = true;
        entry.details[0] = "Full name " + std::to_string(i);
        entry.details[2] = "Somewhere street " + std::to_string(i);
        book.SaveEntry(i, entry);
    }
    return mdb;
}

void Show(CAddressDlg& dlg) {
    dlg.show();
    // Processing events here keeps the layout and painting inside the timed iteration.
    QCoreApplication::processEvents();  // laid out and painted
}

// The senders the dialog's tree holds, under their servers.
int Senders(const CAddressDlg& dlg) {
    // Counts only the children of the top-level items, so server nodes are not counted as senders.
    int senders = 0;
    for (int i = 0; i < dlg.m_treeEntries->topLevelItemCount(); ++i)
        senders += dlg.m_treeEntries->topLevelItem(i)->childCount();
    return senders;
}

void BM_OpenAddressDlg(benchmark::State& state) {
    const auto mdb = Prepare(int(state.range(0)));
    double senders = 0;
    for (auto _ : state) {
        // A new dialog each iteration, so every open fills the tree again from the file.
        CAddressDlg dlg;
        dlg.m_strMdbPath = mdb.string();
        Show(dlg);
        senders += Senders(dlg);
        dlg.hide();
    }
    bench::ReportWork(state, "items", senders, kSenders);
}
BENCHMARK(BM_OpenAddressDlg)
    ->ArgName("servers")
    ->Arg(1)
    ->Arg(20)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ChooseAndSave(benchmark::State& state) {
    const auto mdb = Prepare(int(state.range(0)));
    CAddressDlg dlg;
    dlg.m_strMdbPath = mdb.string();
    Show(dlg);
    int n = 0;
    double senders = 0;
    for (auto _ : state) {
        // Always uses the first server. n++ % childCount cycles through its senders: with 1 server
        // and 10,000 children, the fifth iteration picks child 4.
        QTreeWidgetItem* server = dlg.m_treeEntries->topLevelItem(0);
        if (!server || server->childCount() == 0) {
            bench::Fail(state, "the address book shows no sender");
            break;
        }
        dlg.m_treeEntries->setCurrentItem(server->child(n++ % server->childCount()));
        dlg.m_btnSave->click();
        // Runs the work queued by the click before the tree is counted.
        QCoreApplication::processEvents();
        senders += Senders(dlg);
    }
    bench::ReportWork(state, "items", senders, kSenders);
}
BENCHMARK(BM_ChooseAndSave)
    ->ArgName("servers")
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // An overwrite flag of 0 keeps any value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Only when running as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    // Setting KESTRO_BENCH_DIR keeps the folder and its built databases across runs. Without it, a
    // per-process temporary folder is made and removed at the end.
    const char* keep = std::getenv("KESTRO_BENCH_DIR");
    g_work = keep ? std::filesystem::path(keep)
                  : std::filesystem::temp_directory_path() /
                        ("kestro-bench-address-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_work);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keep) std::filesystem::remove_all(g_work);
    return 0;
}
