/*
 * Relays TCP through one background thread that polls every socket, adding a set latency and
 * optional bandwidth. Run accepts each client on the loopback listener and opens a blocking
 * connection to the target; then both sockets become non-blocking and are paired as a Link with an
 * upward and a downward Direction. Receive cuts the bytes it reads into Chunks stamped with a due
 * time, and Deliver sends them in order once due. A close travels as an empty Chunk. The
 * destructor sets m_stop and joins before closing the listener, because Run polls that descriptor
 * until it exits.
 */
#include "tests/support/DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <deque>
#include <list>
#include <vector>

#include "tests/support/Loopback.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// 4 << 20 is 4,194,304 bytes. It is checked before each read, so a direction can overshoot it by
// up to one kReadSize read.
constexpr std::size_t kMaxHeld = 4 << 20;
constexpr std::size_t kReadSize = 65536;
// Longest sleep in one poll, which bounds how late Run notices m_stop.
constexpr int kPollMs = 10;
// A limited wire passes bytes in segments of about one Ethernet frame's payload.
constexpr std::size_t kSegment = 1448;

// TCP_NODELAY keeps Nagle from holding back short writes on top of the chosen delay. O_NONBLOCK
// lets the single thread's recv and send return at once.
void Tune(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes on their way from one end to the other; an empty chunk carries the sender's close.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    // Bytes of this chunk already sent, so that a partial send resumes where it stopped.
    std::size_t sent = 0;
};

struct Direction {
    int from, to;
    std::deque<Chunk> queue;
    // Bytes read but not yet fully sent; reading pauses at kMaxHeld.
    std::size_t held = 0;
    bool readDone = false;   // the sender closed (or failed)
    bool writeDone = false;  // its close was passed on
    // For example, at 10 Mbit/s a 1448-byte segment takes 1448 * 8 * 1e9 / 1e7 = 1,158,400 ns, so
    // each following segment finishes about 1.16 ms after the one before it.
    Clock::time_point wireFree{};  // when the last queued segment has gone through the wire
};

// up carries client to server and down carries server to client, so each socket is one direction's
// from and the other's to.
struct Link {
    Link(int client, int server)
        : up{client, server, {}, 0, false, false, {}}, down{server, client, {}, 0, false, false, {}} {}
    Direction up, down;
    bool broken = false;
};

bool Due(const Direction& d, Clock::time_point now) {
    return !d.queue.empty() && d.queue.front().due <= now;
}

// How long a segment of size bytes takes to go through a wire of the rate (none for 0).
Clock::duration WireTime(std::size_t size, long long bitsPerSecond) {
    // A rate of zero or below makes every chunk due after only the delay.
    if (bitsPerSecond <= 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<long long>(size) * 8 * 1'000'000'000LL / bitsPerSecond));
}

void Receive(Direction& d, std::chrono::milliseconds delay, long long bitsPerSecond) {
    char buffer[kReadSize];
    const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
    // No data right now: return without touching the queue.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    const auto now = Clock::now();
    // Both an orderly close (0) and an error end the direction. The close marker is due after
    // wireFree, so it cannot overtake bytes still on the wire.
    if (n <= 0) {
        d.readDone = true;
        d.queue.push_back({std::max(now, d.wireFree) + delay, {}, 0});
        return;
    }
    const std::size_t size = static_cast<std::size_t>(n);
    // Without a rate, a whole read becomes one chunk. With a rate, 3000 bytes become chunks of
    // 1448, 1448 and 104, each due when the one before it has cleared the wire.
    const std::size_t step = bitsPerSecond > 0 ? kSegment : size;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t part = std::min(step, size - at);
        // An idle wire starts now; a busy one queues behind the last segment.
        d.wireFree = std::max(now, d.wireFree) + WireTime(part, bitsPerSecond);
        d.queue.push_back({d.wireFree + delay, std::string(buffer + at, part), 0});
    }
    d.held += size;
}

