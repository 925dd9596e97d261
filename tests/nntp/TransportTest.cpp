// CNntpClient's line transport against the scripted server: however the reply bytes are cut,
// every response yields the same lines, and no line of one reply is read as part of the next.
#include <gtest/gtest.h>
#include <random>

#include <stdlib.h>

#include <thread>

#include "kestro/nntp/NntpClient.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedServer.h"

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using namespace std::chrono_literals;

// Open compares the greeting with this whole string, so ReceiveReply hands back a reply line
// together with its CR LF.
const std::string kGreeting = "200 scripted server ready\r\n";
// Every test sends this reply after the reply it checks. If the transport kept leftover bytes of
// the earlier reply, or lost bytes at the boundary, the lines read here would not equal
// kSecondLines.
const std::string kSecondReply = "221 2 <second@test> head\r\nSubject: second\r\n.\r\n";
const std::vector<std::string> kSecondLines = {"221 2 <second@test> head", "Subject: second"};

// Connects a client to the server and reads the greeting.
void Open(CNntpClient& client, ScriptedServer& server) {
    // The server is started before the client connects to its port.
    server.Start();
    client.SetHost("127.0.0.1");
    // Five seconds stops a hung transport from stalling the run. Tests that need a shorter limit
    // set it after Open, so the greeting is still read under this one.
    client.SetIdleTimeout(5s);
    ASSERT_TRUE(client.Startup());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    std::string greeting;
    // A failed ASSERT here returns only from Open. The calling test goes on with a fatal failure
    // recorded.
    ASSERT_GT(client.ReceiveReply(greeting), 0);
    ASSERT_EQ(greeting, kGreeting);
}

// Reads lines until ReceiveLine returns anything but 1. The out string starts non-empty, so the
// EXPECT checks that the ending call cleared it rather than leaving the last line in place.
std::vector<std::string> ReadResponse(CNntpClient& client) {
    std::vector<std::string> lines;
    std::string line = "not cleared";
    while (client.ReceiveLine(line) == 1) lines.push_back(line);
    EXPECT_EQ(line, "");
    return lines;
}

