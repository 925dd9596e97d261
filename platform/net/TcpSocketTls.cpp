// The TLS side of TcpSocket: the client handshake over the socket's own BIO, encrypted receives,
// and what a failed handshake is told as.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"

namespace platform {
namespace {

// Re-armed before every TLS read, as ReceiveWire does for plain reads. A failure is ignored and
// only leaves the usual delayed acknowledgements.
void QuickAck(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// The socket under TLS. OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on
// a connection the server has closed; this one sends as the plain connection does, and a
// receive can be told not to wait.
int TlsSend(BIO* bio, const char* data, int size) {
    // The BIO's data is the socket's m_tlsIo, set by StartTls. It lasts as long as the SSL object
    // because Close, which the destructor calls, frees m_ssl.
    const auto* io = static_cast<const TcpSocket::TlsIo*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(io->fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    // EAGAIN comes when the send-timeout slice set in MakeConnected passes. The retry flag makes
    // SSL_write report WANT_WRITE, which WriteSome turns into 0, so SendWire pumps and tries
    // again. Any other error leaves errno for WriteSome to map.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int TlsReceive(BIO* bio, char* buffer, int size) {
    // dontWait adds MSG_DONTWAIT, so the draining loop in ReceiveTls never blocks a slice.
    auto* io = static_cast<TcpSocket::TlsIo*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n =
        ::recv(io->fd, buffer, static_cast<std::size_t>(size), io->dontWait ? MSG_DONTWAIT : 0);
    // A zero read records that the server closed its side; TlsControl reports this to
    // BIO_CTRL_EOF.
    if (n == 0)
        io->ended = true;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long TlsControl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return static_cast<const TcpSocket::TlsIo*>(BIO_get_data(bio))->ended ? 1 : 0;
    default:
        return 0;
    }
}

BIO_METHOD* TlsSocketMethod() {
    // Built once, by static initialisation. When any setter fails, the method is freed and null
    // comes back, which StartTls refuses as TLS not available.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nntp socket");
        if (m && (BIO_meth_set_write(m, TlsSend) != 1 || BIO_meth_set_read(m, TlsReceive) != 1 ||
                  BIO_meth_set_ctrl(m, TlsControl) != 1)) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

}  // namespace

// The verify result decides first: any failure other than a name mismatch or expiry counts as
// Untrusted. Only for a certificate that passed does the error code decide. The listed reasons
// mark a server whose first bytes were no TLS record. Anything else, errorCode 0 included, is
// Other.
TlsFailure ClassifyTlsFailure(long verifyResult, unsigned long errorCode) {
    switch (verifyResult) {
    case X509_V_OK:
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsFailure::NameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsFailure::Expired;
    default:
        return TlsFailure::Untrusted;
    }
    if (ERR_GET_LIB(errorCode) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(errorCode)) {
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_UNKNOWN_PROTOCOL:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_RECORD_LENGTH_MISMATCH:
            return TlsFailure::NotTls;
        default:
            break;
        }
    }
    return TlsFailure::Other;
}

bool TcpSocket::StartTls(const std::string& host, std::string& error) {
    error.clear();
    m_tlsFailure = TlsFailure::None;
    if (!Usable() || m_ssl) {
        error = m_ssl ? "the connection is encrypted already" : "no connection";
        return false;
    }
    // Every later failure closes the socket, freeing any context and SSL object made so far, and
    // records WSAECONNABORTED.
    auto refuse = [&](std::string why, TlsFailure failure = TlsFailure::Other) {
        error = std::move(why);
        m_tlsFailure = failure;
        Close();
        Fail(WSAECONNABORTED);
        return false;
    };
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx) return refuse("TLS is not available");
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    // A server that closes without close_notify then ends the stream, which ReceiveTls reports as
    // 0, instead of failing the read.
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Records are read as many at a time as have arrived, not header and body one by one.
    SSL_CTX_set_read_ahead(m_ctx, 1);
    if (SSL_CTX_set_default_verify_paths(m_ctx) != 1)
        return refuse("the system's trusted certificates cannot be read");
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    m_ssl = SSL_new(m_ctx);
    BIO* bio = TlsSocketMethod() ? BIO_new(TlsSocketMethod()) : nullptr;
    if (!m_ssl || !bio) {
        BIO_free(bio);
        return refuse("TLS is not available");
    }
    // The BIO keeps this member's address, so the socket must not move while TLS is on; copying it
    // is deleted.
    m_tlsIo = TlsIo{m_fd};
    BIO_set_data(bio, &m_tlsIo);
    BIO_set_init(bio, 1);
    // One BIO serves both directions; the SSL object owns it from here and frees it with m_ssl.
    SSL_set_bio(m_ssl, bio, bio);
    in6_addr address6{};
    in_addr address4{};
    // An address literal is checked against the certificate's IP entries and sends no SNI. A name
    // is sent as SNI and checked as the host name.
    const bool literal = ::inet_pton(AF_INET, host.c_str(), &address4) == 1 ||
                         ::inet_pton(AF_INET6, host.c_str(), &address6) == 1;
    const bool named = literal
                           ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1
                           : SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1 &&
                                 SSL_set1_host(m_ssl, host.c_str()) == 1;
    if (!named) return refuse("the server name cannot be checked: " + host);
    // One quiet period covers the whole handshake, so the idle timeout counts all its silence, not
    // each round trip.
    const Quiet quiet = StartQuiet();
    for (;;) {
        ERR_clear_error();
        const int r = SSL_connect(m_ssl);
        if (r == 1) return true;
        const int reason = SSL_get_error(m_ssl, r);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            if (!KeepWaiting(quiet, POLLIN | POLLOUT))
                return refuse("the server did not complete the TLS handshake");
            continue;
        }
        // Read before the error text because a refused certificate also leaves an SSL error
        // queued; the verify reason takes precedence.
        const long verified = SSL_get_verify_result(m_ssl);
        const unsigned long code = ERR_peek_last_error();
        const TlsFailure failure = ClassifyTlsFailure(verified, code);
        if (verified != X509_V_OK)
            return refuse(
                std::string("certificate refused: ") + X509_verify_cert_error_string(verified),
                failure);
        char text[256] = "the TLS handshake failed";
        if (code) ERR_error_string_n(code, text, sizeof text);
        return refuse(text, failure);
    }
}

