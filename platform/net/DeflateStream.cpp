/*
 * Compress sends the caller's bytes through one deflate stream, flushing on every call and adding
 * the output to out in 16 KiB pieces. Give adds received bytes to m_held. Inflate runs one inflate
 * stream over the part of m_held not used yet and moves m_nHeldBegin past what zlib took. Both
 * zlib streams live in Streams, which ends only the ones that were set up.
 */
#include "platform/net/DeflateStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace platform {
namespace {

// Raw DEFLATE: a negative window size leaves out the zlib header and checksum (RFC 8054).
constexpr int kWindowBits = -15;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kPiece = 16 * 1024;
// zlib counts in uInt.
constexpr std::size_t kMaxAvail = UINT_MAX;

// zlib takes a non-const pointer even for input; the cast lets const data be passed in.
unsigned char* Bytes(const char* data) {
    return reinterpret_cast<unsigned char*>(const_cast<char*>(data));
}

}  // namespace

struct DeflateStream::Streams {
    z_stream out{};
    z_stream in{};
    // Records a successful init, so the destructor ends only streams that exist.
    bool bOut = false;
    bool bIn = false;
    ~Streams() {
        if (bOut) deflateEnd(&out);
        if (bIn) inflateEnd(&in);
    }
};

DeflateStream::DeflateStream() : m_z(std::make_unique<Streams>()) {
    m_z->bOut = deflateInit2(&m_z->out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits,
                             kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    m_z->bIn = inflateInit2(&m_z->in, kWindowBits) == Z_OK;
}

DeflateStream::~DeflateStream() = default;

bool DeflateStream::Ready() const { return m_z->bOut && m_z->bIn; }

bool DeflateStream::Compress(const char* data, std::size_t size, std::string& out) {
    if (!m_z->bOut) return false;
    z_stream& z = m_z->out;
    char piece[kPiece];
    do {
        // Input larger than uInt is fed in slices. An empty call still runs the loop once, so it
        // still flushes.
        const std::size_t take = std::min(size, kMaxAvail);
        z.next_in = Bytes(data);
        z.avail_in = static_cast<uInt>(take);
        data += take;
        size -= take;
        // With room left in the piece after the flush, everything given went out.
        do {
            z.next_out = Bytes(piece);
            z.avail_out = sizeof piece;
            const int result = deflate(&z, Z_SYNC_FLUSH);
            // Z_BUF_ERROR here only means zlib could make no progress, such as when nothing was
            // left to flush, so it is not a failure.
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
            out.append(piece, sizeof piece - z.avail_out);
        } while (z.avail_out == 0);
    } while (size > 0);
    return true;
}

void DeflateStream::Give(const char* data, std::size_t size) {
    // When every held byte has been inflated, the buffer is emptied so that it does not keep
    // growing.
    if (m_nHeldBegin == m_held.size()) {
        m_held.clear();
        m_nHeldBegin = 0;
    }
    m_held.insert(m_held.end(), data, data + size);
    m_nCompressed += size;
}

std::size_t DeflateStream::Inflate(char* buffer, std::size_t size) {
    if (!m_z->bIn) m_bBroken = true;
    z_stream& z = m_z->in;
    std::size_t made = 0;
    // Loops until some output is made, since inflate may use up input without producing any bytes.
    while (made == 0 && size > 0 && HoldsInput() && !m_bBroken) {
        // Nothing may follow the last block.
        if (m_bEnded) {
            m_bBroken = true;
            break;
        }
        const std::size_t held = std::min(m_held.size() - m_nHeldBegin, kMaxAvail);
        const std::size_t room = std::min(size, kMaxAvail);
        z.next_in = Bytes(m_held.data() + m_nHeldBegin);
        z.avail_in = static_cast<uInt>(held);
        z.next_out = Bytes(buffer);
        z.avail_out = static_cast<uInt>(room);
        const int result = inflate(&z, Z_SYNC_FLUSH);
        const std::size_t taken = held - z.avail_in;
        made = room - z.avail_out;
        m_nHeldBegin += taken;
        if (result == Z_STREAM_END)
            m_bEnded = true;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            m_bBroken = true;
        if (taken == 0 && made == 0) break;  // no progress: more input is needed
    }
    // Once the stream is broken, output made in this call is dropped as well.
    if (m_bBroken) return 0;
    m_nInflated += made;
    return made;
}

bool DeflateStream::AtBlockBoundary() const {
    // zlib adds 128 to data_type when inflate stopped right after a block (or before the first).
    if (m_bEnded || m_nCompressed == 0) return !HoldsInput();
    return !HoldsInput() && (m_z->in.data_type & 128) != 0;
}

}  // namespace platform