// The lines a reply holds as ReceiveLine gives them: split at line feeds, up to two carriage
// returns removed, the terminating "." left out and a doubled leading dot made single.
std::vector<std::string> LinesOf(const std::string& reply) {
    // The expected lines are built here independently of the client's code, so both can be
    // compared for the same reply bytes.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t lf = reply.find('\n', start);
        std::string line =
            reply.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        // This strips at most two CRs: "A: one\r\r\n" gives "A: one", but "B: two\r\r\r\n" gives
        // "B: two\r". A CR inside a line, as in "x\ry", stays.
        for (int i = 0; i < 2 && !line.empty() && line.back() == '\r'; ++i) line.pop_back();
        // A reply of one status line, such as the 423 reply, has no terminating dot. The loop then
        // ends at the end of the string instead.
        if (line == ".") break;
        // This undoes dot-stuffing: "..foo" becomes ".foo" and "..." becomes "..". A line with a
        // single leading dot is kept as it is.
        if (line.starts_with("..")) line.erase(0, 1);
        lines.push_back(line);
        // A last piece without a line feed is still a line. This matches a connection closed in
        // the middle of a line.
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

std::string HeadReply() {
    return "221 1 <first@test> head\r\n"
           "Path: news.example.com!not-for-mail\r\n"
           "From: Alice <alice@example.com>\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
           "Message-ID: <first@test>\r\n"
           "References: <a@test> <b@test>\r\n"
           "Xref: news.example.com fj.test:1\r\n"
           ".\r\n";
}

// Exactly size bytes, ending in the terminating line.
std::string ReplyOfSize(std::size_t size) {
    std::string reply = "221 1 <exact@test> head\r\n";
    const std::string end = ".\r\n";
    // Each pass adds a line that fits in the room left before the terminating ".\r\n". The total
    // then lands exactly on size.
    while (reply.size() + end.size() < size) {
        std::size_t room = size - reply.size() - end.size();
        std::size_t pad = std::min<std::size_t>(room, 70);
        // For size 2048 the status line takes 25 bytes, so room is 2048-25-3=2020. That makes 28
        // lines of 70 bytes, then one line of 60.
        if (pad < 10) pad = room;  // one last line takes the rest
        std::string line = "X-Pad: " + std::string(pad > 9 ? pad - 9 : 0, 'p') + "\r\n";
        // When the room left is under ten bytes, the "X-Pad: " form is too long and a line of q's
        // fills it instead. For size 4096, room reaches 8 after 58 lines of 70, and the last line
        // is six q's and CR LF.
        if (line.size() > room) line = std::string(room - 2, 'q') + "\r\n";
        reply += line;
    }
    reply += end;
    return reply;
}

std::string ArticleReply() {
    // The empty line separates header from body. LinesOf keeps it as "".
    std::string reply = "220 3 <article@test> article\r\nSubject: an article\r\n\r\n";
    for (int i = 0; i < 120; ++i)
        reply += "Body line " + std::to_string(i) + " of an article that runs on for a while.\r\n";
    // After unstuffing, these lines read "." and ".a dot-stuffed line". The empty line before the
    // terminator is also a line of its own.
    reply += "..\r\n..a dot-stuffed line\r\n\r\n.\r\n";
    return reply;
}

std::string ListReply() {
    std::string reply = "215 list of newsgroups follows\r\n";
    for (int i = 0; i < 200; ++i)
        reply += "fj.test.group" + std::to_string(i) + " " + std::to_string(1000 + i) + " 1 y\r\n";
    return reply + ".\r\n";
}

// Twelve cut offsets, each from 1 to size-1. The seed is fixed by the caller, so a failing run
// cuts the same way again. The divisor size-1 needs a reply of at least two bytes.
std::vector<std::size_t> RandomCuts(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::size_t> cuts;
    for (int i = 0; i < 12; ++i) cuts.push_back(1 + random() % (size - 1));
    return cuts;
}

// Pairs a label for SCOPED_TRACE with the way the server delivers the reply bytes.
struct Cutting {
    const char* name;
    Delivery delivery;
};

// Each cutting gets a fresh server and client. The second reply is read on the same connection to
// catch bytes carried over from the first.
void CheckTwoReplies(const std::string& reply, const Cutting& cutting) {
    SCOPED_TRACE(cutting.name);
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("HEAD 1", reply, cutting.delivery)
        .Expect("HEAD 2", kSecondReply);
    CNntpClient client;
    Open(client, server);
    // Send returns the number of bytes sent, here the 8 bytes of "HEAD 1\r\n".
    ASSERT_EQ(client.Send("HEAD 1\r\n"), 8);
    EXPECT_EQ(ReadResponse(client), LinesOf(reply));
    ASSERT_EQ(client.Send("HEAD 2\r\n"), 8);
    EXPECT_EQ(ReadResponse(client), kSecondLines);
    EXPECT_EQ(client.LastError(), 0);  // nothing timed out waiting for bytes that never came
    client.Cleanup();
    // WaitDone and an empty Failure show that the server ran its whole script and received the
    // commands it expected.
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

TEST(ReceiveLine, SameLinesHoweverTheBytesAreCut) {
    const std::string replies[] = {HeadReply(),       ArticleReply(),
                                   ListReply(),       ReplyOfSize(2048),
                                   ReplyOfSize(4096), "423 no such article number\r\n"};
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply.substr(0, 30));
        const std::size_t crOfEnd = reply.size() - 2;  // between the last CR and LF
        // Every reply is checked under each delivery: all at once, in blocks, in tiny pieces, with
        // cuts near its final line ends, and at random offsets.
        std::vector<Cutting> cuttings = {
            {"whole", Delivery::Whole()},
            {"1024-byte blocks", Delivery::Pieces(1024, 3ms)},
            {"7-byte pieces", Delivery::Pieces(7, 0ms)},
            {"cut inside line ends",
             Delivery::CutAt({crOfEnd, reply.size() - 4, reply.size() - 3}, 3ms)},
            {"cut anywhere",
             Delivery::CutAt(RandomCuts(reply.size(), static_cast<unsigned>(reply.size())), 2ms)},
        };
        // At 1 ms per byte, only replies under 400 bytes are sent one byte at a time.
        if (reply.size() < 400)
            cuttings.push_back({"one byte at a time", Delivery::Pieces(1, 1ms)});
        for (const Cutting& cutting : cuttings) CheckTwoReplies(reply, cutting);
    }
}

