// Splitting a 10 MB multipart article into its part files, against copying the same file line by
// line with ReadLine (the floor any line-wise split has to pay). Counters: parts (the part list's
// entries: the header and both parts, else the row fails), lines (the lines copied).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "bench/BenchWork.h"
#include "kestro/mime/ArticleSplitter.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
fs::path g_article;
long g_lines = 0;  // the article's lines

// About 10 MB: a plain part and an HTML part with soft line breaks, Shift-JIS text mixed with
// ASCII, lines of 40 to 120 bytes.
void MakeArticle() {
    g_dir = fs::temp_directory_path() / ("kestro-bench-split-" + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    g_article = g_dir / "article.ntx";
    std::ofstream out(g_article, std::ios::binary);
    out << "From: a@example.com\r\nSubject: big\r\nContent-Type: multipart/alternative;\r\n"
           " boundary=\"==b==\"\r\n\r\n--==b==\r\nContent-Type: text/plain\r\n\r\n";
    const std::string jp = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd";  // 日本語の文章
    std::size_t size = 0;
    for (int i = 0; size < 5'000'000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        for (int k = 0; k < 1 + i % 8; ++k) line += jp;
        out << line << "\r\n";
        size += line.size() + 2;
        ++g_lines;
    }
    out << "--==b==\r\nContent-Type: text/html\r\n\r\n";
    for (int i = 0; size < 10'000'000; ++i) {
        std::string line = "<p>" + std::to_string(i) + " ";
        for (int k = 0; k < 1 + i % 8; ++k) line += jp;
        line += i % 3 ? "=" : "</p>";
        out << line << "\r\n";
        size += line.size() + 2;
        ++g_lines;
    }
    out << "--==b==--\r\n";
    g_lines += 12;  // the header and the boundaries
}

void BM_SplitArticle(benchmark::State& state) {
    CArticleSplitter splitter(g_dir);
    std::vector<PartEntry> entries;
    double parts = 0;
    for (auto _ : state) {
        splitter.SplitArticle(g_article, entries);  // false: a multipart body, as it is
        parts += static_cast<double>(entries.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(g_article)));
    bench::ReportWork(state, "parts", parts, 3);
}
BENCHMARK(BM_SplitArticle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyWithReadLine(benchmark::State& state) {
    double lines = 0;
    for (auto _ : state) {
        CFile in(g_article, CFile::modeRead);
        CFile out(g_dir / "copy.txt", CFile::modeWrite);
        while (const char* line = CTextConverter::ReadLine(in)) {
            out.Write(line);
            out.Write("\r\n", 2);
            ++lines;
        }
        out.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(g_article)));
    bench::ReportWork(state, "lines", lines, static_cast<double>(g_lines));
}
BENCHMARK(BM_CopyWithReadLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    MakeArticle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_dir);
    return 0;
}
