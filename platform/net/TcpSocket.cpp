#include "platform/net/TcpSocket.h"
#include "platform/net/DefaultPumpHook.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/net/DeflateStream.h"
#include "platform/net/WsaError.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPollSlice{10};      // pump at least this often while waiting
constexpr milliseconds kPumpWhileBusy{50};  // and this often while data keeps flowing
constexpr milliseconds kDefaultConnectLimit{30000};

std::mutex g_defaultPumpMutex;
PumpHook g_defaultPump;

PumpHook DefaultPump() {
    std::lock_guard lock(g_defaultPumpMutex);
    return g_defaultPump;
}

int NewStreamSocket(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

void SetDefaultPumpHook(PumpHook hook) {
    std::lock_guard lock(g_defaultPumpMutex);
    g_defaultPump = std::move(hook);
}

PumpHook DefaultPumpHook() { return DefaultPump(); }

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::Usable() {
    if (m_bAbandoned) return Fail(WSAEINTR);
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    return true;
}

bool TcpSocket::Fail(int wsaError) {
    m_nLastError = wsaError;
    return false;
}

bool TcpSocket::Create() {
    Close();
    m_fd = NewStreamSocket(AF_INET);
    if (m_fd < 0) return Fail(WsaErrorFromErrno(errno));
    return true;
}

void TcpSocket::Close() {
    m_deflate.reset();
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpSocket::Readable() const {
    if (m_deflate && m_deflate->HoldsInput()) return true;
    return WireReadable();
}

bool TcpSocket::WireReadable() const {
    if (m_fd < 0) return false;
    if (m_ssl && SSL_has_pending(m_ssl) == 1) return true;
    pollfd pfd{m_fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

bool TcpSocket::Pump() {
    const auto start = Clock::now();
    if (m_pump) {
        if (!m_pump()) m_bAbandoned = true;
    } else if (PumpHook fallback = DefaultPump()) {
        if (!fallback()) m_bAbandoned = true;
    }
    m_lastPump = Clock::now();
    m_pumped += m_lastPump - start;
    return !m_bAbandoned;
}

TcpSocket::Quiet TcpSocket::StartQuiet() const { return {Clock::now(), m_pumped}; }

Clock::duration TcpSocket::Silence(const Quiet& q) const {
    return Clock::now() - q.since - (m_pumped - q.pumpedBefore);
}

// Waits until the socket is ready for events, pumping between short polls. limit zero: no limit.
TcpSocket::Wait TcpSocket::WaitFor(short events, milliseconds limit) {
    const Quiet quiet = StartQuiet();
    for (;;) {
        if (!Usable())  // abandoned, or closed from the pump hook
            return Wait::Failed;
        pollfd pfd{m_fd, events, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(kPollSlice.count()));
        if (r > 0) return Wait::Ready;  // errors and hang-ups show in the following call
        if (r < 0 && errno != EINTR) {
            Fail(WsaErrorFromErrno(errno));
            return Wait::Failed;
        }
        if (!Pump()) {
            Fail(WSAEINTR);
            return Wait::Failed;
        }
        if (limit.count() > 0 && Silence(quiet) >= limit) {
            pfd.revents = 0;
            if (::poll(&pfd, 1, 0) > 0) return Wait::Ready;  // it came while the pump ran
            Fail(WSAETIMEDOUT);
            return Wait::Failed;
        }
    }
}

bool TcpSocket::ConnectOne(const void* addr, unsigned addrLen, int family) {
    // A socket whose connect failed, or of another family, is replaced by a fresh one.
    int domain = 0;
    socklen_t len = sizeof domain;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 ||
        domain != family) {
        Close();
        m_fd = NewStreamSocket(family);
        if (m_fd < 0) return Fail(WsaErrorFromErrno(errno));
    }
    if (::connect(m_fd, static_cast<const sockaddr*>(addr), addrLen) != 0) {
        int err = errno;
        if (err == EISCONN) return Fail(WSAEISCONN);
        if (err != EINPROGRESS && err != EINTR) {
            Close();
            return Fail(WsaErrorFromErrno(err));
        }
        milliseconds limit = m_idleTimeout.count() > 0 ? m_idleTimeout : kDefaultConnectLimit;
        if (WaitFor(POLLOUT, limit) != Wait::Ready) {
            Close();
            return false;
        }
        int soError = 0;
        socklen_t soLen = sizeof soError;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0) soError = errno;
        if (soError != 0) {
            Close();
            return Fail(WsaErrorFromErrno(soError));
        }
    }
    MakeConnected();
    return true;
}

void TcpSocket::MakeConnected() {
    SetOption(m_fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // From here on the socket blocks in slices: each receive or send waits at most one slice,
    // so the common case is a single system call and a long wait still pumps.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    timeval slice{0, static_cast<suseconds_t>(kPollSlice.count() * 1000)};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    m_nLastError = 0;
}

void TcpSocket::Attach(int fd) {
    Close();
    m_fd = fd;
    MakeConnected();
}

// A dotted address resolves at once; a name is looked up on a helper thread while this one
// keeps pumping, so a slow resolver does not freeze the window. An abandoned lookup is left to
// finish and free its result on its own.
int TcpSocket::Resolve(const std::string& host, const std::string& service, const addrinfo& hints,
                       addrinfo*& list, int& systemError) {
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    int r = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &list);
    if (r != EAI_NONAME) return r;
    list = nullptr;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool orphaned = false;
        int result = 0;
        int error = 0;
        addrinfo* list = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service, hints] {
            addrinfo* found = nullptr;
            int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            int err = errno;
            std::lock_guard lock(lookup->mutex);
            if (lookup->orphaned) {
                if (found) ::freeaddrinfo(found);
                return;
            }
            lookup->result = rc;
            lookup->error = err;
            lookup->list = found;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    }
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done.wait_for(lock, kPollSlice, [&] { return lookup->finished; })) {
        lock.unlock();
        const bool keepWaiting = Pump();
        lock.lock();
        if (!keepWaiting && !lookup->finished) {
            lookup->orphaned = true;
            return EAI_AGAIN;
        }
    }
    list = lookup->list;
    systemError = lookup->error;
    return lookup->result;
}

