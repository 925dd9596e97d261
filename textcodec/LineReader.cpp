// Reading a file line by line, a double-byte character never cut.
#include <cstring>

#include "textcodec/CFile.h"
#include "textcodec/Codec.h"
#include "textcodec/CodecTables.h"

namespace textcodec {
using namespace detail;

namespace {

// True when the byte before end is a lead byte whose trail byte is at end, begin being the start
// of a character: a byte outside the lead range always ends a character, so only the parity of
// the run of lead-range bytes just before end decides.
bool EndsInLeadByte(const uchar* begin, const uchar* end) {
    const uchar* p = end;
    while (p > begin && kTables.lead[p[-1]]) --p;
    return ((end - p) & 1) != 0;
}

// The first NUL, LF or CR of [begin, end) that starts a character, begin being the start of one;
// end when there is none. The bytes are found by memchr, so the walk costs little per byte.
const uchar* FindLineStop(const uchar* begin, const uchar* end) {
    for (const uchar* from = begin;;) {
        const uchar* stop = end;
        for (const int c : {int('\n'), int('\r'), 0}) {
            if (const void* hit = std::memchr(from, c, static_cast<std::size_t>(stop - from)))
                stop = static_cast<const uchar*>(hit);
        }
        if (stop == end || !EndsInLeadByte(begin, stop)) return stop;
        from = stop + 1;  // the trail byte of a double-byte character
    }
}

}  // namespace

const char* ReadLine(CFile& file, char* buffer, std::size_t size) {
    const std::size_t cap = size - 1;
    std::size_t len = 0;
    buffer[0] = '\0';
    for (;;) {
        // The characters of the line in what the file holds read ahead, taken in one copy.
        const std::string_view held = file.Held();
        if (held.empty()) {
            if (len == 0) return nullptr;
            break;
        }
        const auto* s = reinterpret_cast<const uchar*>(held.data());
        const std::size_t n = held.size();
        const uchar* const stop = FindLineStop(s, s + n);
        std::size_t take = static_cast<std::size_t>(stop - s);
        // A full buffer, or a double-byte character that no longer fits, ends this piece of a
        // long line; the rest comes with the next call.
        const bool bFull = take > cap - len;
        if (bFull) {
            take = cap - len;
            if (EndsInLeadByte(s, s + take)) --take;
        }
        // A lead byte at the end of what is held: its trail byte comes with the next read.
        const bool bLeadLast = !bFull && take == n && EndsInLeadByte(s, s + n);
        if (bLeadLast) --take;
        std::memcpy(buffer + len, s, take);
        len += take;
        file.Take(take);
        if (bFull) break;
        if (bLeadLast) {
            if (len + 2 > cap) break;
            buffer[len++] = static_cast<char>(s[take]);
            file.Take(1);
            const int trail = file.GetByte();
            if (trail >= 0) buffer[len++] = static_cast<char>(trail);
            continue;
        }
        if (take == n) continue;
        const uchar c = *stop;
        file.Take(1);
        if (c == 0) {
            buffer[0] = '\0';
            return nullptr;
        }
        if (c == '\r' && file.PeekByte() == '\n') file.GetByte();
        break;
    }
    buffer[len] = '\0';
    return buffer;
}

bool ReadWholeLine(CFile& file, std::string& line) {
    line.clear();
    // Runs of ordinary bytes are taken from the file's buffer at once.
    for (;;) {
        const std::string_view held = file.Held();
        if (held.empty()) return !line.empty();
        const auto* s = reinterpret_cast<const uchar*>(held.data());
        const std::size_t n = held.size();
        std::size_t start = 0;
        std::size_t i = 0;
        bool bLeadAtEnd = false;
        for (; i < n; ++i) {
            const uchar c = s[i];
            if (c == 0) {
                line.append(held.data() + start, i - start);
                start = i + 1;
            } else if (c == '\r' || c == '\n') {
                line.append(held.data() + start, i - start);
                file.Take(i + 1);
                if (c == '\r' && file.PeekByte() == '\n') file.GetByte();
                return true;
            } else if (kTables.lead[c]) {
                if (i + 1 == n) {
                    bLeadAtEnd = true;  // its trail byte is in the next part of the file
                } else if (s[i + 1] != 0) {
                    ++i;  // the byte after a lead byte travels with it, whatever it is
                }
            }
        }
        line.append(held.data() + start, n - start);
        file.Take(n);
        if (bLeadAtEnd) {
            const int trail = file.PeekByte();
            if (trail > 0) line.push_back(static_cast<char>(file.GetByte()));
        }
    }
}

}  // namespace textcodec
