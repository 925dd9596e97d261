#pragma once
// A scripted NNTP server on 127.0.0.1 for tests: a conversation of expected command lines and
// canned replies, run on a thread of the test process. The test says how each reply's bytes are
// cut and delayed, and can close the connection, stall, or send a reply that never ends. A NUL
// byte is injected by putting it in a reply (std::string(text, length)).
//
// Every connection asks for CAPABILITIES after its greeting (and login): where the script does not
// expect that command, the server answers it with a list that offers no compression and does not
// record it, so scripts about other things need not say it.
//
//   ScriptedServer server;
//   server.Greet("200 ready\r\n").Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n",
//   Delivery::Pieces(1)); server.Start(); nntp_testing::RedirectNntpPort(server.Port());   //
//   actions' connections to 119 come here
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

// How the bytes of one reply are handed to the socket.
struct Delivery {
    std::size_t pieceSize = 0;           // 0: one piece (unless cuts are given)
    std::vector<std::size_t> cuts;       // offsets at which the reply is cut
    std::chrono::milliseconds pause{0};  // between two pieces

    static Delivery Whole() { return {}; }
    static Delivery Pieces(std::size_t size, std::chrono::milliseconds pause = 2ms) {
        return {size, {}, pause};
    }
    static Delivery CutAt(std::vector<std::size_t> offsets, std::chrono::milliseconds pause = 5ms) {
        return {0, std::move(offsets), pause};
    }
};

// The bytes of a long or endless reply, made as they are sent: chunk number index (0, 1, ...),
// or false when there are no more.
using ChunkSource = std::function<bool(std::size_t index, std::string& chunk)>;

// unit, count times (0: without end), in chunks of about 64 KB.
ChunkSource Repeat(std::string unit, std::size_t count = 0);
// count lines of a LIST reply, "<prefix>NNNNNNN 10 1 y" with the line's number from 0.
ChunkSource GroupListLines(std::string prefix, std::size_t count);

// What the server does after a step's reply.
enum class After {
    Continue,  // the next step
    Close,     // closes the connection
    Stall,     // sends nothing more; keeps the connection open until the client closes it
    Endless,   // keeps sending lines that never end the reply, until the client goes away
};

class ScriptedServer {
public:
    ScriptedServer();   // listens on 127.0.0.1, on a port chosen by the system
    ~ScriptedServer();  // stops the thread and closes every socket
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short Port() const { return m_port; }

    // Starts the script of the next connection; the first step call starts the first one.
    ScriptedServer& Connection();
    // Sends reply as soon as the client connected.
    ScriptedServer& Greet(std::string reply, Delivery delivery = {}, After after = After::Continue);
    // Waits for the command line (without its "\r\n"), then sends reply.
    ScriptedServer& Expect(std::string command, std::string reply, Delivery delivery = {},
                           After after = After::Continue);
    // As Greet and Expect, then the chunks of more, each after pause, then tail: replies far
    // larger than memory, or ones that never end.
    ScriptedServer& GreetStream(std::string reply, ChunkSource more, std::string tail = {},
                                std::chrono::milliseconds pause = 0ms);
    ScriptedServer& ExpectStream(std::string command, std::string reply, ChunkSource more,
                                 std::string tail = {}, std::chrono::milliseconds pause = 0ms);
    // Waits for bytes the client sends (commands it cannot read as lines: compressed ones), then
    // sends reply's bytes as they are.
    ScriptedServer& ExpectBytes(std::string reply, Delivery delivery = {},
                                After after = After::Continue);
    // Reads lines up to and including a "." line (a posted article), then sends reply.
    ScriptedServer& ExpectArticle(std::string reply, Delivery delivery = {},
                                  After after = After::Continue);

    // Runs the script on the server's thread.
    void Start();
    // Waits until every scripted connection has ended; false when that took longer than limit.
    bool WaitDone(std::chrono::milliseconds limit = 10s);

    // Every line the client sent on that connection, without line ends, in order.
    std::vector<std::string> Received(std::size_t connection = 0) const;
    // The first difference from the script ("" when none).
    std::string Failure() const;
    // Number of connections accepted so far.
    std::size_t Accepted() const;

private:
    struct Step {
        enum class Kind { Greet, Command, Article, Bytes } kind;
        std::string expect;
        std::string reply;
        Delivery delivery;
        After after;
        ChunkSource more = {};
        std::string tail = {};
        std::chrono::milliseconds pause{0};
    };
    void Run();
    void Serve(int fd, std::size_t index, const std::vector<Step>& steps);
    bool ReadLine(int fd, std::string& pending, std::string& line, std::size_t index,
                  bool bRecord = true);
    // The command line of a Command step, after any CAPABILITIES the script does not expect.
    bool ReadCommand(int fd, std::string& pending, std::string& line, std::size_t index,
                     const Step& step);
    bool ReadBytes(int fd, std::string& pending);
    bool SendReply(int fd, const std::string& reply, const Delivery& delivery);
    bool SendStream(int fd, const Step& step);
    void Record(std::size_t index, const std::string& line);
    void Fail(const std::string& what);
    void Drain(int fd, std::string& pending, std::size_t index, bool bAnswer);
    void Endless(int fd, std::string& pending, std::size_t index);

    int m_listen = -1;
    unsigned short m_port = 0;
    std::vector<std::vector<Step>> m_script;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_stop{false};
    std::size_t m_accepted = 0;
    std::vector<std::vector<std::string>> m_received;
    std::string m_failure;
};

}  // namespace test_support