bool TcpSocket::Connect(const std::string& host, unsigned short port) {
    if (m_bAbandoned) return Fail(WSAEINTR);
    if (m_fd >= 0) {
        // Connecting a socket that is already connected reports it, as the original layer did.
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
            return Fail(WSAEISCONN);
    }
    // A name with blanks or control characters, or longer than any host name, is no host: it is
    // refused here without asking a resolver.
    if (host.empty() || host.size() > 253) return Fail(WSAEINVAL);
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7f) return Fail(WSAEINVAL);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int systemError = 0;
    int r = Resolve(host, std::to_string(port), hints, list, systemError);
    if (m_bAbandoned) {
        if (list) ::freeaddrinfo(list);
        return Fail(WSAEINTR);
    }
    if (r != 0 || list == nullptr) {
        if (list) ::freeaddrinfo(list);
        if (r == EAI_SYSTEM) return Fail(WsaErrorFromErrno(systemError));
        return Fail(WSAEINVAL);
    }
    bool connected = false;
    for (addrinfo* ai = list; ai != nullptr && !connected; ai = ai->ai_next) {
        connected = ConnectOne(ai->ai_addr, ai->ai_addrlen, ai->ai_family);
        if (m_bAbandoned) break;
    }
    ::freeaddrinfo(list);
    return connected;
}

int TcpSocket::Send(const char* data, std::size_t size) {
    if (!m_deflate) return SendWire(data, size);
    if (!Usable()) return -1;
    std::string wire;
    if (!m_deflate->Compress(data, size, wire)) {
        Fail(kBrokenCompression);
        return -1;
    }
    return SendWire(wire.data(), wire.size()) < 0 ? -1 : static_cast<int>(size);
}

int TcpSocket::SendWire(const char* data, std::size_t size) {
    if (!Usable()) return -1;
    std::size_t sent = 0;
    Quiet quiet = StartQuiet();
    while (sent < size) {
        const long n = WriteSome(data + sent, size - sent);
        if (n < 0) return -1;
        if (n == 0) {
            if (!KeepWaiting(quiet, POLLOUT)) return -1;
            continue;
        }
        sent += static_cast<std::size_t>(n);
        quiet = StartQuiet();
    }
    if (Clock::now() - m_lastPump >= kPumpWhileBusy && !Pump()) {
        Fail(WSAEINTR);
        return -1;
    }
    return static_cast<int>(size);
}

// One write: the number of bytes that went out; 0 when the socket must wait first; -1 on a
// failure (recorded).
long TcpSocket::WriteSome(const char* data, std::size_t size) {
    if (m_ssl) {
        ERR_clear_error();
        const int n =
            SSL_write(m_ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int reason = SSL_get_error(m_ssl, n);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) return 0;
        Fail(reason == SSL_ERROR_SYSCALL && errno != 0 ? WsaErrorFromErrno(errno) : WSAECONNRESET);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        Fail(WsaErrorFromErrno(n < 0 ? errno : EPIPE));
        return -1;
    }
}

int TcpSocket::Receive(char* buffer, std::size_t size) {
    return m_deflate ? ReceiveInflated(buffer, size) : ReceiveWire(buffer, size);
}

int TcpSocket::ReceiveWire(char* buffer, std::size_t size) {
    if (!Usable()) return -1;
    if (size == 0) return 0;
    if (Clock::now() - m_lastPump >= kPumpWhileBusy && !Pump()) {
        Fail(WSAEINTR);
        return -1;
    }
    if (m_ssl) return ReceiveTls(buffer, size);
    const Quiet quiet = StartQuiet();
    for (;;) {
        // Delayed acknowledgements would hold a server that writes its reply in small pieces
        // for the length of the acknowledgement timer; re-arming quick acks before each receive
        // keeps every exchange at the server's own speed.
        SetOption(m_fd, IPPROTO_TCP, TCP_QUICKACK, 1);
        ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!KeepWaiting(quiet, POLLIN)) return -1;
            continue;
        }
        Fail(WsaErrorFromErrno(errno));
        return -1;
    }
}

// After a slice passed without progress: pumps, and tells whether to wait another slice. The
// idle limit counts only the connection's own silence, and bytes that are there are read first.
bool TcpSocket::KeepWaiting(const Quiet& quiet, short events) {
    if (!Pump()) return Fail(WSAEINTR);
    if (m_fd < 0)  // closed from the pump hook
        return Fail(WSAENOTSOCK);
    if (m_idleTimeout.count() > 0 && Silence(quiet) >= m_idleTimeout && !Ready(events))
        return Fail(WSAETIMEDOUT);
    return true;
}

bool TcpSocket::Ready(short events) const {
    // Bytes held for inflating are no sign of life: they may hold only part of a block.
    if (events & POLLIN && WireReadable()) return true;
    pollfd pfd{m_fd, static_cast<short>(events & ~POLLIN), 0};
    return pfd.events != 0 && ::poll(&pfd, 1, 0) > 0;
}

}  // namespace platform
