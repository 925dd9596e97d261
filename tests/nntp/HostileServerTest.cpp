// A hostile server through the network actions: greetings and replies that never end or are far
// longer than any buffer, a group list of two million groups or of 10 MB lines, articles that
// never end, and replies that run into the next command's. Each action ends (with its message
// where it has one), reads no further than the client's bounds, keeps what was stored, and no
// reply is ever taken for another command's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "kestro/nntp/ArticleCache.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::After;
using test_support::ChunkSource;
using test_support::Delivery;
using test_support::Repeat;
using test_support::ScriptedServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kGreeting = "200 hostile server ready\r\n";
const std::string kHost = "127.0.0.1";
const std::string kGroup = "fj.test";
constexpr std::size_t kMB = 1 << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;  // the sanitizer keeps freed memory in quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

// Resident memory of the process.
std::size_t Resident() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Watches the resident memory while an action runs, at every pump.
class MemoryWatch {
public:
    MemoryWatch() : m_base(Resident()) {}
    void Sample() { m_peak = std::max(m_peak, Resident()); }
    std::size_t Growth() const { return m_peak > m_base ? m_peak - m_base : 0; }

private:
    std::size_t m_base;
    std::size_t m_peak = 0;
};

// While it lives, every client without a hook of its own pumps through this one: it samples the
// memory and reports the window closing on pump number closeOnPump (counted, not timed, so a
// slow or busy machine runs the same exchange).
constexpr long kPumpsBeforeClose = 25;
class ScopedPump {
public:
    explicit ScopedPump(MemoryWatch& watch, long closeOnPump = 0) {
        platform::SetDefaultPumpHook([this, &watch, closeOnPump] {
            ++m_pumps;
            watch.Sample();
            return closeOnPump == 0 || m_pumps < closeOnPump;
        });
    }
    ~ScopedPump() { platform::SetDefaultPumpHook({}); }
    long Pumps() const { return m_pumps; }

private:
    long m_pumps = 0;
};

std::string Head(long n) {
    return "221 " + std::to_string(n) + " <h" + std::to_string(n) + "@example.jp> head\r\n" +
           "From: User <u" + std::to_string(n) + "@example.jp>\r\nSubject: subject " +
           std::to_string(n) + "\r\nMessage-ID: <h" + std::to_string(n) + "@example.jp>\r\n.\r\n";
}
std::string GroupReply(long first, long last) {
    return "211 " + std::to_string(last - first + 1) + " " + std::to_string(first) + " " +
           std::to_string(last) + " " + kGroup + "\r\n";
}
std::string ErrorMessage(int error) {
    return nntp::ConnectFailureMessage(nntp::NntpAction::HeaderUpdate, error,
                                       nntp::ErrorTextFor(error));
}

// The connection's script as seen by a client that opens it itself.
class ClientTest : public ::testing::Test {
protected:
    bool Open(ScriptedServer& server, CNntpClient& client, std::string& message) {
        server.Start();
        m_redirect = std::make_unique<test_support::ScopedPortRedirect>(server.Port());
        return nntp::OpenConnection(client, kHost, nntp::NntpAction::HeaderUpdate, message);
    }
    std::unique_ptr<test_support::ScopedPortRedirect> m_redirect;
};

// --- greetings ---------------------------------------------------------------------------------

TEST_F(ClientTest, AGreetingThatNeverEndsIsRefusedWithAMessage) {
    ScriptedServer server;
    server.GreetStream("200 welcome ", Repeat(std::string(1000, 'w')));
    MemoryWatch memory;
    ScopedPump pump(memory);
    CNntpClient client;
    std::string message;
    const auto start = Clock::now();
    EXPECT_FALSE(Open(server, client, message));
    EXPECT_EQ(message, ErrorMessage(platform::WSAENOBUFS));
    EXPECT_LT(Clock::now() - start, 60s);
    if (kMeasuresMemory) {
        EXPECT_LT(memory.Growth(), 16 * kMB);
    }
}

