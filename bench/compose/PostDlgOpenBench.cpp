// Opening the compose dialog for a reply that quotes a 1 MB part file: from the dialog's
// construction until it is on screen with the quote in its body. Plain (every line quoted) and
// HTML (the source as it is, broken after each <BR>). Counter quoted_lines: the body's lines once
// the dialog is shown (fewer than 1,000 fails the row). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <fstream>

#include "bench/BenchWork.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/widgets/CHtmlViewCtl.h"

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

std::string Lines(const std::string& prefix, const std::string& suffix, std::size_t bytes) {
    const std::string jp = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd";  // 日本語の文章
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out +=
            prefix + std::to_string(i) + " " + jp + jp + jp + " text text text" + suffix + "\r\n";
    return out;
}

// Argument: 0 the plain part, 1 the HTML part.
void BM_OpenReplyWithQuote(benchmark::State& state) {
    const fs::path quote = g_folder / (state.range(0) ? "HtmlText2.htm" : "PlainText1.txt");
    double lines = 0;
    for (auto _ : state) {
        CPostDlg dlg;
        dlg.m_strServer = "news.example";
        dlg.m_strGroup = "fj.test";
        dlg.m_strOrigSubject = "subject";
        dlg.m_pszReferences = "<a@x> <b@x>";
        dlg.m_strQuoteFile = quote.string();
        dlg.show();
        QCoreApplication::processEvents();
        const int shown = dlg.m_edtBody->blockCount();
        if (shown < 1000) {
            bench::Fail(state, "the quote did not arrive");
            break;
        }
        lines += shown;
        state.PauseTiming();
        dlg.hide();
        state.ResumeTiming();
    }
    bench::ReportWork(state, "quoted_lines", lines, 1000);
}
BENCHMARK(BM_OpenReplyWithQuote)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    g_folder = fs::temp_directory_path() / ("kestro-bench-compose-" + std::to_string(::getpid()));
    fs::create_directories(g_folder);
    std::ofstream(g_folder / "PlainText1.txt", std::ios::binary) << Lines("line ", "", 1'000'000);
    std::ofstream(g_folder / "HtmlText2.htm", std::ios::binary)
        << "<html><body>\r\n"
        << Lines("<p>line ", "<br>", 1'000'000) << "</body></html>\r\n";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_folder);
    return 0;
}
