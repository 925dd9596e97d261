// The header update ("更新") against the local INN server (scripts/inn-start), 10,000 articles of
// kestro.test.fill:
//
//   update_bench --benchmark_counters_tabular=true
//
// BareHeads:         a plain blocking client (TCP_NODELAY, TCP_QUICKACK re-armed before each
//                    receive) sends the same 10,000 HEAD commands pipelined as the update sends
//                    them (CHeaderUpdate::kMinHeadsAhead ahead, topped up in one write whenever
//                    half of them was read) and reads the replies.
// BareOverview:      the same client reading the same articles' overview with OVER, in the
//                    ranges the update asks for (CHeaderUpdate::kOverviewChunk, one sent ahead).
// The update takes the overview when the server's carries Content-Type (scripts/inn-start sets
// INN up so): compare UpdateEmpty with BareOverview and TinOverview.
// UpdateEmpty:       the whole update into a new header.mdb (and a new kestro.mdb).
// UpdateInto100k:    the same into a header.mdb that already holds 100,000 other rows.
// Each update starts at "LASTHEADER" = last - 9,999 with "最新情報のみ" checked, so it asks for
// exactly the last 10,000 articles however many the group holds.
// UpdateNntps:       UpdateEmpty over NNTPS with a login (127.0.0.1:1563,
// scripts/inn-secure-start). UpdateLoginPlain:  the same reader kind without TLS (127.0.0.1:1119,
// login over plain text), to
//                    tell TLS's own cost from that of a separately started reader.
// UpdateReplayedPlain, UpdateReplayedTls: UpdateEmpty against a server that costs next to
//                    nothing (a process of this benchmark answering from memory with INN's own
//                    replies, writing each batch of replies at once), plain and NNTPS: the
//                    client's own throughput with and without TLS when the server keeps up.
// TinOverview:       the terminal newsreader tin (bench/setup installs it) updating the same
//                    group from its overview database, `tin -r -u` in a new home folder with
//                    cache_overview_files=ON; skipped with a message when tin is missing. The group
//                    holds 10,000 articles when nothing else posted to it.
// UpdateWire, TinWire: UpdateEmpty and TinOverview through a relay that is a 10 Mbit/s wire
//                    with 25 ms each way (tests/support/DelayRelay), where bytes, not round
//                    trips, are the limit: HEAD carries every header line, an overview line a few.
//                    UpdateWireSet/Uncompressed: UpdateWire with compression turned off.
//
// Counters: stored (rows the update stored), heads and lines (what the bare client read),
// overview (lines tin cached); a row that did less than the 10,000 articles fails. compressed:
// whether kestro's connection of that row went through COMPRESS DEFLATE (the setting is the
// default, automatic, unless the row names one); overview (of the update rows): whether the
// headers came from OVER (1) or HEAD (0).
//
// The machine may be busy: compare rows of one run, best with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "bench/Programs.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/HideRules.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/InnServer.h"