TEST_F(ClientTest, AGreetingThatTricklesKeepsTheWindowLiveUntilItCloses) {
    ScriptedServer server;
    server.GreetStream("200 welcome ", Repeat("w"), {}, 20ms);
    MemoryWatch memory;
    ScopedPump pump(memory, kPumpsBeforeClose);
    CNntpClient client;
    std::string message = "not set";
    const auto start = Clock::now();
    EXPECT_FALSE(Open(server, client, message));
    EXPECT_EQ(message, "");  // the window is closing: nothing to show
    EXPECT_TRUE(client.Abandoned());
    EXPECT_EQ(pump.Pumps(), kPumpsBeforeClose);  // the window was live all along
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(ClientTest, AGreetingThatStopsHalfwayTimesOutWithItsMessage) {
    ScriptedServer server;
    server.Greet("200 half a gree", {}, After::Stall);
    CNntpClient client;
    client.SetIdleTimeout(300ms);
    std::string message;
    EXPECT_FALSE(Open(server, client, message));
    EXPECT_EQ(message, ErrorMessage(platform::WSAETIMEDOUT));
}

TEST_F(ClientTest, ALongReplyLineIsDroppedAndTheNextReplyIsItsCommands) {
    // 10 MB of reply line after the code: the reply keeps the buffer's worth, the rest is read
    // and dropped, and the next command reads its own reply.
    ScriptedServer server;
    server.GreetStream("200 ", Repeat("g", 10 * kMB), "\r\n")
        .ExpectStream("GROUP fj.test", "211 3 1 3 fj.test ", Repeat("t", 10 * kMB), "\r\n")
        .Expect("HEAD 2", Head(2));
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(Open(server, client, message));
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, kGroup, first, last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    std::vector<std::string> lines;
    EXPECT_TRUE(test_support::Head(client, 2, [&](const std::string& l) { lines.push_back(l); }));
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(client.ResponseComplete());
    nntp::CloseConnection(client);
}

TEST_F(ClientTest, AReplyLineOf100MBDropsTheConnection) {
    ScriptedServer server;
    server.Greet(kGreeting).ExpectStream("GROUP fj.test", "211 3 1 3 fj.test ",
                                         Repeat("t", 100 * kMB), "\r\n");
    MemoryWatch memory;
    ScopedPump pump(memory);
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(Open(server, client, message));
    long first = 0, last = 0;
    EXPECT_FALSE(nntp::SelectGroup(client, kGroup, first, last));
    EXPECT_EQ(client.LastError(), platform::WSAENOBUFS);
    EXPECT_EQ(client.Send("QUIT\r\n"), -1);
    if (kMeasuresMemory) {
        EXPECT_LT(memory.Growth(), 16 * kMB);
    }
    client.Cleanup();
}

// --- the group list ----------------------------------------------------------------------------

TEST_F(ClientTest, AListOfTwoMillionGroupsKeepsTheTablesBound) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .ExpectStream("LIST", "215 list follows\r\n",
                      test_support::GroupListLines("kestro.hostile.g", 2000000), ".\r\n")
        .Expect("GROUP fj.after", "211 1 1 1 fj.after\r\n");
    MemoryWatch memory;
    ScopedPump pump(memory);
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(Open(server, client, message));
    EXPECT_TRUE(client.List());
    EXPECT_TRUE(client.ResponseComplete());
    ASSERT_EQ(client.GetGroupCount(), static_cast<int>(CNntpClient::kMaxGroups));
    EXPECT_EQ(client.GetGroupName(0), "kestro.hostile.g0000000");
    EXPECT_EQ(client.GetGroupName(999999), "kestro.hostile.g0999999");
    // The rest of the list was read: the next command reads its own reply.
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, "fj.after", first, last));
    EXPECT_EQ(last, 1);
    nntp::CloseConnection(client);
}