// Passes on what is due; false when the receiving end is gone.
bool Deliver(Direction& d) {
    const auto now = Clock::now();
    while (Due(d, now)) {
        Chunk& c = d.queue.front();
        // shutdown(SHUT_WR) passes on the EOF while the other direction keeps flowing.
        if (c.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.writeDone = true;
            d.queue.clear();
            return true;
        }
        const ssize_t n =
            ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        // Would-block keeps the chunk for the next pass. Any other error returns false and breaks
        // the link. MSG_NOSIGNAL turns a closed peer into EPIPE rather than SIGPIPE.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        // A partial send stops the loop so later chunks cannot overtake this one.
        if (c.sent < c.bytes.size()) return true;
        d.held -= c.bytes.size();
        d.queue.pop_front();
    }
    return true;
}

}  // namespace

DelayRelay::DelayRelay(std::chrono::milliseconds delay, std::string host, unsigned short port)
    : DelayRelay(delay, 0, std::move(host), port) {}

DelayRelay::DelayRelay(std::chrono::milliseconds delay, long long bitsPerSecond, std::string host,
                       unsigned short port)
    : m_delay(delay), m_bitsPerSecond(bitsPerSecond), m_host(std::move(host)), m_target(port) {
    m_listen = ListenOnLoopback(m_port);
    // The thread starts only after the listener exists, since Run polls m_listen on its first
    // pass.
    m_thread = std::thread([this] { Run(); });
}

DelayRelay::~DelayRelay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

void DelayRelay::Run() {
    // A list, so erasing one link while iterating leaves the others in place.
    std::list<Link> links;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        auto wake = Clock::now() + std::chrono::milliseconds(kPollMs);
        for (Link& link : links) {
            for (Direction* d : {&link.up, &link.down}) {
                // Reading stops once the sender has closed or the direction holds kMaxHeld.
                if (!d->readDone && d->held < kMaxHeld) fds.push_back({d->from, POLLIN, 0});
                // A due chunk waits for the receiver to be writable. Otherwise the poll sleeps
                // until the earliest due time.
                if (!d->queue.empty()) {
                    if (d->queue.front().due <= Clock::now())
                        fds.push_back({d->to, POLLOUT, 0});
                    else if (d->queue.front().due < wake)
                        wake = d->queue.front().due;
                }
            }
        }
        // Truncating to whole milliseconds can wake the thread slightly early; the next pass then
        // finds the chunk due or waits again.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait.count())));

        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(m_target);
                ::inet_pton(AF_INET, m_host.c_str(), &addr.sin_addr);
                // A blocking connect on the relay thread: every other link stalls until it
                // returns. On failure the client is closed, so it sees the connection end.
                if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    Tune(client);
                    Tune(server);
                    links.emplace_back(client, server);
                } else {
                    ::close(server);
                    ::close(client);
                }
            }
        }
        for (const pollfd& p : fds) {
            // POLLHUP and POLLERR also trigger a read, so recv reports the close and marks
            // readDone. Checking events for POLLIN skips POLLOUT entries for the same socket.
            if (p.fd == m_listen || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (Link& link : links)
                for (Direction* d : {&link.up, &link.down})
                    if (d->from == p.fd && !d->readDone && (p.events & POLLIN))
                        Receive(*d, m_delay, m_bitsPerSecond);
        }
        for (auto it = links.begin(); it != links.end();) {
            // Deliver runs on every pass, whatever poll reported, because a chunk can fall due
            // while no descriptor is ready.
            if (!Deliver(it->up) || !Deliver(it->down)) it->broken = true;
            if (it->broken || (it->up.writeDone && it->down.writeDone)) {
                ::close(it->up.from);
                ::close(it->down.from);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    // On stop, queued bytes are dropped and every socket is closed.
    for (Link& link : links) {
        ::close(link.up.from);
        ::close(link.down.from);
    }
}

}  // namespace test_support
