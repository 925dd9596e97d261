// Opening a cached 1 MB article from the header tree: the split into part files and the display
// in the HTML view, until the view reports the page loaded. Two articles alternate (a multipart
// one whose HTML part is shown and a plain one whose body is shown), so every open navigates.
// BM_BareViewLoadsThePart is the baseline the program cannot beat: a plain browser view of the
// window's view's size loading the HTML part file the program shows for the multipart article
// (argument 0). Counter opened: the opens that ended with the page loaded (the benchmark fails
// when one did not). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "bench/BenchWork.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"

namespace fs = std::filesystem;

namespace {

fs::path g_work;
const char* kHost = "bench.example";
const char* kGroup = "bench.open";

std::string Lines(const std::string& prefix, std::size_t bytes) {
    const std::string jp = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd";  // 日本語の文章
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += prefix + std::to_string(i) + " " + jp + jp + jp + " text text text\r\n";
    return out;
}

void Prepare() {
    std::ofstream(g_work / "kestro.ini", std::ios::binary)
        << "[NNTPREG10]\r\nSelected=1\r\n[Selection]\r\n0=" << kHost << "," << kGroup << "\r\n";
    const store::GroupFiles files(g_work, kHost, kGroup);
    fs::create_directories(files.Folder());
    const fs::path mdb = files.HeaderMdb();
    store::CreateHeaderTable(mdb);
    CDbTable table;
    table.Open(store::kHeaderTable, mdb);
    for (const char* num : {"1", "2"}) {
        const std::string id = std::string("<open-") + num + "@bench>";
        table.AddNew();
        table.SetField("Num", num);
        table.SetField("MESID", id.c_str());
        table.SetField("SUB", "bench");
        table.Update();
    }
    table.Close();
    std::ofstream(files.CacheFile("<open-1@bench>"), std::ios::binary)
        << "Subject: multipart\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\n"
        << Lines("plain ", 500'000) << "--b\r\nContent-Type: text/html\r\n\r\n<html><body>\r\n"
        << Lines("<p>html ", 500'000) << "</body></html>\r\n--b--\r\n";
    std::ofstream(files.CacheFile("<open-2@bench>"), std::ios::binary) << "Subject: plain\r\n\r\n"
                                                                       << Lines("body ", 1'000'000);
}

// Calls start and waits until view reports a page loaded (at most 10 s); start may pump events
// and see the load end itself. True when the page loaded.
bool WaitLoaded(QWebEngineView& view, const std::function<void()>& start) {
    QEventLoop loop;
    bool finished = false, ok = false;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    auto done = QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool bOk) {
        finished = true;
        ok = bOk;
        loop.quit();
    });
    start();
    if (!finished) loop.exec();
    QObject::disconnect(done);
    return ok;
}

// The window showing the bench group's header tree, the group chosen in its group tree (the
// group's one item without children); false when the tree does not hold both articles.
bool ShowGroup(CKestroDlg& dlg) {
    dlg.show();
    QTreeWidgetItem* item = dlg.m_treeGroups->topLevelItem(0);
    while (item && item->childCount() > 0) item = item->child(0);
    if (item) dlg.m_treeGroups->setCurrentItem(item);
    QApplication::processEvents();
    return dlg.Headers().Model().rowCount() >= 2;
}

// Argument: which article (0 the multipart one, 1 the plain one, 2 both in turn).
void BM_OpenCachedArticle(benchmark::State& state) {
    fs::current_path(g_work);  // the window reads its settings there
    CKestroDlg dlg;
    if (!ShowGroup(dlg)) {
        bench::Fail(state, "the header tree does not show the group's two articles");
        return;
    }
    const long long items[2] = {dlg.Headers().HandleOf(dlg.Headers().Model().index(0, 0)),
                                dlg.Headers().HandleOf(dlg.Headers().Model().index(1, 0))};
    int n = 0;
    double opened = 0;
    for (auto _ : state) {
        const int which = state.range(0) == 2 ? n++ % 2 : int(state.range(0));
        dlg.m_treeHeaders->clearSelection();
        if (!WaitLoaded(*dlg.m_pHtmlView, [&] { dlg.OnHeaderSelChanged(items[which]); })) {
            bench::Fail(state, "the article's page did not load");
            break;
        }
        ++opened;
    }
    bench::ReportWork(state, "opened", opened, 1);
}
BENCHMARK(BM_OpenCachedArticle)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BareViewLoadsThePart(benchmark::State& state) {
    // The part file the window shows for the multipart article, copied out of the window's
    // part folder so it outlives the window.
    QUrl part;
    QSize size;
    {
        fs::current_path(g_work);
        CKestroDlg dlg;
        if (!ShowGroup(dlg) ||
            !WaitLoaded(*dlg.m_pHtmlView,
                        [&] { dlg.OnHeaderSelChanged(dlg.Headers().NextOf(0)); })) {
            bench::Fail(state, "the window showed no part file");
            return;
        }
        // The view shows its files under a scheme of its own, by their paths.
        const fs::path shown = dlg.m_pHtmlView->url().path().toStdString();
        const fs::path copy = g_work / ("part" + shown.extension().string());
        std::error_code ec;
        fs::copy_file(shown, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            bench::Fail(state, "the window showed no part file");
            return;
        }
        part = QUrl::fromLocalFile(QString::fromStdString(copy.string()));
        size = dlg.m_pHtmlView->size();
    }
    QWebEngineView view;
    view.resize(size);
    view.show();
    double loaded = 0;
    for (auto _ : state) {
        if (!WaitLoaded(view, [&] { view.load(part); })) {
            bench::Fail(state, "the part file did not load");
            break;
        }
        ++loaded;
    }
    bench::ReportWork(state, "opened", loaded, 1);
}
BENCHMARK(BM_BareViewLoadsThePart)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    g_work = fs::temp_directory_path() / ("kestro-bench-open-" + std::to_string(::getpid()));
    fs::create_directories(g_work);
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(g_work);
    return 0;
}
