// The compressed layer of a connection (RFC 8054): between the bytes a caller sends and receives
// and those on the network (or in TLS).
#include "platform/net/DeflateStream.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/WsaError.h"

namespace platform {

bool TcpSocket::StartCompression(std::string_view received) {
    if (!Usable()) return false;
    auto deflate = std::make_unique<DeflateStream>();
    if (!deflate->Ready()) return Fail(WSAENOBUFS);
    deflate->Give(received.data(), received.size());
    m_deflate = std::move(deflate);
    return true;
}

std::uint64_t TcpSocket::CompressedBytesReceived() const {
    return m_deflate ? m_deflate->CompressedBytes() : 0;
}

std::uint64_t TcpSocket::InflatedBytesReceived() const {
    return m_deflate ? m_deflate->InflatedBytes() : 0;
}

// Inflates what was received, receiving more while that makes nothing yet. A stream that ends in
// the middle of a block was cut short: it fails, as one that cannot be inflated does.
int TcpSocket::ReceiveInflated(char* buffer, std::size_t size) {
    if (!Usable()) return -1;
    if (size == 0) return 0;
    char wire[16 * 1024];
    for (;;) {
        const std::size_t made = m_deflate->Inflate(buffer, size);
        if (made > 0) return static_cast<int>(made);
        if (m_deflate->Broken()) {
            Fail(kBrokenCompression);
            return -1;
        }
        const int n = ReceiveWire(wire, sizeof wire);
        if (n < 0) return -1;
        if (n == 0) {
            if (m_deflate->AtBlockBoundary()) return 0;
            Fail(kBrokenCompression);
            return -1;
        }
        m_deflate->Give(wire, static_cast<std::size_t>(n));
    }
}

}  // namespace platform
