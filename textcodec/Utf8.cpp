#include "textcodec/Utf8.h"

#include <iconv.h>

#include <strings.h>
#include <algorithm>

#include "textcodec/Codec.h"

namespace textcodec {
namespace {

using uchar = unsigned char;

// One conversion descriptor per thread and direction, opened on first use.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv() {
        if (Usable()) iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    bool Usable() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Length of the well-formed UTF-8 sequence at the start of s (1 to 4), 0 when the bytes there do
// not begin one, and -1 when they begin one that the end of s cuts off.
int SequenceLength(const uchar* s, std::size_t n) {
    const uchar b = s[0];
    int length = 0;
    uchar low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (static_cast<std::size_t>(k) >= n) return -1;
        const uchar lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (s[k] < lo || s[k] > hi) return 0;
    }
    return length;
}

}  // namespace

std::string Utf8ToSjis(std::string_view utf8, std::size_t* pnHeld) {
    if (pnHeld) *pnHeld = 0;
    utf8 = utf8.substr(0, utf8.find('\0'));  // a zero-terminated text ends at its first zero byte
    thread_local CIconv converter("CP932", "UTF-8");
    const auto* s = reinterpret_cast<const uchar*>(utf8.data());
    const std::size_t n = utf8.size();
    std::string out(n, '\0');
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < n) {
        // The run of well-formed sequences from i goes to iconv in one piece.
        std::size_t end = i;
        int length = 0;
        while (end < n && (length = SequenceLength(s + end, n - end)) > 0) end += length;
        if (end > i) {
            if (!converter.Usable()) return std::string(n, '?');
            char* src = const_cast<char*>(utf8.data() + i);
            std::size_t srcLeft = end - i;
            while (srcLeft > 0) {
                char* dst = out.data() + written;
                std::size_t dstLeft = n - written;
                const std::size_t rc = iconv(converter.Handle(), &src, &srcLeft, &dst, &dstLeft);
                written = static_cast<std::size_t>(dst - out.data());
                if (rc != static_cast<std::size_t>(-1)) break;
                // A character code page 932 has no code for (E2BIG cannot happen: no character
                // takes more bytes in code page 932 than in UTF-8).
                const auto* at = reinterpret_cast<const uchar*>(src);
                const int skip = std::max(SequenceLength(at, srcLeft), 1);
                const bool bom = skip == 3 && at[0] == 0xEF && at[1] == 0xBB && at[2] == 0xBF;
                if (skip == 1) {
                    out[written++] = '?';
                } else if (!bom) {
                    out[written++] = kGetaSjis[0];
                    out[written++] = kGetaSjis[1];
                }
                src += skip;
                srcLeft -= static_cast<std::size_t>(skip);
            }
            i = end;
        }
        if (i >= n) break;
        if (length < 0 && pnHeld) {
            *pnHeld = n - i;
            break;
        }
        out[written++] = '?';  // a byte outside any sequence
        ++i;
    }
    out.resize(written);
    return out;
}

std::string SjisToUtf8(std::string_view sjis) {
    thread_local CIconv converter("UTF-8", "CP932");
    if (!converter.Usable()) return std::string(sjis.size(), '?');
    iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
    std::string out(sjis.size() * 3, '\0');  // no character takes more than three bytes in UTF-8
    char* src = const_cast<char*>(sjis.data());
    std::size_t srcLeft = sjis.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(converter.Handle(), &src, &srcLeft, &dst, &dstLeft) !=
            static_cast<std::size_t>(-1))
            break;
        // A byte that begins no character, or a lead byte the text ends after.
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

bool IsUtf8Charset(std::string_view charset) {
    return (charset.size() == 5 && strncasecmp(charset.data(), "utf-8", 5) == 0) ||
           (charset.size() == 4 && strncasecmp(charset.data(), "utf8", 4) == 0);
}

}  // namespace textcodec