TEST_F(ClientTest, ListLinesOf10MBNameNoGroup) {
    const std::string longLine = "fj.long 10 1 " + std::string(10 * kMB, 'y') + "\r\n";
    ScriptedServer server;
    server.Greet(kGreeting)
        .ExpectStream("LIST", "215 list follows\r\nfj.first 3 1 y\r\n", Repeat(longLine, 3),
                      "fj.last 5 1 y\r\n.\r\n")
        .Expect("GROUP fj.after", "211 1 1 1 fj.after\r\n")
        .ExpectStream("LIST", "215 list follows\r\n", Repeat(longLine, 0));
    MemoryWatch memory;
    ScopedPump pump(memory);
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(Open(server, client, message));
    EXPECT_TRUE(client.List());
    ASSERT_EQ(client.GetGroupCount(), 2);
    EXPECT_EQ(client.GetGroupName(0), "fj.first");
    EXPECT_EQ(client.GetGroupName(1), "fj.last");
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, "fj.after", first, last));
    // A list of such lines without end stops at the response bound.
    client.List();
    EXPECT_EQ(client.GetGroupCount(), 0);
    EXPECT_FALSE(client.ResponseComplete());
    EXPECT_EQ(client.LastError(), platform::WSAENOBUFS);
    if (kMeasuresMemory) {
        EXPECT_LT(memory.Growth(), 16 * kMB);
    }
    client.Cleanup();
}

// --- replies that run into the next command's ---------------------------------------------------

TEST_F(ClientTest, AnArticleReplyNamingAnotherArticleIsNotTaken) {
    ScriptedServer server;
    server.Greet(kGreeting).Expect(
        "ARTICLE 5", "220 7 <other@x> article\r\nSubject: other\r\n\r\nbody\r\n.\r\n");
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(Open(server, client, message));
    int lines = 0;
    EXPECT_FALSE(nntp::ReadArticle(client, "5", [&](const std::string&) { ++lines; }));
    EXPECT_EQ(lines, 0);
    EXPECT_FALSE(client.ResponseComplete());
    EXPECT_EQ(client.LastError(), nntp::kRepliesOutOfStep);
    client.Cleanup();
}

// The header update against the scripted server, in a working folder of its own.
class HostileUpdateTest : public ::testing::Test, public nntp::IHeaderUpdateView {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("hostile-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_request = {store::GroupFiles(m_dir, kHost, kGroup), m_dir / "kestro.mdb", true};
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_request.mdbPath, "", 0));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override {
        m_memory.Sample();
        return true;
    }

    // A hostile server's script may be cut short when the client drops the connection.
    nntp::HeaderUpdateResult Update(ScriptedServer& server, bool hostile = false) {
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        nntp::CHeaderUpdate update(*this);
        const nntp::HeaderUpdateResult result = update.Run(m_request, m_message);
        m_reason = update.Reason();
        EXPECT_TRUE(server.WaitDone());
        if (!hostile) {
            EXPECT_EQ(server.Failure(), "");
        }
        return result;
    }
    // "Num MESID" of every stored row, in table order.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const HeaderRecord& r : store::ReadHeaders(m_request.files.HeaderMdb()))
            rows.push_back(r.Num + " " + r.MESID);
        return rows;
    }
    std::string LastHeader() const {
        return platform::GetPrivateProfileString("HEADER", "LASTHEADER", "-", 128,
                                                 m_request.files.HeaderIni());
    }
    // The server's articles 1..last, as a sane server gives them.
    static void ServeRange(ScriptedServer& server, long first, long last) {
        server.Connection().Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, last));
        for (long n = first; n <= last; ++n) server.Expect("HEAD " + std::to_string(n), Head(n));
        server.Expect("QUIT", "", {}, After::Close);
    }
    static std::vector<std::string> Expected(long last) {
        std::vector<std::string> rows;
        for (long n = 1; n <= last; ++n)
            rows.push_back(std::to_string(n) + " <h" + std::to_string(n) + "@example.jp>");
        return rows;
    }

    fs::path m_dir;
    test_support::CollectingRequest m_request;
    std::string m_message;
    std::string m_reason;  // Reason() of the last update
    MemoryWatch m_memory;
};