TEST(ReceiveLine, OneBurstGivesTheDescribedLines) {
    struct Case {
        std::string reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"221 1 <a> head\r\nA: one\r\r\nB: two\r\r\r\nC: x\ry\n.\r\n",
         {"221 1 <a> head", "A: one", "B: two\r", "C: x\ry"}},
        {"221 1 <a> head\nLF only\n.\n", {"221 1 <a> head", "LF only"}},
        // Dot-stuffed text lines come as they were written: ".", "..", ".foo"; a line that begins
        // with one dot only (not stuffed by the server) is taken as it came.
        {"220 1 <a> article\r\n..\r\n...\r\n..foo\r\n.begins with a dot\r\n.\r\n",
         {"220 1 <a> article", ".", "..", ".foo", ".begins with a dot"}},
        {"500 what?\r\n", {"500 what?"}},
    };
    // Each case gets its own server and client, and HEAD 2 follows to check that the case's reply
    // was consumed to its end.
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Greet(kGreeting).Expect("HEAD 1", c.reply).Expect("HEAD 2", kSecondReply);
        CNntpClient client;
        Open(client, server);
        client.Send("HEAD 1\r\n");
        EXPECT_EQ(ReadResponse(client), c.lines);
        client.Send("HEAD 2\r\n");
        EXPECT_EQ(ReadResponse(client), kSecondLines);
    }
}

TEST(ReceiveLine, ALineLongerThanTheBufferComesInPieces) {
    // The 300000-character line is expected to arrive as several lines, each shorter than
    // kLineBufferSize, that join back into the original.
    const std::string longLine = "X-Long: " + std::string(300000, 'L');
    const std::string reply = "221 1 <long@test> head\r\n" + longLine + "\r\nShort: after\r\n.\r\n";
    for (const Cutting& cutting :
         {Cutting{"whole", Delivery::Whole()}, Cutting{"blocks", Delivery::Pieces(1024, 0ms)}}) {
        SCOPED_TRACE(cutting.name);
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("HEAD 1", reply, cutting.delivery)
            .Expect("HEAD 2", kSecondReply);
        CNntpClient client;
        Open(client, server);
        client.Send("HEAD 1\r\n");
        std::vector<std::string> lines = ReadResponse(client);
        // At least four lines: the status line, two or more pieces of the long line, and "Short:
        // after".
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.front(), "221 1 <long@test> head");
        std::string joined;
        // The loop skips the first and the last line, so only the pieces of the long line are
        // joined.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_LT(lines[i].size(), CNntpClient::kLineBufferSize);
            joined += lines[i];
        }
        EXPECT_EQ(joined, longLine);
        EXPECT_EQ(lines.back(), "Short: after");
        client.Send("HEAD 2\r\n");
        EXPECT_EQ(ReadResponse(client), kSecondLines);
    }
}

