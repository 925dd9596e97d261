// The article cache's line transformation over a 4 MB article of Japanese text in UTF-8: sent as
// 8bit text, and the same text sent in base64, which the cache decodes into its lines. Counter
// lines: the lines written for the article (fewer than its text lines fails the row).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "kestro/nntp/ArticleCache.h"
#include "textcodec/CTextConverter.h"

namespace {

// The article's lines as received, the terminating "." included; textLines is the number of
// lines of its text.
std::vector<std::string> MakeArticle(bool bBase64, long& textLines) {
    const std::string jp =
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0";  // 日本語の文章
    std::string text;
    textLines = 0;
    for (int i = 0; text.size() < 4'000'000; ++i, ++textLines) {
        text += "line " + std::to_string(i) + " ";
        for (int k = 0; k < 1 + i % 8; ++k) text += jp;
        text += "\r\n";
    }
    std::vector<std::string> lines = {
        "From: a@example.com", "Subject: big", "Content-Type: text/plain; charset=utf-8",
        bBase64 ? "Content-Transfer-Encoding: base64" : "Content-Transfer-Encoding: 8bit", ""};
    if (bBase64) {
        for (std::size_t at = 0; at < text.size(); at += 57)
            lines.emplace_back(CTextConverter::Base64Encode(text.substr(at, 57)));
    } else {
        for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
            end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
        }
    }
    lines.emplace_back(".");
    return lines;
}

void BM_CacheTransform(benchmark::State& state) {
    long textLines = 0;
    const std::vector<std::string> article = MakeArticle(state.range(0) == 1, textLines);
    std::size_t bytes = 0;
    for (const std::string& line : article) bytes += line.size() + 2;
    std::vector<std::string> lines;
    double linesWritten = 0;
    for (auto _ : state) {
        nntp::CArticleLineTransform transform;
        std::size_t written = 0;
        for (const std::string& received : article) {
            transform.Transform(received, lines);
            for (const std::string& line : lines) written += line.size() + 2;
            linesWritten += static_cast<double>(lines.size());
        }
        benchmark::DoNotOptimize(written);
    }
    bench::ReportWork(state, "lines", linesWritten, static_cast<double>(textLines));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetLabel(state.range(0) == 1 ? "base64" : "8bit");
}
BENCHMARK(BM_CacheTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
