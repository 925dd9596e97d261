// Synchronise ("同期") of 2,000 articles of kestro.test.fill from the local INN server
// (scripts/inn-start), directly and through a relay that delays every chunk by 25 ms each way (a
// 50 ms round trip):
//
//   sync_bench --benchmark_counters_tabular=true
//
// BareArticles:       a plain blocking client (TCP_NODELAY, TCP_QUICKACK re-armed before each
//                     receive) sends the same 2,000 ARTICLE commands one by one, reading each
//                     reply.
// Sync/Articles:      the article phase alone, the headers already in header.mdb: directly and
//                     through the relay (ArticlesSlowLink).
// Sync/Whole:         the whole of "同期" from an empty folder: the header update of the 2,000
//                     articles, then the article phase; directly and through the relay.
// Update10kSlowLink:  "更新" of 10,000 headers through the relay.
// SyncWire:           the whole of "同期" through a 10 Mbit/s wire with 25 ms each way, with
//                     COMPRESS DEFLATE on (Compressed), turned off (Uncompressed), and as the
//                     default automatic setting decides (Automatic: on, so far away).
// Counters: fetched (articles the article phase cached), rows (headers stored), lines (what the
// bare client read); a row that did less than its articles fails.
// The header update starts at "LASTHEADER" = last - count + 1 with "最新情報のみ" checked, so it
// asks for exactly the last articles however many the group holds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchWork.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/HeaderIndex.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kArticles = 2000;
constexpr long kHeaders = 10000;
const std::string kGroup = test_support::kGroupFill;

// The header tree's index of a header table, and nothing else of a window.
class BenchView : public nntp::ISynchroniseView {
public:
    explicit BenchView(const fs::path& headerMdb)
        : m_lines(test_support::HeaderIndexLines(headerMdb)) {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
    int GetIndexCount() override { return static_cast<int>(m_lines.size()); }
    std::string GetIndexLine(int i) override { return m_lines[static_cast<std::size_t>(i)]; }
    void SelectArticle(long long) override {}

private:
    std::vector<std::string> m_lines;
};

fs::path Folder() {
    static const test_support::TempFolder folder("sync-bench");
    return folder.path();
}

// The last article number, with the group topped up to kHeaders; 0 when the server is missing.
long GroupLast() {
    static const long last = test_support::FilledGroupLast(kGroup, kHeaders);
    return last;
}

// A new working folder whose header.ini resumes at the count-th article from the end.
test_support::CollectingRequest PrepareRun(long count) {
    static int run = 0;
    const fs::path work = Folder() / ("run-" + std::to_string(++run));
    fs::create_directories(work);
    test_support::CollectingRequest request{store::GroupFiles(work, test_support::kInnHost, kGroup),
                                            work / "kestro.mdb", true};
    request.files.MakeFolder();
    CDbAccess().CreateDatabase(request.mdbPath, "", 0);
    store::WriteLastHeader(request.files.HeaderIni(), GroupLast() - count + 1);
    return request;
}

class NullProgress : public nntp::IHeaderUpdateView {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
};

bool Update(const nntp::HeaderUpdateRequest& request) {
    NullProgress view;
    nntp::CHeaderUpdate update(view);
    std::string message;
    return update.Run(request, message) == nntp::HeaderUpdateResult::Completed;
}

// The article phase; the number of articles fetched, -1 when it did not complete.
long Articles(const nntp::HeaderUpdateRequest& request, int* deepest = nullptr) {
    BenchView view(request.files.HeaderMdb());
    nntp::CSynchronise sync(view);
    std::string message;
    if (sync.Run({request.files}, message) != nntp::SynchroniseResult::Completed) return -1;
    if (deepest) *deepest = sync.DeepestPipeline();
    return sync.FetchedCount();
}

bool Ready(benchmark::State& state) {
    if (GroupLast() != 0) return true;
    bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
    return false;
}

void RemoveRun(const nntp::HeaderUpdateRequest& request) {
    std::error_code ec;
    fs::remove_all(request.files.WorkDir(), ec);
}

void BareArticles(benchmark::State& state) {
    if (!Ready(state)) return;
    const long last = GroupLast();
    long lines = 0;
    for (auto _ : state) {
        const long read =
            test_support::CommandsOneByOne(kGroup, "ARTICLE", "220", last - kArticles + 1, last);
        if (read < 0) {
            bench::Fail(state, "GROUP failed");
            break;
        }
        lines += read;
    }
    state.SetItemsProcessed(state.iterations() * kArticles);
    // Every article has a few header lines, a blank line and a body.
    bench::ReportWork(state, "lines", static_cast<double>(lines), 3 * kArticles);
}

// While it lives, the actions' connections go through a relay of delay each way (none for 0).
class SlowLink {
public:
    explicit SlowLink(std::chrono::milliseconds delay) {
        if (delay.count() == 0) return;
        m_relay = std::make_unique<test_support::DelayRelay>(delay);
        nntp_testing::RedirectNntpPort(m_relay->Port());
    }
    ~SlowLink() { nntp_testing::RedirectNntpPort(0); }

private:
    std::unique_ptr<test_support::DelayRelay> m_relay;
};

// "同期" of the last kArticles articles, directly or through a relay of delay each way: the whole
// of it, or the article phase alone with the headers stored beforehand (directly from INN).
void Sync(benchmark::State& state, std::chrono::milliseconds delay, bool bWhole) {
    if (!Ready(state)) return;
    long fetched = 0;
    int deepest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const test_support::CollectingRequest request = PrepareRun(kArticles);
        if (!bWhole && !Update(request)) {
            bench::Fail(state, "the header update did not complete");
            break;
        }
        long got = 0;
        {
            const SlowLink link(delay);
            state.ResumeTiming();
            if (bWhole && !Update(request)) {
                bench::Fail(state, "the header update did not complete");
                break;
            }
            got = Articles(request, &deepest);
            if (got < 0) {
                bench::Fail(state, "the article phase did not complete");
                break;
            }
            state.PauseTiming();
        }
        fetched += got;
        RemoveRun(request);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(fetched);
    bench::ReportWork(state, "fetched", static_cast<double>(fetched), kArticles);
    state.counters["depth"] = deepest;
}

void Update10kSlowLink(benchmark::State& state) {
    if (!Ready(state)) return;
    const SlowLink link(25ms);
    long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const test_support::CollectingRequest request = PrepareRun(kHeaders);
        state.ResumeTiming();
        if (!Update(request)) {
            bench::Fail(state, "the header update did not complete");
            break;
        }
        state.PauseTiming();
        rows += static_cast<long>(store::ReadHeaders(request.files.HeaderMdb()).size());
        RemoveRun(request);
        state.ResumeTiming();
    }
    bench::ReportWork(state, "rows", static_cast<double>(rows), kHeaders);
}