TEST(ReceiveLine, AZeroByteEndsTheTextButNotTheReply) {
    struct Case {
        std::string reply;
        std::vector<std::string> lines;
    } cases[] = {
        {std::string("221 1 <a> head\r\nSubject: a\0b\r\nFrom: c\r\n.\r\n", 36),
         {"221 1 <a> head", "Subject: a"}},
        {std::string("221 1 <a> head\r\n\0From: c\r\n.\r\n", 29), {"221 1 <a> head"}},
        {std::string("221 1\0 <a> head\r\nFrom: c\r\n.\r\n", 29), {"221 1"}},
        {std::string("423\0 x\r\n", 8), {"423"}},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Greet(kGreeting)
            .Expect("HEAD 1", c.reply, Delivery::Pieces(5, 1ms))
            .Expect("HEAD 2", kSecondReply);
        CNntpClient client;
        Open(client, server);
        client.Send("HEAD 1\r\n");
        EXPECT_EQ(ReadResponse(client), c.lines);
        client.Send("HEAD 2\r\n");
        EXPECT_EQ(ReadResponse(client), kSecondLines);
        // The reply's remaining bytes were still consumed, since HEAD 2 read cleanly and the
        // server reports no failure.
        EXPECT_EQ(server.Failure(), "");
    }
}

TEST(ReceiveLine, AClosedConnectionEndsTheResponseWithWhatCame) {
    ScriptedServer server;
    // After::Close drops the connection after a last line that has no line end. ReadResponse still
    // returns that line.
    server.Greet(kGreeting).Expect("HEAD 1", "221 1 <a> head\r\nSubject: x\r\nFrom: no line end",
                                   Delivery::Pieces(10, 1ms), After::Close);
    CNntpClient client;
    Open(client, server);
    client.Send("HEAD 1\r\n");
    EXPECT_EQ(ReadResponse(client),
              (std::vector<std::string>{"221 1 <a> head", "Subject: x", "From: no line end"}));
    EXPECT_EQ(ReadResponse(client), std::vector<std::string>{});  // at once, nothing to wait for
    std::string reply = "kept";
    // Once the connection is closed, ReceiveReply returns 0.
    EXPECT_EQ(client.ReceiveReply(reply), 0);
}

TEST(ReceiveLine, ASilentServerTimesOut) {
    ScriptedServer server;
    // The reply has no terminating dot, and After::Stall leaves the server silent afterwards. Only
    // the idle limit can end the read.
    server.Greet(kGreeting).Expect("HEAD 1", "221 1 <a> head\r\nSubject: x\r\n", Delivery::Whole(),
                                   After::Stall);
    CNntpClient client;
    Open(client, server);
    // This is set after Open, so the greeting was read under the 5 s limit. The 300 ms limit ends
    // the read with the two lines that came and WSAETIMEDOUT.
    client.SetIdleTimeout(300ms);
    client.Send("HEAD 1\r\n");
    EXPECT_EQ(ReadResponse(client), (std::vector<std::string>{"221 1 <a> head", "Subject: x"}));
    EXPECT_EQ(client.LastError(), platform::WSAETIMEDOUT);
}

TEST(ReceiveLine, AnEndlessReplyIsAbandonedByThePump) {
    ScriptedServer server;
    server.Greet(kGreeting).Expect("LIST", "215 list follows\r\n", Delivery::Whole(),
                                   After::Endless);
    CNntpClient client;
    Open(client, server);
    int pumps = 0;
    // ++pumps < 5 is true for calls 1 to 4 and false on the fifth. The test expects that false
    // return to end the wait with WSAEINTR.
    client.SetPumpHook([&] { return ++pumps < 5; });
    EXPECT_TRUE(client.List());  // the response ends when the wait is abandoned
    EXPECT_TRUE(client.Abandoned());
    EXPECT_EQ(client.LastError(), platform::WSAEINTR);
    // The endless LIST has delivered some groups before the wait is abandoned, and they are
    // counted.
    EXPECT_GT(client.GetGroupCount(), 0);
    std::string line;
    // After abandoning, the connection reads nothing and sends nothing.
    EXPECT_EQ(client.ReceiveLine(line), 0);
    EXPECT_EQ(client.Send("QUIT\r\n"), -1);
    client.Cleanup();
}

