#include "tests/support/DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <deque>
#include <list>
#include <vector>

#include "tests/support/Loopback.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeld = 4 << 20;
constexpr std::size_t kReadSize = 65536;
constexpr int kPollMs = 10;

void Tune(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes on their way from one end to the other; an empty chunk carries the sender's close.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

struct Direction {
    int from, to;
    std::deque<Chunk> queue;
    std::size_t held = 0;
    bool readDone = false;   // the sender closed (or failed)
    bool writeDone = false;  // its close was passed on
};

struct Link {
    Link(int client, int server)
        : up{client, server, {}, 0, false, false}, down{server, client, {}, 0, false, false} {}
    Direction up, down;
    bool broken = false;
};

bool Due(const Direction& d, Clock::time_point now) {
    return !d.queue.empty() && d.queue.front().due <= now;
}

void Receive(Direction& d, std::chrono::milliseconds delay) {
    char buffer[kReadSize];
    const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    const auto due = Clock::now() + delay;
    if (n <= 0) {
        d.readDone = true;
        d.queue.push_back({due, {}, 0});
        return;
    }
    d.queue.push_back({due, std::string(buffer, static_cast<std::size_t>(n)), 0});
    d.held += static_cast<std::size_t>(n);
}

// Passes on what is due; false when the receiving end is gone.
bool Deliver(Direction& d) {
    const auto now = Clock::now();
    while (Due(d, now)) {
        Chunk& c = d.queue.front();
        if (c.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.writeDone = true;
            d.queue.clear();
            return true;
        }
        const ssize_t n =
            ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        if (c.sent < c.bytes.size()) return true;
        d.held -= c.bytes.size();
        d.queue.pop_front();
    }
    return true;
}

}  // namespace

DelayRelay::DelayRelay(std::chrono::milliseconds delay, std::string host, unsigned short port)
    : m_delay(delay), m_host(std::move(host)), m_target(port) {
    m_listen = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Run(); });
}

DelayRelay::~DelayRelay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

void DelayRelay::Run() {
    std::list<Link> links;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        auto wake = Clock::now() + std::chrono::milliseconds(kPollMs);
        for (Link& link : links) {
            for (Direction* d : {&link.up, &link.down}) {
                if (!d->readDone && d->held < kMaxHeld) fds.push_back({d->from, POLLIN, 0});
                if (!d->queue.empty()) {
                    if (d->queue.front().due <= Clock::now())
                        fds.push_back({d->to, POLLOUT, 0});
                    else if (d->queue.front().due < wake)
                        wake = d->queue.front().due;
                }
            }
        }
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
            if (p.fd == m_listen || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (Link& link : links)
                for (Direction* d : {&link.up, &link.down})
                    if (d->from == p.fd && !d->readDone && (p.events & POLLIN))
                        Receive(*d, m_delay);
        }
        for (auto it = links.begin(); it != links.end();) {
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
    for (Link& link : links) {
        ::close(link.up.from);
        ::close(link.down.from);
    }
}

}  // namespace test_support
