// Opening a 10 MB message file: the time from the open to the first painted page, and how
// much the process grew for it. Counters: text_MB (the message's text loaded; less than half the
// file fails the row), painted (windows that painted their first page: one each time).
// Run: QT_QPA_PLATFORM=offscreen bench/talux/talux_bench
#include "talux/MessageText.h"
#include "talux/MessageWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "bench/BenchWork.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kFileSize = 10 * 1024 * 1024;

// A mail of kFileSize bytes: headers with encoded words, then ISO-2022-JP body lines mixed with
// ASCII and quoted-printable lines, LF line ends.
const std::string& MessageFile() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string file = dir.filePath("big.eml").toStdString();
        std::ofstream out(file, std::ios::binary);
        const std::string head =
            "From: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?= <a@example.jp>\n"
            "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n\n";
        const std::string lines[] = {
            "\x1b$BF|K\\8l$NK\\J8$G$9!#$3$l$O%F%9%H$G$9!#\x1b(B and some ASCII words here.\n",
            "Plain ASCII line of an ordinary length, quoted text > like this one.\n",
            "=E6=97=A5=E6=9C=AC=E8=AA=9E quoted-printable stays as it is.\n",
            "see =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= in the body\n",
        };
        // Written line by line, so that making the file leaves no peak of its own.
        out << head;
        std::size_t size = head.size();
        for (std::size_t i = 0; size < kFileSize; ++i) {
            const std::string& line = lines[i % 4];
            const std::size_t n = std::min(line.size(), kFileSize - size);
            out.write(line.data(), static_cast<std::streamsize>(n));
            size += n;
        }
        return file;
    }();
    return path;
}

long MaxRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// The window loads its text in its first paint.
bool PaintedOnce(const CMessageWnd& wnd) {
    QElapsedTimer timer;
    timer.start();
    while (!wnd.IsLoaded() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return wnd.IsLoaded();
}

void BM_LoadMessageText(benchmark::State& state) {
    const std::string& path = MessageFile();
    double loaded = 0;
    for (auto _ : state) {
        std::string text;
        talux::LoadMessageText(path, text);
        benchmark::DoNotOptimize(text.data());
        loaded += static_cast<double>(text.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    bench::ReportWork(state, "text_MB", loaded / (1024 * 1024),
                      static_cast<double>(kFileSize) / 2 / (1024 * 1024));
}
BENCHMARK(BM_LoadMessageText)->Unit(benchmark::kMillisecond);

// From creating the window to the end of its first paint (which reads and decodes the file).
void BM_OpenToFirstPage(benchmark::State& state) {
    const std::string& path = MessageFile();
    {  // fonts and the platform are loaded before anything is measured
        QTemporaryDir dir;
        const QString small = dir.filePath("small.eml");
        std::ofstream(small.toStdString()) << "Subject: \x1b$BF|K\\8l\x1b(B\nabc\n";
        CMessageWnd warm(small);
        warm.show();
        PaintedOnce(warm);
    }
    long grown = 0;
    double painted = 0;
    for (auto _ : state) {
        const long before = MaxRssBytes();
        CMessageWnd wnd(QString::fromStdString(path));
        wnd.show();
        if (!PaintedOnce(wnd)) {
            bench::Fail(state, "not painted");
            break;
        }
        ++painted;
        grown = std::max(grown, MaxRssBytes() - before);
        state.PauseTiming();
        wnd.hide();
        state.ResumeTiming();
    }
    bench::ReportWork(state, "painted", painted, 1);
    state.counters["file_MB"] = static_cast<double>(kFileSize) / (1024 * 1024);
    state.counters["peak_growth_MB"] = static_cast<double>(grown) / (1024 * 1024);
    state.counters["peak_rss_MB"] = static_cast<double>(MaxRssBytes()) / (1024 * 1024);
}
BENCHMARK(BM_OpenToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
