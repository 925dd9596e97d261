#pragma once
// A blocking TCP stream socket over POSIX sockets. Every call that has to wait keeps calling the
// pump hook (so a window stays live) and can be abandoned by it. Errors are reported as Windows
// Sockets numbers (WsaError.h).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct addrinfo;
struct ssl_st;
struct ssl_ctx_st;

namespace platform {

class DeflateStream;

// Runs while a socket call waits: at least every few milliseconds while nothing arrives, and
// every ~50 ms while data keeps flowing. Returning false abandons the wait: the call fails with
// WSAEINTR and every later call on the same socket fails at once.
using PumpHook = std::function<bool()>;

// The hook used by sockets that were given none; empty by default.
void SetDefaultPumpHook(PumpHook hook);

// What made a TLS handshake fail, as far as it can be told.
enum class TlsFailure {
    None,
    NotTls,        // the server does not speak TLS on this port (a plain-text reply came)
    Untrusted,     // the certificate does not verify against the trust store
    NameMismatch,  // the certificate does not name the host
    Expired,       // the certificate has expired
    Other,
};
// The failure that OpenSSL's verify result (X509_V_OK when the certificate was not the cause) and
// last error code (ERR_peek_last_error, 0 when none) name.
TlsFailure ClassifyTlsFailure(long verifyResult, unsigned long errorCode);

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Creates the stream socket (IPv4; Connect re-creates it for another address family).
    bool Create();

    // Resolves host (a dotted address or a name) and connects to its port. A name that does not
    // resolve fails with WSAEINVAL. Sets TCP_NODELAY on the connection.
    bool Connect(const std::string& host, unsigned short port);

    // Sends every byte; returns size, or -1 on error. Never raises SIGPIPE.
    int Send(const char* data, std::size_t size);

    // Waits until some bytes arrived; returns their number, 0 on an orderly close, -1 on error.
    // TCP_QUICKACK is re-armed before each receive so small replies are acknowledged at once.
    int Receive(char* buffer, std::size_t size);

    // Takes over a connected stream socket (one end of a socket pair, for tests and fuzzing) as
    // if Connect had made it; any socket held before is closed.
    void Attach(int fd);

    // Turns the connection into the client side of a TLS connection (TLS 1.2 or later). The
    // server's certificate must verify against the system's trust store (OpenSSL's default
    // places; the variables SSL_CERT_FILE and SSL_CERT_DIR name others) and name host (a name,
    // or an address literal). False when the handshake fails or the certificate is refused:
    // error then tells why (OpenSSL's English text) and the socket is closed. From then on Send
    // and Receive carry the bytes through TLS.
    bool StartTls(const std::string& host, std::string& error);
    bool IsTls() const { return m_ssl != nullptr; }
    // What made the last StartTls fail (None after one that succeeded).
    TlsFailure LastTlsFailure() const { return m_tlsFailure; }

    // From now on Send compresses and Receive inflates, with DEFLATE (RFC 8054: after the server
    // answered COMPRESS DEFLATE with 206), over TLS when that is on; received holds bytes of the
    // compressed stream read already. False when zlib could not start. A received stream that
    // cannot be inflated, or that ends in the middle of a block, fails with kBrokenCompression.
    // Close ends it.
    bool StartCompression(std::string_view received = {});
    bool IsCompressed() const { return m_deflate != nullptr; }
    // Of a compressed connection: the bytes received over the network, and what they inflated to.
    std::uint64_t CompressedBytesReceived() const;
    std::uint64_t InflatedBytesReceived() const;

    // What the TLS layer's reads and writes go through: the socket, and whether a receive
    // may wait.
    struct TlsIo {
        int fd = -1;
        bool dontWait = false;
        bool ended = false;  // the server closed its side
    };

    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // True when bytes (or the end of the stream) can be received without waiting. Of a
    // compressed connection: bytes received and not inflated yet count, though they may hold only
    // part of a block.
    bool Readable() const;

    // The Windows Sockets number of the last failure of this socket; 0 when none.
    int LastError() const { return m_nLastError; }

    void SetPumpHook(PumpHook hook) { m_pump = std::move(hook); }

    // Abandons the current wait (if any) and every later call. Safe from the pump hook or
    // another thread.
    void Abandon() { m_bAbandoned = true; }
    bool Abandoned() const { return m_bAbandoned; }

    // A wait that sees no byte for this long fails with WSAETIMEDOUT; zero waits without limit.
    // Only the connection's own silence counts: time spent inside the pump hook (where a nested
    // dialog's event loop may run for minutes) does not, and bytes that arrived meanwhile are
    // always read. Connecting has its own limit of the same length (30 s when this is zero).
    void SetIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

private:
    enum class Wait { Ready, Failed };
    // The start of a wait, for measuring how long the connection itself stayed silent.
    struct Quiet {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::duration pumpedBefore;
    };
    Quiet StartQuiet() const;
    // The time since q began that was not spent inside the pump hook.
    std::chrono::steady_clock::duration Silence(const Quiet& q) const;
    Wait WaitFor(short events, std::chrono::milliseconds limit);
    bool Pump();
    // events: what the wait is for (poll's POLLIN, POLLOUT); a socket ready for them at the limit
    // goes on.
    bool KeepWaiting(const Quiet& quiet, short events);
    bool Ready(short events) const;
    bool Fail(int wsaError);
    // False (with the error recorded) once the socket was abandoned or closed.
    bool Usable();
    bool ConnectOne(const void* addr, unsigned addrLen, int family);
    void MakeConnected();
    int Resolve(const std::string& host, const std::string& service, const ::addrinfo& hints,
                ::addrinfo*& list, int& systemError);

    // The bytes as they go over the network (through TLS when that is on).
    int SendWire(const char* data, std::size_t size);
    int ReceiveWire(char* buffer, std::size_t size);
    bool WireReadable() const;
    int ReceiveInflated(char* buffer, std::size_t size);
    long WriteSome(const char* data, std::size_t size);
    int ReceiveTls(char* buffer, std::size_t size);

    int m_fd = -1;
    ::ssl_ctx_st* m_ctx = nullptr;
    ::ssl_st* m_ssl = nullptr;
    TlsIo m_tlsIo;
    int m_nLastError = 0;
    TlsFailure m_tlsFailure = TlsFailure::None;
    std::unique_ptr<DeflateStream> m_deflate;
    PumpHook m_pump;
    std::atomic<bool> m_bAbandoned{false};
    std::chrono::milliseconds m_idleTimeout{60000};
    std::chrono::steady_clock::time_point m_lastPump{};
    std::chrono::steady_clock::duration m_pumped{};  // spent inside the pump hook, in all
};

}  // namespace platform