// "同期" of kArticles articles, headers and articles, through a 10 Mbit/s wire with 25 ms each
// way, with COMPRESS DEFLATE as kestro.ini sets it.
void SyncWire(benchmark::State& state, nntp::Compression compression) {
    if (!Ready(state)) return;
    const fs::path ini =
        Folder() / ("wire-" + std::to_string(static_cast<int>(compression)) + "-kestro.ini");
    nntp::ServerSettings settings;
    settings.compression = compression;
    nntp::WriteServerSettings(ini, test_support::kInnHost, settings);
    nntp::SetConnectionSource({ini, {}, {}});
    test_support::DelayRelay relay(25ms, 10'000'000);
    nntp_testing::RedirectNntpPort(relay.Port());
    long fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const test_support::CollectingRequest request = PrepareRun(kArticles);
        state.ResumeTiming();
        if (!Update(request)) {
            bench::Fail(state, "the header update did not complete");
            break;
        }
        const long got = Articles(request, nullptr);
        if (got < 0) {
            bench::Fail(state, "the article phase did not complete");
            break;
        }
        fetched += got;
        state.PauseTiming();
        RemoveRun(request);
        state.ResumeTiming();
    }
    nntp_testing::RedirectNntpPort(0);
    nntp::SetConnectionSource({});
    bench::ReportWork(state, "fetched", static_cast<double>(fetched), kArticles);
}

BENCHMARK(BareArticles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Sync, Articles, 0ms, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(Sync, ArticlesSlowLink, 25ms, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(Sync, Whole, 0ms, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(Sync, WholeSlowLink, 25ms, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(SyncWire, Compressed, nntp::Compression::On)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(SyncWire, Uncompressed, nntp::Compression::Off)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(SyncWire, Automatic, nntp::Compression::Automatic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(Update10kSlowLink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