int TcpSocket::ReceiveTls(char* buffer, std::size_t size) {
    const Quiet quiet = StartQuiet();
    for (;;) {
        QuickAck(m_fd);
        ERR_clear_error();
        // SSL_read takes an int, so each read asks for at most 2^30 bytes and returns a short
        // count beyond that.
        int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (n > 0) {
            // A server writes many small replies, each its own record: everything already
            // received goes out in one piece.
            // The socket does not wait meanwhile: a record only partly received stays for the
            // next call.
            std::size_t taken = static_cast<std::size_t>(n);
            // Read-ahead may hold part of the next record, which SSL_has_pending still reports.
            // Without dontWait, the next SSL_read would block a slice waiting for the rest of that
            // record.
            m_tlsIo.dontWait = true;
            while (taken < size && SSL_has_pending(m_ssl) == 1) {
                n = SSL_read(m_ssl, buffer + taken,
                             static_cast<int>(std::min<std::size_t>(size - taken, 1 << 30)));
                if (n <= 0) break;
                taken += static_cast<std::size_t>(n);
            }
            m_tlsIo.dontWait = false;
            ERR_clear_error();
            return static_cast<int>(taken);
        }
        const int reason = SSL_get_error(m_ssl, n);
        // close_notify, or a plain close under SSL_OP_IGNORE_UNEXPECTED_EOF, becomes 0, the
        // orderly close Receive promises.
        if (reason == SSL_ERROR_ZERO_RETURN) return 0;
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            if (!KeepWaiting(quiet, POLLIN)) return -1;
            continue;
        }
        Fail(reason == SSL_ERROR_SYSCALL && errno != 0 ? WsaErrorFromErrno(errno) : WSAECONNRESET);
        return -1;
    }
}

}  // namespace platform