TEST(ReceiveLine, CleanupFromThePumpEndsTheWait) {
    ScriptedServer server;
    server.Greet(kGreeting).Expect("HEAD 1", "221 1 <a> head\r\n", Delivery::Whole(), After::Stall);
    CNntpClient client;
    Open(client, server);
    client.SetPumpHook([&] {
        client.Cleanup();  // the owner tears the connection down while the call waits
        return true;
    });
    client.Send("HEAD 1\r\n");
    EXPECT_EQ(ReadResponse(client), std::vector<std::string>{"221 1 <a> head"});
    // Cleanup inside the hook ends the wait with the lines read so far and WSAENOTSOCK. Later
    // sends fail.
    EXPECT_EQ(client.LastError(), platform::WSAENOTSOCK);
    EXPECT_EQ(client.Send("QUIT\r\n"), -1);
}

TEST(ReceiveLine, TheNextClientStartsClean) {
    // The first client stops in the middle of a response; the next connection reads its own.
    ScriptedServer server;
    // The first connection's script. Connection() adds a second script for the next connection.
    server.Greet(kGreeting).Expect("HEAD 1", HeadReply());
    server.Connection().Greet(kGreeting).Expect("HEAD 2", kSecondReply);
    // Open is not used here, so the server is started directly.
    server.Start();
    for (int i = 1; i <= 2; ++i) {
        CNntpClient client;
        client.SetHost("127.0.0.1");
        client.Startup();
        ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
        std::string greeting, line;
        client.ReceiveReply(greeting);
        client.Send("HEAD " + std::to_string(i) + "\r\n");
        if (i == 1) {
            // Only the status line and the first header line of HeadReply are read. The rest is
            // still unread when Cleanup runs.
            EXPECT_EQ(client.ReceiveLine(line), 1);
            EXPECT_EQ(client.ReceiveLine(line), 1);
        } else {
            EXPECT_EQ(ReadResponse(client), kSecondLines);
        }
        client.Cleanup();
    }
    EXPECT_TRUE(server.WaitDone());
}

TEST(ReceiveReply, WaitsForAWholeLine) {
    for (const Cutting& cutting :
         {Cutting{"whole", Delivery::Whole()}, Cutting{"bytes", Delivery::Pieces(1, 1ms)},
          Cutting{"before line end", Delivery::CutAt({3, kGreeting.size() - 1}, 200ms)}}) {
        SCOPED_TRACE(cutting.name);
        ScriptedServer server;
        server.Greet(kGreeting, cutting.delivery)
            .Expect("GROUP fj.test", "211 126 300 425 fj.test\r\n", cutting.delivery);
        CNntpClient client;
        int pumps = 0;
        // ++pumps > 0 is always true. The hook only counts its calls.
        client.SetPumpHook([&] { return ++pumps > 0; });
        Open(client, server);
        client.Send("GROUP fj.test\r\n");
        std::string reply;
        // The byte count includes CR LF: "211 126 300 425 fj.test" is 23 bytes, plus 2 makes 25.
        EXPECT_EQ(client.ReceiveReply(reply), 25);
        EXPECT_EQ(reply, "211 126 300 425 fj.test\r\n");
        if (cutting.delivery.pause >= 200ms) {
            EXPECT_GT(pumps, 0);  // the window was pumped while the reply was on its way
        }
    }
}

// A nested dialog's event loop run from the pump (a message box left open) is no silence of the
// connection: the reply that arrived meanwhile is read, however long the pump took.
TEST(ReceiveReply, TimeInsideThePumpIsNoSilence) {
    ScriptedServer server;
    // The reply's first byte at once, the rest while the pump runs.
    server.Greet(kGreeting).Expect("POST", "340 send article\r\n", Delivery::CutAt({1}, 100ms));
    CNntpClient client;
    Open(client, server);
    // The pump's single 600 ms sleep exceeds this 200 ms limit, yet the reply must still be read.
    client.SetIdleTimeout(200ms);
    bool nested = false;
    client.SetPumpHook([&] {
        if (!nested) {
            nested = true;
            std::this_thread::sleep_for(600ms);  // three idle limits inside the pump
        }
        return true;
    });
    client.Send("POST\r\n");
    std::string reply;
    // 18 is the 16 bytes of "340 send article" plus CR LF.
    EXPECT_EQ(client.ReceiveReply(reply), 18);
    EXPECT_EQ(reply, "340 send article\r\n");
    EXPECT_TRUE(nested);
}

