/*
 * Scripted NNTP server on a loopback port for tests. The builder calls queue one list of steps for
 * each expected connection, and Start launches a thread that accepts the connections in order and
 * plays each list to its client. Each step may first read from the client: a command compared with
 * the expected text, a posted article up to ".", or any bytes. It then sends its reply with the
 * cuts and pauses of its Delivery, then any streamed chunks and tail, and after that it continues,
 * closes, stalls or floods as After says. Received lines, the first failure and the accept count
 * sit under m_mutex for the test thread. The script must be complete before Start, because Run
 * reads m_script without the lock.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tests/support/Loopback.h"

namespace test_support {
namespace {

// Each wait looks at m_stop at least this often.
constexpr int kPollMs = 10;

// Waits until fd is ready or the server stops; true when ready.
bool WaitReady(int fd, short events, const std::atomic<bool>& stop) {
    // Waiting in short polls instead of blocking means that setting m_stop ends any wait within
    // about kPollMs.
    while (!stop) {
        pollfd pfd{fd, events, 0};
        int r = ::poll(&pfd, 1, kPollMs);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

}  // namespace

ChunkSource Repeat(std::string unit, std::size_t count) {
    // Example: a 10-byte unit gives 65536/10 = 6553 units per chunk. An empty unit is treated as
    // size 1.
    const std::size_t perChunk =
        std::max<std::size_t>(1, (64 << 10) / std::max<std::size_t>(unit.size(), 1));
    return [unit = std::move(unit), count, perChunk](std::size_t index, std::string& chunk) {
        const std::size_t done = index * perChunk;
        // A count of 0 means no end. With count 10000 and 6553 per chunk, chunk 0 holds 6553
        // units, chunk 1 holds 3447, and chunk 2 returns false.
        if (count > 0 && done >= count) return false;
        const std::size_t units = count > 0 ? std::min(perChunk, count - done) : perChunk;
        chunk.clear();
        chunk.reserve(units * unit.size());
        for (std::size_t i = 0; i < units; ++i) chunk += unit;
        return true;
    };
}

ChunkSource GroupListLines(std::string prefix, std::size_t count) {
    constexpr std::size_t kLinesPerChunk = 2000;
    return [prefix = std::move(prefix), count](std::size_t index, std::string& chunk) {
        const std::size_t first = index * kLinesPerChunk;
        if (first >= count) return false;
        chunk.clear();
        char number[24];
        for (std::size_t i = first; i < std::min(count, first + kLinesPerChunk); ++i) {
            std::snprintf(number, sizeof number, "%07zu", i);
            chunk += prefix + number + " 10 1 y\r\n";
        }
        return true;
    };
}

// The port is known from construction, so a test can aim its client at it before Start.
ScriptedServer::ScriptedServer() { m_listen = ListenOnLoopback(m_port); }

ScriptedServer::~ScriptedServer() {
    // m_stop makes every wait in the thread return, so join finishes even when a client never
    // connects or never closes.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

ScriptedServer& ScriptedServer::Connection() {
    // Steps added before any Connection call open the first list on their own.
    m_script.emplace_back();
    return *this;
}

ScriptedServer& ScriptedServer::Greet(std::string reply, Delivery delivery, After after) {
    if (m_script.empty()) Connection();
    m_script.back().push_back(
        {Step::Kind::Greet, {}, std::move(reply), std::move(delivery), after});
    return *this;
}

ScriptedServer& ScriptedServer::Expect(std::string command, std::string reply, Delivery delivery,
                                       After after) {
    if (m_script.empty()) Connection();
    m_script.back().push_back(
        {Step::Kind::Command, std::move(command), std::move(reply), std::move(delivery), after});
    return *this;
}

ScriptedServer& ScriptedServer::GreetStream(std::string reply, ChunkSource more, std::string tail,
                                            std::chrono::milliseconds pause) {
    // The step is appended through Greet, and its streaming fields are then set on
    // m_script.back().back(), the step just added.
    Greet(std::move(reply));
    Step& step = m_script.back().back();
    step.more = std::move(more);
    step.tail = std::move(tail);
    step.pause = pause;
    return *this;
}

ScriptedServer& ScriptedServer::ExpectStream(std::string command, std::string reply,
                                             ChunkSource more, std::string tail,
                                             std::chrono::milliseconds pause) {
    Expect(std::move(command), std::move(reply));
    Step& step = m_script.back().back();
    step.more = std::move(more);
    step.tail = std::move(tail);
    step.pause = pause;
    return *this;
}

ScriptedServer& ScriptedServer::ExpectBytes(std::string reply, Delivery delivery, After after) {
    if (m_script.empty()) Connection();
    m_script.back().push_back(
        {Step::Kind::Bytes, {}, std::move(reply), std::move(delivery), after});
    return *this;
}

ScriptedServer& ScriptedServer::ExpectArticle(std::string reply, Delivery delivery, After after) {
    if (m_script.empty()) Connection();
    m_script.back().push_back(
        {Step::Kind::Article, {}, std::move(reply), std::move(delivery), after});
    return *this;
}

void ScriptedServer::Start() {
    {
        std::lock_guard lock(m_mutex);
        // One list per scripted connection, so Received(i) is valid from Start on, even before the
        // client connects.
        m_received.assign(m_script.size(), {});
    }
    m_thread = std::thread([this] { Run(); });
}

bool ScriptedServer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // False when limit passes before Run has finished.
    return m_cv.wait_for(lock, limit, [this] { return m_done; });
}

std::vector<std::string> ScriptedServer::Received(std::size_t connection) const {
    std::lock_guard lock(m_mutex);
    return connection < m_received.size() ? m_received[connection] : std::vector<std::string>{};
}

std::string ScriptedServer::Failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::size_t ScriptedServer::Accepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

void ScriptedServer::Record(std::size_t index, const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_received[index].push_back(line);
}

void ScriptedServer::Fail(const std::string& what) {
    std::lock_guard lock(m_mutex);
    // Only the first failure is kept.
    if (m_failure.empty()) m_failure = what;
}

void ScriptedServer::Run() {
    for (std::size_t index = 0; index < m_script.size() && !m_stop; ++index) {
        // Connection index is accepted only after the previous one has been served and closed. A
        // stop ends the loop without any failure.
        if (!WaitReady(m_listen, POLLIN, m_stop)) break;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            Fail("accept failed");
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            // The count rises before serving, so Accepted includes a connection whose script then
            // fails.
            ++m_accepted;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Serve(fd, index, m_script[index]);
        ::close(fd);
    }
    std::lock_guard lock(m_mutex);
    // m_done is set on every way out of the loop, stop and accept failure included, so WaitDone
    // need not wait out its limit.
    m_done = true;
    m_cv.notify_all();
}

void ScriptedServer::Serve(int fd, std::size_t index, const std::vector<Step>& steps) {
    std::string pending;
    for (const Step& step : steps) {
        std::string line;
        if (step.kind == Step::Kind::Command) {
            // pending carries bytes received beyond the current line into later steps, since a
            // client may send several commands in one segment.
            if (!ReadCommand(fd, pending, line, index, step)) {
                Fail("connection ended before \"" + step.expect + "\"");
                return;
            }
            if (line != step.expect) {
                Fail("expected \"" + step.expect + "\", got \"" + line + "\"");
                return;
            }
        } else if (step.kind == Step::Kind::Article) {
            do {
                if (!ReadLine(fd, pending, line, index)) {
                    Fail("connection ended inside the posted article");
                    return;
                }
            } while (line != ".");
        } else if (step.kind == Step::Kind::Bytes) {
            if (!ReadBytes(fd, pending)) {
                Fail("connection ended before the bytes of a command");
                return;
            }
        }
        // A failed send ends the connection without a failure message, so a client that went away
        // is not a script error.
        if (!SendReply(fd, step.reply, step.delivery) || !SendStream(fd, step)) return;
        switch (step.after) {
        case After::Continue:
            break;
        case After::Close:
            return;
        case After::Stall:
            // Stall sends nothing more; it only reads until the client closes or the server stops,
            // so the client waits for a reply that never comes.
            Drain(fd, pending, index, false);
            return;
        case After::Endless:
            Endless(fd, pending, index);
            return;
        }
    }
    // After the last step the connection stays open: it answers CAPABILITIES and records every
    // other line until the client closes.
    Drain(fd, pending, index, true);
}

bool ScriptedServer::ReadCommand(int fd, std::string& pending, std::string& line, std::size_t index,
                                 const Step& step) {
    // A server that offers no compression.
    static const std::string kCapabilities = "101 Capability list:\r\nVERSION 2\r\nREADER\r\n.\r\n";
    for (;;) {
        if (!ReadLine(fd, pending, line, index, false)) return false;
        // A CAPABILITIES the step does not expect is answered here and not recorded, so clients
        // that probe capabilities first still fit scripts that never mention it.
        if (line != "CAPABILITIES" || step.expect == line) break;
        if (!SendReply(fd, kCapabilities, {})) return false;
    }
    // The line is read with bRecord false and recorded only here, so it is never recorded twice,
    // even when it fails to match.
    Record(index, line);
    return true;
}

// Takes what the client sent: what is held, or else what comes next.
bool ScriptedServer::ReadBytes(int fd, std::string& pending) {
    // Bytes already buffered count as the whole command. Otherwise one recv of up to 4096 bytes is
    // taken, whatever it holds.
    if (!pending.empty()) {
        pending.clear();
        return true;
    }
    if (!WaitReady(fd, POLLIN, m_stop)) return false;
    char buffer[4096];
    return ::recv(fd, buffer, sizeof buffer, 0) > 0;
}

// Reads one line (without "\r\n"); false when the connection ended or the server stops.
bool ScriptedServer::ReadLine(int fd, std::string& pending, std::string& line, std::size_t index,
                              bool bRecord) {
    for (;;) {
        std::size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, lf + 1);
            if (bRecord) Record(index, line);
            return true;
        }
        if (!WaitReady(fd, POLLIN, m_stop)) return false;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ScriptedServer::SendReply(int fd, const std::string& reply, const Delivery& delivery) {
    // Explicit cuts win over pieceSize. Example: pieceSize 4 on a 10-byte reply gives cuts 4 and
    // 8, so pieces of 4, 4 and 2 bytes.
    std::vector<std::size_t> cuts = delivery.cuts;
    if (cuts.empty() && delivery.pieceSize > 0) {
        for (std::size_t at = delivery.pieceSize; at < reply.size(); at += delivery.pieceSize)
            cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    std::size_t start = 0;
    // The end of the reply is the final cut. Cuts past the end are clamped, and cuts that are
    // repeated or at 0 are skipped, so an empty reply sends nothing.
    cuts.push_back(reply.size());
    for (std::size_t cut : cuts) {
        cut = std::min(cut, reply.size());
        if (cut <= start) continue;
        // The Delivery pause falls between pieces, never before the first one.
        if (start > 0 && delivery.pause.count() > 0) std::this_thread::sleep_for(delivery.pause);
        std::size_t sent = start;
        while (sent < cut) {
            if (!WaitReady(fd, POLLOUT, m_stop)) return false;
            ssize_t n = ::send(fd, reply.data() + sent, cut - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        start = cut;
    }
    return true;
}

// The chunks and the tail of a streamed reply; false when the client went away.
bool ScriptedServer::SendStream(int fd, const Step& step) {
    if (!step.more) return true;
    std::string chunk;
    for (std::size_t i = 0; step.more(i, chunk); ++i) {
        // The stream's pause comes before every chunk, the first one included.
        if (step.pause.count() > 0) std::this_thread::sleep_for(step.pause);
        if (!SendReply(fd, chunk, {})) return false;
    }
    return SendReply(fd, step.tail, {});
}

// Records what the client still sends, until it closes the connection or the server stops; at
// the script's end (bAnswer) a CAPABILITIES is still answered.
void ScriptedServer::Drain(int fd, std::string& pending, std::size_t index, bool bAnswer) {
    // A step that expects the empty text makes ReadCommand break on any line other than
    // CAPABILITIES and record it, while CAPABILITIES itself is answered.
    static const Step kAny{Step::Kind::Command, {}, {}, {}, After::Continue};
    std::string line;
    if (!bAnswer) {
        while (ReadLine(fd, pending, line, index)) {}
        return;
    }
    while (ReadCommand(fd, pending, line, index, kAny)) {}
}

void ScriptedServer::Endless(int fd, std::string& pending, std::size_t index) {
    const std::string filler = "a line of a reply that never ends\r\n";
    std::string line;
    while (!m_stop) {
        pollfd pfd{fd, POLLIN | POLLOUT, 0};
        if (::poll(&pfd, 1, kPollMs) < 0 && errno != EINTR) return;
        // An error or a hang-up from the client ends the flood.
        if (pfd.revents & (POLLERR | POLLHUP)) return;
        if (pfd.revents & POLLIN) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return;
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            // Complete lines are recorded as they arrive, even during the flood, so a test can see
            // a command such as QUIT sent in the middle of it.
            for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
                line = pending.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending.erase(0, lf + 1);
                Record(index, line);
            }
        }
        if (pfd.revents & POLLOUT) {
            // A full send buffer (EAGAIN) is simply tried again on the next poll. Any other send
            // error ends the connection.
            if (::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK)
                return;
        }
    }
}

}  // namespace test_support
