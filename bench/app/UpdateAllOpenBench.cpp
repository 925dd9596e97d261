// Opening a cached article while "すべて更新" runs in the background: the window's own measure,
// from choosing the header tree item to the view's page loaded, as bench_article_open takes it,
// with the headers of 50 groups of 200 articles each (kestro.bench.all.NN on the local INN,
// scripts/inn-start) being fetched and stored meanwhile (argument 1), or with nothing else
// running (argument 0, the baseline on the same machine at the same time). The two cached
// articles (a multipart one of about 8 KB whose HTML part is shown, a plain one of about 8 KB)
// belong to kestro.test.empty (never posted to, so its update stores nothing). Whenever the update
// has ended, it is started again (untimed) from 200 articles before each group's end.
//
// Counters: opened (opens timed while the update ran, or all of them for the baseline; the
// benchmark fails when there were none), updates (runs of "すべて更新" started). Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <functional>

#include "bench/BenchWork.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "tests/support/InnServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 50;
constexpr long kArticles = 200;
const char* kHost = "127.0.0.1";
const char* kOpenGroup = "kestro.test.empty";

std::string BenchGroup(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "kestro.bench.all.%02d", n);
    return name;
}

std::string Lines(const std::string& prefix, std::size_t bytes) {
    const std::string jp = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd";  // 日本語の文章
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += prefix + std::to_string(i) + " " + jp + jp + jp + " text text text\r\n";
    return out;
}

// The working folder: kestro.ini choosing the groups, the open group's two cached articles.
fs::path Prepare() {
    std::string pattern = (fs::temp_directory_path() / "update-all-open-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    const fs::path work = pattern;
    {
        std::ofstream ini(work / "kestro.ini", std::ios::binary);
        ini << "[NNTPREG10]\r\nSelected=" << kGroups + 1 << "\r\n[Selection]\r\n0=" << kHost << "," << kOpenGroup
            << "\r\n";
        for (int n = 1; n <= kGroups; ++n) ini << n << "=" << kHost << "," << BenchGroup(n) << "\r\n";
    }
    const store::GroupFiles files(work, kHost, kOpenGroup);
    files.MakeFolder();
    store::CreateHeaderTable(files.HeaderMdb());
    CDbTable table;
    table.Open(store::kHeaderTable, files.HeaderMdb());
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
        << Lines("plain ", 4'000) << "--b\r\nContent-Type: text/html\r\n\r\n<html><body>\r\n"
        << Lines("<p>html ", 4'000) << "</body></html>\r\n--b--\r\n";
    std::ofstream(files.CacheFile("<open-2@bench>"), std::ios::binary) << "Subject: plain\r\n\r\n"
                                                                       << Lines("body ", 8'000);
    return work;
}

// Each group asks again for its last kArticles articles.
void Rewind(const fs::path& work, const std::vector<long>& lasts) {
    for (int n = 1; n <= kGroups; ++n) {
        const store::GroupFiles files(work, kHost, BenchGroup(n));
        files.MakeFolder();
        store::WriteLastHeader(files.HeaderIni(), lasts[n - 1] - kArticles + 1);
    }
}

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

bool Running(CKestroDlg& dlg) { return dlg.m_btnStop && dlg.m_btnStop->isVisible(); }

void BM_OpenCachedArticleWhileUpdatingAll(benchmark::State& state) {
    std::vector<long> lasts;
    for (int n = 1; n <= kGroups; ++n) {
        const long last = test_support::FilledGroupLast(BenchGroup(n), kArticles);
        if (last == 0) {
            bench::Fail(state, "no news server or no kestro.bench.all.NN groups (scripts/inn-start)");
            return;
        }
        lasts.push_back(last);
    }
    const fs::path work = Prepare();
    fs::current_path(work);
    double opened = 0, updates = 0;
    {
        CKestroDlg dlg;
        dlg.show();
        QTreeWidgetItem* item = dlg.m_treeGroups->topLevelItem(0);
        while (item && item->childCount() > 0) item = item->child(0);
        if (item) dlg.m_treeGroups->setCurrentItem(item);
        QApplication::processEvents();
        QAction* all = dlg.findChild<QAction*>(QStringLiteral("actUpdateAll"));
        if (!all || dlg.Headers().Model().rowCount() < 2) {
            bench::Fail(state, "the window does not show the two cached articles");
            return;
        }
        int n = 0;
        for (auto _ : state) {
            if (state.range(0) == 1 && !Running(dlg)) {
                state.PauseTiming();
                Rewind(work, lasts);
                all->trigger();
                ++updates;
                state.ResumeTiming();
            }
            // The tree is built again when the open group's update ends: its items are found
            // anew each time.
            const long long article =
                dlg.Headers().HandleOf(dlg.Headers().Model().index(n++ % 2, 0));
            dlg.m_treeHeaders->clearSelection();
            const bool running = Running(dlg);
            if (!article || !WaitLoaded(*dlg.m_pHtmlView, [&] { dlg.OnHeaderSelChanged(article); })) {
                bench::Fail(state, "the article's page did not load");
                break;
            }
            if (running || state.range(0) == 0) ++opened;
        }
        if (Running(dlg)) dlg.m_btnStop->click();
        while (Running(dlg)) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    state.counters["updates"] = updates;
    bench::ReportWork(state, "opened", opened, 0.5);
}
BENCHMARK(BM_OpenCachedArticleWhileUpdatingAll)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::current_path(fs::temp_directory_path());
    return 0;
}