TEST(ReceiveReply, ErrorKeepsTheOutString) {
    CNntpClient client;
    std::string reply = "previous";
    EXPECT_EQ(client.ReceiveReply(reply), -1);  // not started
    EXPECT_EQ(reply, "previous");
}

TEST(ReceiveReply, ALongReplyStopsAtTheReplyBuffer) {
    const std::string longReply = "240 " + std::string(20000, 'a') + "\r\n";
    ScriptedServer server;
    server.Greet(kGreeting).Expect("POST", longReply);
    CNntpClient client;
    Open(client, server);
    client.Send("POST\r\n");
    std::string reply;
    // A reply longer than kReplyBufferSize yields exactly that many bytes, the start of the reply.
    EXPECT_EQ(client.ReceiveReply(reply), static_cast<int>(CNntpClient::kReplyBufferSize));
    EXPECT_EQ(reply, longReply.substr(0, CNntpClient::kReplyBufferSize));
}

TEST(Connect, RefusedAndUnresolved) {
    unsigned short closedPort;
    {
        // The server is destroyed when this block ends. Nothing is then expected to listen on its
        // port, so Connect is refused.
        ScriptedServer gone;
        closedPort = gone.Port();
    }
    CNntpClient client;
    client.SetHost("127.0.0.1");
    client.Startup();
    EXPECT_FALSE(client.Connect("127.0.0.1", closedPort));
    EXPECT_EQ(client.LastError(), platform::WSAECONNREFUSED);
    // A host name containing CR LF is rejected with WSAEINVAL.
    EXPECT_FALSE(client.Connect("bad host\r\nname", 119));
    EXPECT_EQ(client.LastError(), platform::WSAEINVAL);
}

TEST(Connect, TwiceCountsAsConnected) {
    ScriptedServer server;
    server.Greet(kGreeting);
    CNntpClient client;
    Open(client, server);
    // A second Connect on an already connected client returns true.
    EXPECT_TRUE(client.Connect("127.0.0.1", server.Port()));
}

// Over TLS too, sending on a connection the server has closed is a failure to report, not a
// signal that ends the program (a server may drop a connection in the middle of a posted body).
TEST(Tls, SendingAfterTheServerClosedFailsWithoutASignal) {
    ::setenv("SSL_CERT_FILE", "/etc/news/kestro-test/cert.pem", 1);
    platform::TcpSocket socket;
    ASSERT_TRUE(socket.Create());
    // Port 1563 is served by the local INN test server over TLS.
    ASSERT_TRUE(socket.Connect(test_support::kInnHost, 1563))
        << "the NNTPS reader of scripts/inn-secure-start";
    std::string error;
    ASSERT_TRUE(socket.StartTls(test_support::kInnHost, error)) << error;
    char greeting[512];
    ASSERT_GT(socket.Receive(greeting, sizeof greeting), 0);
    const std::string quit = "QUIT\r\n";
    ASSERT_EQ(socket.Send(quit.data(), quit.size()), static_cast<int>(quit.size()));
    std::this_thread::sleep_for(200ms);  // the server answers and closes
    const std::string help = "HELP\r\n";
    int sent = 0;
    // A write after the peer closed can still be accepted locally, so sends repeat up to 50 times,
    // 10 ms apart, until one returns -1.
    for (int i = 0; i < 50 && sent >= 0; ++i) {
        sent = socket.Send(help.data(), help.size());
        std::this_thread::sleep_for(10ms);
    }
    // The failure shows as -1 with a non-zero LastError, and the test process goes on running.
    EXPECT_EQ(sent, -1);
    EXPECT_NE(socket.LastError(), 0);
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