namespace {

namespace fs = std::filesystem;

constexpr long kArticles = 10000;
constexpr long kOtherRows = 100000;
const std::string kGroup = test_support::kGroupFill;

class NullView : public nntp::IHeaderUpdateView {
public:
    void SetStatusText(const std::string& text) override { m_nLength += text.size(); }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
    std::size_t m_nLength = 0;
};

fs::path Folder() {
    static const struct TempFolder {
        fs::path path;
        TempFolder() {
            std::string pattern = (fs::temp_directory_path() / "update-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~TempFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

// The last article number, with the group topped up to kArticles; 0 when the server is missing.
long GroupLast() {
    static const long last = test_support::FilledGroupLast(kGroup, kArticles);
    return last;
}

// A header.mdb of kOtherRows rows with message ids the group does not use, indexed on "MESID"
// the way the first update leaves it; checkpointed so the file alone holds everything.
fs::path OtherRowsTemplate() {
    static const fs::path file = [] {
        const fs::path mdb = Folder() / "template" / "header.mdb";
        fs::create_directories(mdb.parent_path());
        store::CreateHeaderTable(mdb);
        sqlite3* db = nullptr;
        sqlite3_open(mdb.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Header (Num, MESID, \"FROM\", SUB, DATE, MEDIA) "
                           "VALUES (?1, ?2, 'Someone <someone@example.jp>', ?3, "
                           "'Mon, 1 Jan 2024 10:00:00 +0900', 'text/plain; charset=ISO-2022-JP')",
                           -1, &st, nullptr);
        for (long i = 0; i < kOtherRows; ++i) {
            const std::string num = std::to_string(i + 1);
            const std::string id = "<other-" + num + "@bench.example.jp>";
            const std::string sub = "Other article " + num;
            sqlite3_bind_text(st, 1, num.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, sub.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        {
            CDbTable table;
            table.Open(store::kHeaderTable, mdb);
            table.FindFirst("MESID", "<none>");
        }
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return mdb;
    }();
    return file;
}

// A new working folder for one run: kestro.mdb, and the group folder with header.ini resuming
// at last - 9,999 and header.mdb copied from the template when one is given.
test_support::CollectingRequest PrepareRun(long last, const fs::path& headerTemplate) {
    static int run = 0;
    const fs::path work = Folder() / ("run-" + std::to_string(++run));
    test_support::CollectingRequest request{store::GroupFiles(work, test_support::kInnHost, kGroup),
                                            work / "kestro.mdb", true};
    fs::create_directories(work);
    request.files.MakeFolder();
    CDbAccess().CreateDatabase(request.mdbPath, "", 0);
    store::WriteLastHeader(request.files.HeaderIni(), last - kArticles + 1);
    if (!headerTemplate.empty()) fs::copy_file(headerTemplate, request.files.HeaderMdb());
    return request;
}

// 100 hide rules as a reader might write them: texts and expressions on the stored fields, with
// and without case, a few on header lines the table does not store (so every header's lines are
// kept and looked at), some for another group; none of them matches the fill articles.
std::vector<store::HideRule> HundredRules() {
    std::vector<store::HideRule> rules;
    const auto add = [&](const std::string& line) {
        store::HideRule rule;
        std::string reason;
        if (store::ParseHideRule(line, rule, reason)) rules.push_back(rule);
    };
    for (int i = 0; i < 30; ++i) add("* Subject contains i spam word " + std::to_string(i));
    for (int i = 0; i < 20; ++i) add("* From contains - troll" + std::to_string(i) + "@");
    for (int i = 0; i < 15; ++i) add("* Subject regex i ^(re: )*offer " + std::to_string(i) + "$");
    for (int i = 0; i < 10; ++i) add("* From regex - ^bot[0-9]+@host" + std::to_string(i));
    for (int i = 0; i < 5; ++i) add("* Message-ID contains - @spamhost" + std::to_string(i));
    for (int i = 0; i < 10; ++i) add("* X-Newsreader contains i badreader" + std::to_string(i));
    for (int i = 0; i < 10; ++i) add("group:other.group Subject contains - x" + std::to_string(i));
    return rules;
}

// 1 when a connection opened as the update opens its own goes through COMPRESS DEFLATE.
double CompressedConnection() {
    CNntpClient client;
    std::string message;
    if (!nntp::OpenConnection(client, test_support::kInnHost, nntp::NntpAction::HeaderUpdate,
                              message))
        return -1;
    const bool compressed = client.IsCompressed();
    nntp::CloseConnection(client);
    return compressed ? 1 : 0;
}

void RunUpdate(benchmark::State& state, bool otherRows, bool bRules = false) {
    const long last = GroupLast();
    if (last == 0) {
        bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
        return;
    }
    const fs::path headerTemplate = otherRows ? OtherRowsTemplate() : fs::path();
    long stored = 0;
    bool overview = false;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::CollectingRequest request = PrepareRun(last, headerTemplate);
        if (bRules) request.hideRules = HundredRules();
        state.ResumeTiming();
        NullView view;
        nntp::CHeaderUpdate update(view);
        std::string message;
        // As the window does when the group is chosen: marks made with other rules made again.
        if (bRules) store::MarkHiddenRowsIfChanged(request.files, request.hideRules);
        if (update.Run(request, message) != nntp::HeaderUpdateResult::Completed) {
            bench::Fail(state, "the update did not complete: " + message);
            break;
        }
        // As the window does after "更新": the threads below hidden articles.
        if (bRules) store::MarkHiddenRowsAfterUpdate(request.files, request.hideRules);
        stored += update.StoredCount();
        overview = update.UsedOverview();
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(request.files.WorkDir(), ec);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(stored);
    bench::ReportWork(state, "stored", static_cast<double>(stored), kArticles);
    state.counters["compressed"] = CompressedConnection();
    state.counters["overview"] = overview ? 1 : 0;
}

void UpdateEmpty(benchmark::State& state) { RunUpdate(state, false); }
// The same with 100 hide rules (beside UpdateEmpty: at most 10 % more).
void UpdateEmptyWith100Rules(benchmark::State& state) { RunUpdate(state, false, true); }

// The wire of the *Wire rows: 10 Mbit/s, 25 ms each way.
constexpr long long kWireBits = 10'000'000;
constexpr auto kWireDelay = std::chrono::milliseconds(25);

void UpdateWire(benchmark::State& state) {
    test_support::DelayRelay relay(kWireDelay, kWireBits);
    nntp_testing::RedirectNntpPort(relay.Port());
    RunUpdate(state, false);
    nntp_testing::RedirectNntpPort(0);
}

// UpdateWire with compression set as given instead of the automatic choice.
void UpdateWireSet(benchmark::State& state, nntp::Compression compression) {
    const fs::path ini = Folder() / "wire-kestro.ini";
    nntp::ServerSettings settings;
    settings.compression = compression;
    nntp::WriteServerSettings(ini, test_support::kInnHost, settings);
    nntp::SetConnectionSource({ini, {}, {}});
    UpdateWire(state);
    nntp::SetConnectionSource({});
}

// The test reader's password, from memory.
class FixedSecrets : public nntp::ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string&, const std::string&) override {
        return std::string("kestro-secret");
    }
    bool Store(const std::string&, const std::string&, const std::string&) override { return true; }
    void Forget(const std::string&, const std::string&) override {}
};

void RunSecureUpdate(benchmark::State& state, unsigned short port, nntp::Encryption encryption) {
    const fs::path ini = Folder() / "secure-kestro.ini";
    nntp::WriteServerSettings(ini, test_support::kInnHost, {port, encryption, "kestro", true});
    nntp::SetConnectionSource({ini, std::make_shared<FixedSecrets>(), {}});
    ::setenv("SSL_CERT_FILE", "/etc/news/kestro-test/cert.pem", 1);
    RunUpdate(state, false);
    nntp::SetConnectionSource({});
}

void UpdateNntps(benchmark::State& state) { RunSecureUpdate(state, 1563, nntp::Encryption::Nntps); }

// INN's replies to GROUP and to HEAD of each of the group's last kArticles articles, as they came.
struct Replies {
    std::string group;
    std::map<long, std::string> heads;
};

const Replies& InnReplies() {
    static const Replies replies = [] {
        Replies r;
        const long last = GroupLast();
        test_support::LineClient client;
        if (last == 0 || !client.Open()) return r;
        r.group = client.Command("GROUP " + kGroup) + "\r\n";
        for (long n = last - kArticles + 1; n <= last; ++n) {
            std::string reply = client.Command("HEAD " + std::to_string(n));
            if (!reply.starts_with("221")) continue;
            reply += "\r\n";
            for (std::string line; client.ReadLine(line);) {
                reply += line + "\r\n";
                if (line == ".") break;
            }
            r.heads[n] = std::move(reply);
        }
        client.SendLine("QUIT");
        return r;
    }();
    return replies;
}

// The answers of the replay server to one line.
void Answer(const Replies& replies, const std::string& line, std::string& out, bool& quit) {
    if (line.starts_with("HEAD ")) {
        const auto it = replies.heads.find(std::atol(line.c_str() + 5));
        out += it == replies.heads.end() ? "423 no such article\r\n" : it->second;
    } else if (line.starts_with("GROUP ")) {
        out += replies.group;
    } else if (line.starts_with("MODE ")) {
        out += "200 reading\r\n";
    } else if (line.starts_with("QUIT")) {
        out += "205 bye\r\n";
        quit = true;
    } else {
        out += "500 what?\r\n";
    }
}

// Serves one connection: reads what has come, answers every whole line in it, writes the answers
// in one piece.
void Serve(int fd, SSL* ssl, const Replies& replies) {
    auto send = [&](const std::string& out) {
        return ssl ? SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0
                   : ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(out.size());
    };
    if (!send("200 replay server ready\r\n")) return;
    std::string in, out;
    char buffer[65536];
    for (bool quit = false; !quit;) {
        const long n =
            ssl ? SSL_read(ssl, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
        std::size_t begin = 0;
        for (std::size_t end; !quit && (end = in.find("\r\n", begin)) != std::string::npos;
             begin = end + 2)
            Answer(replies, in.substr(begin, end - begin), out, quit);
        in.erase(0, begin);
        if (!out.empty() && !send(out)) return;
        out.clear();
    }
}

// A child process that serves connections one after another on 127.0.0.1; its port, 0 when it
// could not start. Ended with the benchmark.
unsigned short ReplayServer(bool tls) {
    struct Server {
        pid_t pid = -1;
        unsigned short port = 0;
        explicit Server(bool tls) {
            const Replies& replies = InnReplies();
            if (replies.heads.empty()) return;
            SSL_CTX* ctx = nullptr;
            if (tls) {
                ctx = SSL_CTX_new(TLS_server_method());
                if (!ctx ||
                    SSL_CTX_use_certificate_chain_file(ctx, "/etc/news/kestro-test/cert.pem") !=
                        1 ||
                    SSL_CTX_use_PrivateKey_file(ctx, "/etc/news/kestro-test/key.pem",
                                                SSL_FILETYPE_PEM) != 1)
                    return;
            }
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 8) != 0 ||
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return;
            pid = ::fork();
            if (pid == 0) {
                for (;;) {
                    const int fd = ::accept(listener, nullptr, nullptr);
                    if (fd < 0) continue;
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
                    if (!ctx || (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1))
                        Serve(fd, ssl, replies);
                    SSL_free(ssl);
                    ::close(fd);
                }
            }
            ::close(listener);
            if (pid > 0) port = ntohs(address.sin_port);
        }
        ~Server() {
            if (pid <= 0) return;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    };
    static Server plain(false), encrypted(true);
    return tls ? encrypted.port : plain.port;
}

void RunReplayedUpdate(benchmark::State& state, bool tls) {
    const unsigned short port = ReplayServer(tls);
    if (port == 0) {
        bench::Fail(state,
                    "the replay server did not start (INN on 119 and scripts/inn-secure-start)");
        return;
    }
    const fs::path ini = Folder() / "replay-kestro.ini";
    nntp::WriteServerSettings(
        ini, test_support::kInnHost,
        {port, tls ? nntp::Encryption::Nntps : nntp::Encryption::None, "", false});
    nntp::SetConnectionSource({ini, std::make_shared<FixedSecrets>(), {}});
    ::setenv("SSL_CERT_FILE", "/etc/news/kestro-test/cert.pem", 1);
    RunUpdate(state, false);
    nntp::SetConnectionSource({});
}

void UpdateReplayedPlain(benchmark::State& state) { RunReplayedUpdate(state, false); }
void UpdateReplayedTls(benchmark::State& state) { RunReplayedUpdate(state, true); }
void UpdateLoginPlain(benchmark::State& state) {
    RunSecureUpdate(state, 1119, nntp::Encryption::None);
}
void UpdateInto100k(benchmark::State& state) { RunUpdate(state, true); }

// The lines of a plain socket, read from a buffer that is only compacted when it holds no whole
// line any more (so a deep pipeline's replies cost no copying per line).
class PlainLines {
public:
    explicit PlainLines(int fd) : m_fd(fd) {}
    // One line without its line end; false when the connection ended.
    bool Read(std::string_view& line) {
        for (;;) {
            const std::size_t lf = m_buffer.find('\n', m_pos);
            if (lf != std::string::npos) {
                line = std::string_view(m_buffer).substr(m_pos, lf - m_pos);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                m_pos = lf + 1;
                return true;
            }
            m_buffer.erase(0, m_pos);
            m_pos = 0;
            char piece[65536];
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            const ssize_t n = ::recv(m_fd, piece, sizeof piece, 0);
            if (n <= 0) return false;
            m_buffer.append(piece, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
    std::size_t m_pos = 0;
};

struct HeadsRead {
    long heads = 0;  // 221 replies read to their end
    long lines = 0;  // header lines in them
};

// HEAD for every article of [first, last] of the group, pipelined as the update pipelines them;
// false when the server, the group or the connection failed.
bool PipelinedHeads(long first, long last, HeadsRead& read) {
    test_support::LineClient client;
    if (!client.Open() || !client.Command("GROUP " + kGroup).starts_with("211")) return false;
    PlainLines lines(client.Fd());
    const long depth = nntp::CHeaderUpdate::kMinHeadsAhead;
    long next = first;  // the first article not asked for yet
    for (long n = first; n <= last; ++n) {
        if (next <= last && next - n <= depth / 2) {
            std::string commands;
            for (; next <= std::min(last, n + depth); ++next)
                commands += "HEAD " + std::to_string(next) + "\r\n";
            if (!client.SendRaw(commands)) return false;
        }
        std::string_view line;
        if (!lines.Read(line)) return false;
        if (!line.starts_with("221")) continue;
        for (;;) {
            if (!lines.Read(line)) return false;
            if (line == ".") break;
            ++read.lines;
        }
        ++read.heads;
    }
    client.SendLine("QUIT");
    return true;
}

void BareHeads(benchmark::State& state) {
    const long last = GroupLast();
    if (last == 0) {
        bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
        return;
    }
    HeadsRead read;
    for (auto _ : state) {
        if (!PipelinedHeads(last - kArticles + 1, last, read)) {
            bench::Fail(state, "the server, GROUP or the connection failed");
            break;
        }
    }
    state.SetItemsProcessed(read.heads);
    bench::ReportWork(state, "heads", static_cast<double>(read.heads), kArticles);
    state.counters["lines"] = static_cast<double>(read.lines) / static_cast<double>(state.iterations());
}

// OVER for [first, last] of the group in ranges of CHeaderUpdate::kOverviewChunk, each sent as
// soon as the reply before it began, as the update sends them; the overview lines read. False
// when the server, the group or the connection failed.
bool PipelinedOverview(long first, long last, long& read) {
    test_support::LineClient client;
    if (!client.Open() || !client.Command("GROUP " + kGroup).starts_with("211")) return false;
    PlainLines lines(client.Fd());
    const long chunk = nntp::CHeaderUpdate::kOverviewChunk;
    const auto command = [&](long from) {
        return "OVER " + std::to_string(from) + "-" + std::to_string(std::min(last, from + chunk - 1)) +
               "\r\n";
    };
    if (!client.SendRaw(command(first))) return false;
    for (long from = first; from <= last; from += chunk) {
        std::string_view line;
        if (!lines.Read(line)) return false;
        const bool given = line.starts_with("224");
        if (from + chunk <= last && !client.SendRaw(command(from + chunk))) return false;
        while (given) {
            if (!lines.Read(line)) return false;
            if (line == ".") break;
            ++read;
        }
    }
    client.SendLine("QUIT");
    return true;
}

// The bare client's best on the overview: beside BareHeads, what the server gives at most when
// the update reads its overview.
void BareOverview(benchmark::State& state) {
    const long last = GroupLast();
    if (last == 0) {
        bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
        return;
    }
    long read = 0;
    for (auto _ : state) {
        if (!PipelinedOverview(last - kArticles + 1, last, read)) {
            bench::Fail(state, "the server, GROUP or the connection failed");
            break;
        }
    }
    state.SetItemsProcessed(read);
    bench::ReportWork(state, "overview", static_cast<double>(read), kArticles);
}

using bench::FindProgram;
using bench::RunProgram;

// Lines of the overview files tin cached under home (one per article, plus a group line each).
long CachedOverviewLines(const fs::path& home) {
    long lines = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".tin", ec)) {
        if (!entry.is_regular_file() ||
            !entry.path().parent_path().filename().string().starts_with(".news"))
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) ++lines;
    }
    return lines;
}

// tin updating the group from a server at port (its default, 119, when 0).
void RunTin(benchmark::State& state, unsigned short port) {
    const fs::path tin = FindProgram("tin");
    if (tin.empty()) {
        bench::Fail(state, "tin is not installed (bench/setup installs it)");
        return;
    }
    if (GroupLast() == 0) {
        bench::Fail(state, "no news server on 127.0.0.1:119 (scripts/inn-start)");
        return;
    }
    long lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        static int run = 0;
        const fs::path home = Folder() / ("tin-" + std::to_string(++run));
        fs::create_directories(home / ".tin");
        std::ofstream(home / ".newsrc") << kGroup << ":\n";
        std::ofstream(home / ".tin" / "tinrc") << "cache_overview_files=ON\n";
        const std::vector<std::string> environment{
            "HOME=" + home.string(), "NNTPSERVER=" + std::string(test_support::kInnHost),
            "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=dumb",
            "NNTPPORT=" + std::to_string(port == 0 ? 119 : port)};
        state.ResumeTiming();
        const int status = RunProgram(tin, {"-r", "-u"}, environment);
        if (status != 0) {
            bench::Fail(state, "tin -r -u failed");
            break;
        }
        state.PauseTiming();
        lines += CachedOverviewLines(home);
        std::error_code ec;
        fs::remove_all(home, ec);
        state.ResumeTiming();
    }
    // One line per article, and one for the group itself.
    bench::ReportWork(state, "overview", static_cast<double>(lines), kArticles);
}

void TinOverview(benchmark::State& state) { RunTin(state, 0); }

void TinWire(benchmark::State& state) {
    test_support::DelayRelay relay(kWireDelay, kWireBits);
    RunTin(state, relay.Port());
}

BENCHMARK(BareHeads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BareOverview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateEmptyWith100Rules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateNntps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateLoginPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateReplayedPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateReplayedTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateInto100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TinOverview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UpdateWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(TinWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(UpdateWireSet, Uncompressed, nntp::Compression::Off)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