TEST_F(HostileUpdateTest, ReplyThatRunsIntoTheNextIsNotStoredAndTheNextUpdateResumes) {
    struct Case {
        const char* name;
        std::string head2;  // what the server answers to HEAD 2
    } cases[] = {
        // The "." of HEAD 2 is missing: HEAD 3's reply follows at once.
        {"no end line", Head(2).substr(0, Head(2).size() - 3) + Head(3)},
        // HEAD 2 answered twice: every later reply would be one behind.
        {"answered twice", Head(2) + Head(2)},
        // A line nobody asked for after the reply.
        {"stray line", Head(2) + "stray line\r\n"},
        // A missing article's reply with a stray line: the next status is the stray line.
        {"stray after 423", "423 no such article\r\nstray line\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 6)).Expect("HEAD 1", Head(1));
        server.Expect("HEAD 2", c.head2);
        for (long n = 3; n <= 6; ++n) server.Expect("HEAD " + std::to_string(n), Head(n));
        EXPECT_EQ(Update(server, true), nntp::HeaderUpdateResult::ConnectionLost);
        // Whatever was stored carries its own number, and header.ini names a stored article.
        const std::vector<std::string> rows = Rows();
        const std::vector<std::string> expected = Expected(6);
        for (const std::string& row : rows)
            EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end()) << row;
        const long lastHeader = std::stol(LastHeader());
        EXPECT_EQ(static_cast<std::size_t>(lastHeader), rows.size());

        ScriptedServer sane;
        ServeRange(sane, lastHeader, 6);
        EXPECT_EQ(Update(sane), nntp::HeaderUpdateResult::Completed);
        EXPECT_EQ(Rows(), expected);
    }
}

