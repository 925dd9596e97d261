// Throughput of the character-set conversions and the encoded-word decoder, next to glibc's
// iconv (ISO-2022-JP <-> CP932) on the same text in the same run. Counter out_MB: what each
// conversion wrote (less than a quarter of what it read fails the row).
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchWork.h"
#include "textcodec/CTextConverter.h"

namespace {

constexpr std::size_t kTargetBytes = 24u << 20;

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "iconv_open %s <- %s failed\n", to, from);
            std::abort();
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    // Converts in into out (which must be large enough) from the initial state; the length
    // written, or -1.
    long Convert(std::string_view in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return -1;
        if (iconv(m_cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return -1;
        return static_cast<long>(out.size() - dstLeft);
    }

private:
    iconv_t m_cd;
};

struct Corpus {
    std::string jis, sjis, headers;
    std::vector<std::string_view> jisLines, sjisLines, headerLines;
};

std::vector<std::string_view> SplitLines(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + start, end - start);
        start = end + 2;
    }
    return lines;
}

// Lines of ASCII words and runs of JIS X 0208 characters, walking through every character
// iconv converts both ways, until the ISO-2022-JP text reaches kTargetBytes.
const Corpus& GetCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        Iconv toSjis("CP932", "ISO-2022-JP");
        Iconv toJis("ISO-2022-JP", "CP932");
        std::vector<std::string> chars;
        std::string probe(16, '\0'), back(16, '\0');
        for (int j1 = 0x21; j1 <= 0x7E; ++j1)
            for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
                std::string one = "\x1b$B";
                one += static_cast<char>(j1);
                one += static_cast<char>(j2);
                // Six characters (wave dash and the like) iconv maps to CP932 but not back: left
                // out, so that both directions of iconv run on the whole text.
                if (toSjis.Convert(one, probe) == 2 &&
                    toJis.Convert(std::string_view(probe.data(), 2), back) > 0)
                    chars.push_back(one.substr(3));
            }
        static const char* const words[] = {"Re:",  "news", "NNTP", "2024",
                                            "test", "ok,",  "(1)",  "-"};
        std::size_t next = 0, word = 0, line = 0;
        while (c.jis.size() < kTargetBytes) {
            std::string text;
            while (text.size() < 64) {
                text += words[word++ % 8];
                text += ' ';
                text += "\x1b$B";
                const std::size_t run = 3 + (line + word) % 12;
                for (std::size_t k = 0; k < run; ++k) text += chars[next++ % chars.size()];
                text += "\x1b(B";
            }
            c.jis += text + "\r\n";
            ++line;
        }
        c.sjis.resize(c.jis.size());
        const long n = toSjis.Convert(c.jis, c.sjis);
        if (n < 0) std::abort();
        c.sjis.resize(static_cast<std::size_t>(n));
        if (CTextConverter::JisToSjis(c.jis) != c.sjis ||
            CTextConverter::SjisToJis(c.sjis) != c.jis) {
            std::fprintf(stderr, "conversions disagree with iconv\n");
            std::abort();
        }
        c.jisLines = SplitLines(c.jis);
        c.sjisLines = SplitLines(c.sjis);
        for (std::string_view line : c.sjisLines)
            c.headers +=
                "Subject: " + CTextConverter::EncodeHeaderWords(std::string(line)) + "\r\n";
        c.headerLines = SplitLines(c.headers);
        std::fprintf(stderr,
                     "corpus: %zu characters of JIS X 0208, %zu lines, %.1f MB ISO-2022-JP, "
                     "%.1f MB Shift-JIS, %.1f MB encoded headers\n",
                     chars.size(), c.jisLines.size(), c.jis.size() / 1e6, c.sjis.size() / 1e6,
                     c.headers.size() / 1e6);
        return c;
    }();
    return corpus;
}

std::int64_t TotalBytes(const std::vector<std::string_view>& lines) {
    std::int64_t total = 0;
    for (std::string_view line : lines) total += static_cast<std::int64_t>(line.size());
    return total;
}

// The bytes read and written over all iterations: the throughput, and what was written.
void Report(benchmark::State& state, std::int64_t readEach, double written) {
    state.SetBytesProcessed(state.iterations() * readEach);
    bench::ReportWork(state, "out_MB", written / 1e6, static_cast<double>(readEach) / 4 / 1e6);
}

// The length iconv wrote; a failure counts as nothing written.
double Written(long n) { return n < 0 ? 0 : static_cast<double>(n); }

void BM_JisToSjis_Lines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.jisLines)
            written += static_cast<double>(CTextConverter::JisToSjis(line).size());
    Report(state, TotalBytes(c.jisLines), written);
}

void BM_JisToSjis_Whole(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state) written += static_cast<double>(CTextConverter::JisToSjis(c.jis).size());
    Report(state, static_cast<std::int64_t>(c.jis.size()), written);
}

void BM_Iconv_JisToCp932_Lines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Iconv cd("CP932", "ISO-2022-JP");
    std::string out(4096, '\0');
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.jisLines) written += Written(cd.Convert(line, out));
    Report(state, TotalBytes(c.jisLines), written);
}

void BM_Iconv_JisToCp932_Whole(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Iconv cd("CP932", "ISO-2022-JP");
    std::string out(c.jis.size(), '\0');
    double written = 0;
    for (auto _ : state) written += Written(cd.Convert(c.jis, out));
    Report(state, static_cast<std::int64_t>(c.jis.size()), written);
}

void BM_SjisToJis_Lines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.sjisLines)
            written += static_cast<double>(CTextConverter::SjisToJis(line).size());
    Report(state, TotalBytes(c.sjisLines), written);
}

void BM_SjisToJis_Whole(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state) written += static_cast<double>(CTextConverter::SjisToJis(c.sjis).size());
    Report(state, static_cast<std::int64_t>(c.sjis.size()), written);
}

void BM_Iconv_Cp932ToJis_Lines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Iconv cd("ISO-2022-JP", "CP932");
    std::string out(8192, '\0');
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.sjisLines) written += Written(cd.Convert(line, out));
    Report(state, TotalBytes(c.sjisLines), written);
}

void BM_Iconv_Cp932ToJis_Whole(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Iconv cd("ISO-2022-JP", "CP932");
    std::string out(c.jis.size() + 64, '\0');
    double written = 0;
    for (auto _ : state) written += Written(cd.Convert(c.sjis, out));
    Report(state, static_cast<std::int64_t>(c.sjis.size()), written);
}

// Header lines whose Japanese runs are ISO-2022-JP B words.
void BM_DecodeHeaderWords_EncodedLines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.headerLines)
            written += static_cast<double>(CTextConverter::DecodeHeaderWords(line).size());
    Report(state, TotalBytes(c.headerLines), written);
}

// Body lines: no encoded words, every line passes through.
void BM_DecodeHeaderWords_PlainLines(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    double written = 0;
    for (auto _ : state)
        for (std::string_view line : c.jisLines)
            written += static_cast<double>(CTextConverter::DecodeHeaderWords(line).size());
    Report(state, TotalBytes(c.jisLines), written);
}

}  // namespace

BENCHMARK(BM_JisToSjis_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_JisToCp932_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_JisToCp932_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToJis_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_Cp932ToJis_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToJis_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_Cp932ToJis_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHeaderWords_EncodedLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHeaderWords_PlainLines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Whole-text results are tens of megabytes: keep them on the heap instead of fresh mappings,
    // so that the figures measure the conversion and not the kernel's page faults (iconv writes
    // into a buffer made once).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
