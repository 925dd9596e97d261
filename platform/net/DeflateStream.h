#pragma once
// The two directions of a connection compressed with DEFLATE (RFC 1951, raw: no zlib header or
// checksum), as NNTP's COMPRESS DEFLATE (RFC 8054) has them. What is sent is compressed and
// flushed at once, so the server can read each command whole; what is received is inflated piece
// by piece as it comes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DeflateStream {
public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // False when zlib could not set up its streams (out of memory).
    bool Ready() const;

    // data compressed and flushed to a byte boundary (Z_SYNC_FLUSH): the receiver can inflate all
    // of it at once. False when zlib failed.
    bool Compress(const char* data, std::size_t size, std::string& out);

    // Holds bytes received, to be inflated by Inflate.
    void Give(const char* data, std::size_t size);
    // Inflates what it holds into buffer: the number of bytes made (0 when it needs more input,
    // or the stream is Broken).
    std::size_t Inflate(char* buffer, std::size_t size);
    // True when the received stream is not DEFLATE, or goes on after its last block.
    bool Broken() const { return m_bBroken; }
    // True when bytes received are held, not inflated yet.
    bool HoldsInput() const { return m_nHeldBegin < m_held.size(); }
    // True when the received stream stopped between two blocks (or ended after its last one),
    // where a sender may have flushed: false in the middle of a block.
    bool AtBlockBoundary() const;

    // Bytes received and bytes they inflated to, in all.
    std::uint64_t CompressedBytes() const { return m_nCompressed; }
    std::uint64_t InflatedBytes() const { return m_nInflated; }

private:
    struct Streams;
    std::unique_ptr<Streams> m_z;
    std::vector<char> m_held;  // received bytes; m_held[m_nHeldBegin, end) not inflated yet
    std::size_t m_nHeldBegin = 0;
    bool m_bBroken = false;
    bool m_bEnded = false;  // the last block was inflated
    std::uint64_t m_nCompressed = 0;
    std::uint64_t m_nInflated = 0;
};

}  // namespace platform
