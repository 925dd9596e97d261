// Posting a 1 MB article to the local INN server (scripts/inn-start): CArticlePost (the article
// written to its temporary files, read back line by line, converted to ISO-2022-JP, sent with
// POST) beside a bare client that sends the same bytes, taken from a scripted server, with POST.
// Argument: 0 a plain article, 1 an HTML-mode article, 2 a plain article in UTF-8
// (quoted-printable), 3 an HTML-mode article in UTF-8. Counters: posted (articles the server
// took with 240: one each time, else the row fails), article_bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "bench/BenchWork.h"
#include "kestro/compose/ArticlePost.h"
#include "kestro/nntp/NntpClient.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace {

class QuietView : public compose::IPostView {
public:
    void SetStatusText(const std::string&) override {}
    void PumpMessages() override {}
};

test_support::TempFolder g_folder("kestro-post-bench");

// A body that makes an article of just under 1,000,000 bytes on the wire (the local INN server's
// limit): Japanese and ASCII lines, in HTML mode each ending in <BR> (the article then carries
// the body twice, as plain text and as HTML).
compose::PostRequest Request(std::int64_t form) {
    const bool bHtml = form % 2 != 0;
    const std::string jp = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd";  // 日本語の文章
    compose::PostRequest request;
    request.charset =
        form >= 2 ? compose::ArticleCharset::Utf8 : compose::ArticleCharset::Iso2022Jp;
    request.strServer = test_support::kInnHost;
    request.strGroup = test_support::kGroupPost;
    request.strSubject = "Post benchmark \x93\xfa\x96\x7b";
    request.bHtml = bHtml;
    request.settingsPath = g_folder / "kestro.ini";
    if (bHtml) request.strBody = "<HTML><BODY>\r\n";
    // Quoted-printable takes more than twice the bytes of ISO-2022-JP for Japanese text.
    const std::size_t size = (bHtml ? 440000 : 870000) / (form >= 2 ? 3 : 1);
    for (int i = 0; request.strBody.size() < size; ++i)
        request.strBody += std::to_string(i) + " " + jp + jp + " some text, some text" +
                           (i % 7 == 0 ? "\r\n." : "") + (bHtml ? "<BR>\r\n" : "\r\n");
    if (bHtml) request.strBody += "</BODY></HTML>\r\n";
    return request;
}

// The bytes CArticlePost sends for the request after POST, up to and including ".\r\n".
std::string ArticleBytes(const compose::PostRequest& request) {
    test_support::ScriptedServer server;
    server.Greet("200 ok\r\n").Expect("POST", "340 go\r\n").ExpectArticle("240 ok\r\n");
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    QuietView view;
    std::string message;
    compose::CArticlePost(view).Run(request, message);
    server.WaitDone();
    nntp_testing::RedirectNntpPort(0);
    std::vector<std::string> lines = server.Received();
    std::string bytes;
    for (std::size_t i = 1; i < lines.size(); ++i) bytes += lines[i] + "\r\n";
    return bytes;
}

void BM_CArticlePost(benchmark::State& state) {
    const compose::PostRequest request = Request(state.range(0));
    QuietView view;
    std::size_t bytes = 0;
    double posted = 0;
    for (auto _ : state) {
        compose::CArticlePost post(view);
        std::string message;
        if (post.Run(request, message) != compose::PostResult::Posted) {
            bench::Fail(state, "not posted: " + message);
            break;
        }
        ++posted;
        bytes += post.SentBytes();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    bench::ReportWork(state, "posted", posted, 1);
    state.counters["article_bytes"] = static_cast<double>(bytes / state.iterations());
}

void BM_BareClientPost(benchmark::State& state) {
    const std::string article = ArticleBytes(Request(state.range(0)));
    if (article.empty()) {
        bench::Fail(state, "the scripted server got no article");
        return;
    }
    std::size_t bytes = 0;
    double posted = 0;
    for (auto _ : state) {
        test_support::LineClient client;
        std::string reply;
        if (!client.Open() || client.Command("POST").rfind("340", 0) != 0 ||
            !client.SendRaw(article) || !client.ReadLine(reply) || reply.rfind("240", 0) != 0) {
            bench::Fail(state, "not posted: " + reply);
            break;
        }
        client.SendLine("QUIT");
        ++posted;
        bytes += article.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    bench::ReportWork(state, "posted", posted, 1);
    state.counters["article_bytes"] = static_cast<double>(article.size());
}

// The machine is shared: the least of the repetitions is the figure to compare.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_CArticlePost)
    ->DenseRange(0, 3)
    ->Iterations(8)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareClientPost)
    ->DenseRange(0, 3)
    ->Iterations(8)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("TMPDIR", g_folder.path().c_str(), 1);
    std::ofstream(g_folder / "kestro.ini", std::ios::binary)
        << "[ENVIRONMENT]\r\nNAME=Bench\r\nEMAIL=bench@example.jp\r\nSIG=--=0d=0abench\r\n";
    if (!test_support::InnIsUp()) {
        std::fprintf(stderr, "the local news server is not running (scripts/inn-start)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
