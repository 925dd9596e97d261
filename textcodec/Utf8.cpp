#include "textcodec/Utf8.h"

#include <iconv.h>

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "platform/SjisExt.h"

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

// The bytes of UTF-8 given to iconv at a time (see Utf8ToSjis).
constexpr std::size_t kMinPiece = 64, kMaxPiece = 65536;

// The code point of the well-formed sequence of length bytes at s.
char32_t CodePoint(const uchar* s, int length) {
    if (length == 1) return s[0];
    char32_t cp = s[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = cp << 6 | (s[k] & 0x3F);
    return cp;
}

// Characters code page 932 takes in, but gives back as another character: the yen sign and the
// overline (read back as '\' and '~') and the tag characters of flag sequences (dropped). They
// are kept as extension units instead. The JIS variants 〜, −, ‖, —, ¢, £ and ¬ are not among
// them: code page 932 writes them as ～, －, ∥, ―, ￠, ￡ and ￢, the same Shift-JIS characters.
bool IsAltered(const uchar* s, int length) {
    switch (length) {
    case 2:
        return s[0] == 0xC2 && s[1] == 0xA5;
    case 3:
        return s[0] == 0xE2 && s[1] == 0x80 && s[2] == 0xBE;
    case 4:
        return s[0] == 0xF3 && s[1] == 0xA0 && (s[2] & 0xFE) == 0x80;
    default:
        return false;
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Utf8ToSjis(std::string_view utf8, std::size_t* pnHeld) {
    if (pnHeld) *pnHeld = 0;
    utf8 = utf8.substr(0, utf8.find('\0'));  // a zero-terminated text ends at its first zero byte
    thread_local CIconv converter("CP932", "UTF-8");
    const auto* s = reinterpret_cast<const uchar*>(utf8.data());
    const std::size_t n = utf8.size();
    // No character takes more bytes in code page 932 than in UTF-8; an extension unit may, so
    // the buffer grows when one is written.
    std::string out(n, '\0');
    std::size_t written = 0;
    auto room = [&](std::size_t k, std::size_t inputLeft) {
        if (out.size() < written + k + inputLeft) out.resize(written + k + inputLeft + n / 4);
    };
    auto putExtension = [&](const uchar* at, int length, std::size_t inputLeft) {
        room(platform::kSjisExtLength, inputLeft);
        std::string unit;
        platform::AppendSjisExt(unit, CodePoint(at, length));
        out.replace(written, unit.size(), unit);
        written += unit.size();
    };
    std::size_t i = 0;
    while (i < n) {
        // The run of well-formed sequences from i goes to iconv in one piece.
        std::size_t end = i;
        int length = 0;
        while (end < n && (length = SequenceLength(s + end, n - end)) > 0 &&
               !(length > 1 && IsAltered(s + end, length)))
            end += length;
        if (end > i) {
            if (!converter.Usable()) return std::string(n, '?');
            char* src = const_cast<char*>(utf8.data() + i);
            std::size_t srcLeft = end - i;
            // iconv may take a whole piece again after it stops at a character it cannot write,
            // so after one the pieces start small, and grow again while they go through whole.
            std::size_t window = kMaxPiece;
            while (srcLeft > 0) {
                room(0, srcLeft);
                std::size_t piece = std::min(srcLeft, window);
                while (piece < srcLeft && (static_cast<uchar>(src[piece]) & 0xC0) == 0x80) ++piece;
                std::size_t pieceLeft = piece;
                char* dst = out.data() + written;
                std::size_t dstLeft = out.size() - written;
                const std::size_t rc = iconv(converter.Handle(), &src, &pieceLeft, &dst, &dstLeft);
                written = static_cast<std::size_t>(dst - out.data());
                srcLeft -= piece - pieceLeft;
                if (rc != static_cast<std::size_t>(-1)) {
                    window = std::min(window * 2, kMaxPiece);
                    continue;
                }
                window = kMinPiece;
                // A character code page 932 has no code for.
                const auto* at = reinterpret_cast<const uchar*>(src);
                const int skip = std::max(SequenceLength(at, srcLeft), 1);
                const bool bom = skip == 3 && at[0] == 0xEF && at[1] == 0xBB && at[2] == 0xBF;
                if (skip == 1) {
                    out[written++] = '?';
                } else if (!bom) {
                    putExtension(at, skip, srcLeft);
                }
                src += skip;
                srcLeft -= static_cast<std::size_t>(skip);
            }
            i = end;
        }
        if (i >= n) break;
        if (length > 1) {  // a character code page 932 would alter
            putExtension(s + i, length, n - i);
            i += static_cast<std::size_t>(length);
            continue;
        }
        if (length < 0 && pnHeld) {
            *pnHeld = n - i;
            break;
        }
        room(1, n - i);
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
    std::string out(sjis.size() * 3, '\0');  // no character takes more than three bytes per byte
    char* src = const_cast<char*>(sjis.data());
    std::size_t srcLeft = sjis.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    std::string extension;
    while (srcLeft > 0) {
        if (iconv(converter.Handle(), &src, &srcLeft, &dst, &dstLeft) !=
            static_cast<std::size_t>(-1))
            break;
        // A byte that begins no character, or a lead byte the text ends after. An extension unit
        // gives its character; a broken one the replacement character.
        std::size_t skip = 1;
        extension.clear();
        if (platform::IsSjisExtLead(static_cast<uchar>(*src))) {
            const std::string_view rest(src, srcLeft);
            const platform::SjisExtChar c = platform::DecodeSjisExt(rest, 0);
            AppendUtf8(extension, c.cp ? c.cp : U'\uFFFD');
            skip = c.length;
        } else {
            extension = "?";
        }
        std::memcpy(dst, extension.data(), extension.size());
        dst += extension.size();
        dstLeft -= extension.size();
        src += skip;
        srcLeft -= skip;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

bool IsUtf8Charset(std::string_view charset) {
    return (charset.size() == 5 && strncasecmp(charset.data(), "utf-8", 5) == 0) ||
           (charset.size() == 4 && strncasecmp(charset.data(), "utf8", 4) == 0);
}

}  // namespace textcodec
