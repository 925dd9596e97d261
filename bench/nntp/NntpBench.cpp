// The transport's speed: HEAD exchanges against the local INN server (scripts/inn-start), and a
// 50 MB multi-line response read through ReceiveLine against plain recv of the same bytes.
// Counters: heads (HEAD replies read whole: 1,000 each time, else the row fails), lines, MB (of
// the 50 MB response received).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include "bench/BenchWork.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedServer.h"

namespace {

using test_support::ScriptedServer;

// HEAD exchanges per benchmark iteration; the heads counter expects exactly this many for each
// iteration.
constexpr int kHeads = 1000;

void HeadExchanges(benchmark::State& state) {
    CNntpClient client;
    std::string message;
    if (!nntp::OpenConnection(client, test_support::kInnHost, nntp::NntpAction::HeaderUpdate,
                              message)) {
        bench::Fail(state, "no news server on 127.0.0.1:119: run scripts/inn-start");
        return;
    }
    long first = 0, last = 0;
    // A group with last below first has no articles, and the article cycle below would then take a
    // modulo by zero or by a negative count.
    if (!nntp::SelectGroup(client, test_support::kGroupPlain, first, last) || last < first) {
        bench::Fail(state, "kestro.test.plain is missing");
        nntp::CloseConnection(client);
        return;
    }
    double lines = 0, heads = 0;
    for (auto _ : state) {
        // The first failed HEAD ends the inner loop, and the outer loop then breaks, so heads
        // falls short of kHeads per iteration and the row is reported as failed.
        bool bFailed = false;
        for (int i = 0; i < kHeads && !bFailed; ++i) {
            // This cycles through the group's article numbers: with first 1 and last 3, i = 0, 1,
            // 2, 3 asks for 1, 2, 3, 1.
            long n = first + i % (last - first + 1);
            client.Send("HEAD " + std::to_string(n) + "\r\n");
            // Every header line the reply delivers is counted, across all iterations; the lines
            // counter divides that total by the number of iterations.
            bFailed = !nntp::ReadHeadReply(client, n, [&](const std::string&) { ++lines; });
            heads += bFailed ? 0 : 1;
        }
        if (bFailed) {
            bench::Fail(state, "HEAD failed");
            break;
        }
    }
    nntp::CloseConnection(client);
    state.SetItemsProcessed(state.iterations() * kHeads);
    bench::ReportWork(state, "heads", heads, kHeads);
    state.counters["lines"] = lines / static_cast<double>(state.iterations());
}
BENCHMARK(HeadExchanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same exchanges through a plain blocking client, for reference.
void HeadExchangesPlain(benchmark::State& state) {
    test_support::LineClient client;
    if (!client.Open() ||
        !client.Command(std::string("GROUP ") + test_support::kGroupPlain).starts_with("211")) {
        bench::Fail(state, "no news server on 127.0.0.1:119");
        return;
    }
    std::vector<std::string> lines;
    double heads = 0, read = 0;
    for (auto _ : state) {
        bool bFailed = false;
        for (int i = 0; i < kHeads && !bFailed; ++i) {
            lines.clear();
            // This asks for articles 1, 2 and 3 in turn, not the group's first..last range; lines
            // is cleared before each exchange so read adds only this reply's lines.
            bFailed = !client.Command("HEAD " + std::to_string(1 + i % 3)).starts_with("221") ||
                      !client.ReadBody(lines);
            heads += bFailed ? 0 : 1;
            read += static_cast<double>(lines.size());
        }
        if (bFailed) {
            bench::Fail(state, "HEAD failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
    bench::ReportWork(state, "heads", heads, kHeads);
    state.counters["lines"] = read / static_cast<double>(state.iterations());
}
BENCHMARK(HeadExchangesPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The response is built once, on first call, and shared by both big-response benchmarks. Each line
// is 69 bytes while its number has seven digits, and building stops 100 bytes short of 50u << 20,
// so the last line and ".\r\n" keep the result within the reserved size.
const std::string& BigResponse() {
    static const std::string reply = [] {
        std::string r = "220 1 <big@test> article\r\n";
        r.reserve(50u << 20);
        char line[128];
        for (int i = 0; r.size() < (50u << 20) - 100; ++i) {
            int n = std::snprintf(
                line, sizeof line,
                "Line %07d of a long article body, as a news server sends it.....\r\n", i);
            r.append(line, static_cast<std::size_t>(n));
        }
        return r + ".\r\n";
    }();
    return reply;
}

// Starting the server, connecting and reading the greeting are kept out of the timing; only
// sending ARTICLE and reading its lines are measured.
void BigResponseReceiveLine(benchmark::State& state) {
    const std::string& reply = BigResponse();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedServer server;
        server.Greet("200 ready\r\n").Expect("ARTICLE 1", reply);
        server.Start();
        CNntpClient client;
        client.SetHost("127.0.0.1");
        client.Startup();
        client.Connect("127.0.0.1", server.Port());
        std::string line;
        client.ReceiveReply(line);
        state.ResumeTiming();
        client.Send("ARTICLE 1\r\n");
        while (client.ReceiveLine(line) == 1) bytes += line.size() + 2;
        state.PauseTiming();
        client.Cleanup();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // The status line and the closing "." are not lines of the response's text.
    bench::ReportWork(state, "MB", static_cast<double>(bytes) / 1e6,
                      static_cast<double>(reply.size() - 64) / 1e6);
}
// Five fixed iterations, because each one moves about 52 MB through the socket.
BENCHMARK(BigResponseReceiveLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BigResponsePlainRecv(benchmark::State& state) {
    const std::string& reply = BigResponse();
    std::size_t bytes = 0;
    // One 64 KiB buffer is reused throughout; the received bytes are counted and discarded.
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedServer server;
        server.Greet("200 ready\r\n").Expect("ARTICLE 1", reply);
        server.Start();
        test_support::LineClient client;
        client.Open("127.0.0.1", server.Port());
        state.ResumeTiming();
        client.SendLine("ARTICLE 1");
        std::size_t got = 0;
        // Reading stops once the reply's full length has arrived, or when recv reports a closed
        // connection (0) or an error (negative).
        while (got < reply.size()) {
            ssize_t n = ::recv(client.Fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes += got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    bench::ReportWork(state, "MB", static_cast<double>(bytes) / 1e6,
                      static_cast<double>(reply.size()) / 1e6);
}
BENCHMARK(BigResponsePlainRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs every benchmark
// registered above.
BENCHMARK_MAIN();