// A reply where a one-line status was due runs on with lines of its own: every later reply is
// read against the HEAD it answers (the 221 line names the article), and the first that does not
// fit stops the update. The headers stored before stay, none is stored from a reply that belongs
// to another article, the update says the server went out of step, and the next one resumes.
TEST_F(HostileUpdateTest, RepliesOutOfStepStopTheUpdateAndKeepWhatIsRight) {
    struct Case {
        const char* name;
        std::string head6;  // what the server answers to HEAD 6
    } cases[] = {
        // A header of no article after a 423, then one-line replies: article 7 would take the
        // header, 8 to 10 the one-line replies.
        {"header after 423", "423 no such article\r\n221 head follows\r\nSubject: junk\r\n.\r\n"
                             "500 what?\r\n500 what?\r\n500 what?\r\n"},
        {"221 naming no article", "221\r\nSubject: bare\r\n.\r\n"},
        {"221 naming another article", Head(7)},
        {"lines after 423", "423 no such article\r\nSubject: junk\r\n.\r\n"},
        {"text where a status was due", "no status at all\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ScriptedServer server;
        server.Greet(kGreeting).Expect("GROUP fj.test", GroupReply(1, 10));
        for (long n = 1; n <= 10; ++n)
            server.Expect("HEAD " + std::to_string(n), n == 6 ? c.head6 : Head(n));
        EXPECT_EQ(Update(server, true), nntp::HeaderUpdateResult::ConnectionLost);
        EXPECT_EQ(Rows(), Expected(5));
        EXPECT_EQ(LastHeader(), "5");
        EXPECT_EQ(m_reason, nntp::ErrorTextFor(nntp::kRepliesOutOfStep));
        EXPECT_FALSE(m_reason.empty());

        ScriptedServer sane;
        ServeRange(sane, 5, 10);
        EXPECT_EQ(Update(sane), nntp::HeaderUpdateResult::Completed);
        EXPECT_EQ(Rows(), Expected(10));
    }
}

TEST_F(HostileUpdateTest, AHeadThatNeverEndsOrALongLineKeepsWhatWasStored) {
    struct Case {
        const char* name;
        std::string head;
        ChunkSource more;
    } cases[] = {
        {"endless header", "221 3 <h3@example.jp> head\r\n",
         Repeat("X-Filler: " + std::string(1000, 'f') + "\r\n")},
        {"status line of 100 MB", "221 3 <h3@example.jp> ", Repeat("s", 100 * kMB)},
        {"header line of 100 MB",
         "221 3 <h3@example.jp> head\r\nSubject: ", Repeat("s", 100 * kMB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("GROUP fj.test", GroupReply(1, 4))
            .Expect("HEAD 1", Head(1))
            .Expect("HEAD 2", Head(2))
            .ExpectStream("HEAD 3", c.head, c.more, "\r\n.\r\n");
        m_memory = MemoryWatch();
        const auto start = Clock::now();
        EXPECT_EQ(Update(server, true), nntp::HeaderUpdateResult::ConnectionLost);
        EXPECT_LT(Clock::now() - start, 60s);
        EXPECT_EQ(Rows(), Expected(2));
        EXPECT_EQ(LastHeader(), "2");
        if (kMeasuresMemory) {
            EXPECT_LT(m_memory.Growth(), 16 * kMB);
        }

        ScriptedServer sane;
        ServeRange(sane, 2, 4);
        EXPECT_EQ(Update(sane), nntp::HeaderUpdateResult::Completed);
        EXPECT_EQ(Rows(), Expected(4));
    }
}

TEST_F(HostileUpdateTest, AGreetingThatNeverEndsGivesItsMessageAndKeepsTheTable) {
    ScriptedServer server;
    server.GreetStream("200 ", Repeat(std::string(4096, 'g')));
    EXPECT_EQ(Update(server), nntp::HeaderUpdateResult::NotConnected);
    EXPECT_EQ(m_message, ErrorMessage(platform::WSAENOBUFS));
    EXPECT_TRUE(fs::exists(m_request.files.HeaderMdb()));
}

// --- articles ----------------------------------------------------------------------------------

class HostileArticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("hostile-cache-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    nntp::CacheResult Fetch(ScriptedServer& server) {
        store::GroupFiles(m_dir, kHost, kGroup).MakeFolder();
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        return nntp::EnsureArticleCached(store::GroupFiles(m_dir, kHost, kGroup), "<a@b>", "1",
                                         m_message);
    }
    // Nothing at all in the group folder: no cache file, no partial download.
    bool Empty() const { return Files().empty(); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(m_dir, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename());
        return names;
    }

    fs::path m_dir;
    std::string m_message;
};

TEST_F(HostileArticleTest, AnArticleThatNeverEndsStopsAtTheBoundAndLeavesNoFile) {
    struct Case {
        const char* name;
        ChunkSource more;
    } cases[] = {
        {"endless lines", Repeat(std::string(998, 'b') + "\r\n")},
        {"one line of 100 MB", Repeat("b", 100 * kMB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("GROUP fj.test", GroupReply(1, 1))
            .ExpectStream("ARTICLE 1", "220 1 <a@b> article\r\nSubject: big\r\n\r\n", c.more,
                          "\r\n.\r\n");
        MemoryWatch memory;
        ScopedPump pump(memory);
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(server), nntp::CacheResult::ConnectionLost);
        EXPECT_LT(Clock::now() - start, 60s);
        EXPECT_TRUE(Empty());
        if (kMeasuresMemory) {
            EXPECT_LT(memory.Growth(), 16 * kMB);
        }
    }
}

TEST_F(HostileArticleTest, EightBitBytesInAJisRunPutNoZeroByteIntoTheCache) {
    // 0x82 0x82 in a double-byte run would convert to a zero byte, which ends the text for every
    // reader of the cache file after it.
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 1))
        .Expect("ARTICLE 1",
                "220 1 <a@b> article\r\nSubject: x\r\n\r\nok \x1b$B\x82\x82$3\x1b(B cut\r\nnext "
                "line\r\n.\r\n");
    EXPECT_EQ(Fetch(server), nntp::CacheResult::Fetched);
    const std::string cached =
        test_support::ReadBytes(store::GroupFiles(m_dir, kHost, kGroup).CacheFile("<a@b>"));
    EXPECT_EQ(cached.find('\0'), std::string::npos);
    EXPECT_TRUE(cached.ends_with(" cut\r\nnext line\r\n")) << cached;
}

TEST_F(HostileArticleTest, AnArticleThatTricklesEndsWhenTheWindowCloses) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", GroupReply(1, 1))
        .ExpectStream("ARTICLE 1", "220 1 <a@b> article\r\n\r\n", Repeat("slow\r\n"), {}, 30ms);
    MemoryWatch memory;
    ScopedPump pump(memory, kPumpsBeforeClose);
    const auto start = Clock::now();
    EXPECT_EQ(Fetch(server), nntp::CacheResult::ConnectionLost);
    EXPECT_EQ(m_message, "");
    EXPECT_EQ(pump.Pumps(), kPumpsBeforeClose);  // the window was live all along
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(Empty());
}

}  // namespace
