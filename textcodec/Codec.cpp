#include "textcodec/Codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "textcodec/CFile.h"
#include "textcodec/Utf8.h"

namespace textcodec {
namespace {

using uchar = unsigned char;

struct Tables {
    bool lead[256];
    // Shift-JIS pair -> JIS: first code by lead byte, plus one when the trail byte is >= 0x9F.
    uchar sjisFirst[256];
    uchar sjisSecond[256];
    uchar sjisFirstBump[256];
    // Base64 value of a character: its alphabet index, or the byte itself outside the alphabet.
    uchar base64Value[256];
    // Hexadecimal digit value, or 0xFF when the character is not a digit.
    uchar hexValue[256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.lead[b] = IsLeadByte(static_cast<uchar>(b));
        t.sjisFirst[b] = static_cast<uchar>(b <= 0x9F ? 2 * b - 0xE1 : 2 * b - 0x161);
        t.sjisSecond[b] = static_cast<uchar>(b < 0x7F ? b - 0x1F : b < 0x9F ? b - 0x20 : b - 0x7E);
        t.sjisFirstBump[b] = b >= 0x9F ? 1 : 0;
        uchar v = static_cast<uchar>(b);
        if (b >= 'A' && b <= 'Z')
            v = static_cast<uchar>(b - 'A');
        else if (b >= 'a' && b <= 'z')
            v = static_cast<uchar>(b - 'a' + 26);
        else if (b >= '0' && b <= '9')
            v = static_cast<uchar>(b - '0' + 52);
        else if (b == '+')
            v = 62;
        else if (b == '/')
            v = 63;
        t.base64Value[b] = v;
        t.hexValue[b] = b >= '0' && b <= '9'   ? static_cast<uchar>(b - '0')
                        : b >= 'A' && b <= 'F' ? static_cast<uchar>(b - 'A' + 10)
                        : b >= 'a' && b <= 'f' ? static_cast<uchar>(b - 'a' + 10)
                                               : 0xFF;
    }
    return t;
}

constexpr Tables kTables = MakeTables();

constexpr char kToJis[] = {kEsc, '$', 'B'};
constexpr char kToAscii[] = {kEsc, '(', 'B'};
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kEncodedWordPrefix = "=?ISO-2022-JP?B?";

constexpr bool IsGraphic(unsigned code) { return code >= 0x21 && code <= 0x7E; }

// The JIS codes of the Shift-JIS pair s1 s2, written to o. A pair whose codes would not both be
// 7-bit graphic bytes (the IBM extensions, the user-defined area, broken pairs) gives the geta
// mark instead, so that a double-byte run never holds an 8-bit or control byte.
inline void PutJisPair(uchar s1, uchar s2, char* o) {
    const unsigned first = static_cast<uchar>(kTables.sjisFirst[s1] + kTables.sjisFirstBump[s2]);
    const unsigned second = kTables.sjisSecond[s2];
    const bool bOk = IsGraphic(first) && IsGraphic(second);
    o[0] = static_cast<char>(bOk ? first : kGetaJis[0]);
    o[1] = static_cast<char>(bOk ? second : kGetaJis[1]);
}

// One walk of SjisToJis over the text: with kWrite false it only measures the result, so that
// the result can be made at its exact size before the second walk writes it.
template <bool kWrite>
std::size_t SjisToJisWalk(const uchar* s, std::size_t n, char* o) {
    std::size_t len = 0;
    auto put = [&](const void* p, std::size_t k) {
        if constexpr (kWrite) std::memcpy(o + len, p, k);
        len += k;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && !kTables.lead[s[j]]) ++j;
        put(s + i, j - i);
        if (j == n) break;
        if (j + 1 == n) {
            put(s + j, 1);  // a lead byte with no byte after it stays the byte it is
            break;
        }
        put(kToJis, sizeof kToJis);
        for (; j + 1 < n && kTables.lead[s[j]]; j += 2) {
            if constexpr (kWrite) PutJisPair(s[j], s[j + 1], o + len);
            len += 2;
        }
        put(kToAscii, sizeof kToAscii);
        if (j + 1 == n && kTables.lead[s[j]]) put(s + j++, 1);
        i = j;
    }
    return len;
}

// JisPairToSjis of every pair of two bytes, indexed by the pair as a little-endian word. A pair
// whose result would hold a zero byte (only 8-bit bytes give one) is kept as it is: a zero byte
// would end the text for every reader after it.
struct PairTable {
    std::uint16_t sjis[65536];
};
constexpr PairTable MakePairTable() {
    PairTable t{};
    for (unsigned w = 0; w < 65536; ++w) {
        uchar c1 = static_cast<uchar>(w & 0xFF), c2 = static_cast<uchar>(w >> 8);
        JisPairToSjis(c1, c2);
        t.sjis[w] = c1 == 0 || c2 == 0 ? static_cast<std::uint16_t>(w)
                                       : static_cast<std::uint16_t>(c1 | c2 << 8);
    }
    return t;
}

constexpr PairTable kJisPairs = MakePairTable();

void ConvertJisPairs(const uchar* in, std::size_t count, uchar* out) {
    const PairTable& t = kJisPairs;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t w = static_cast<std::uint16_t>(in[2 * k] | in[2 * k + 1] << 8);
        const std::uint16_t r = t.sjis[w];
        out[2 * k] = static_cast<uchar>(r);
        out[2 * k + 1] = static_cast<uchar>(r >> 8);
    }
}

// Index (0-8) of the first ESC among the eight bytes of w, taken in memory order.
inline std::size_t EscIndex(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        const std::uint64_t x = w ^ (kOnes * static_cast<uchar>(kEsc));
        const std::uint64_t found = (x - kOnes) & ~x & kHighs;
        return found ? static_cast<std::size_t>(std::countr_zero(found)) / 8 : 8;
    } else {
        unsigned char b[8];
        std::memcpy(b, &w, 8);
        std::size_t k = 0;
        while (k < 8 && b[k] != kEsc) ++k;
        return k;
    }
}

// Position of the first ESC in s[i, n), or n.
inline std::size_t FindEsc(const uchar* s, std::size_t i, std::size_t n) {
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (const std::size_t k = EscIndex(w); k < 8) return i + k;
    }
    while (i < n && s[i] != kEsc) ++i;
    return i;
}

// The rows of JIS X 0208 that are not whole: the cells of each that hold a character. Rows 9 to
// 15 and 85 to 94 hold none; 16 to 46 and 48 to 83 all 94.
struct CellRange {
    unsigned row, first, last;
};
constexpr CellRange kJisX0208Cells[] = {
    {1, 1, 94},  {2, 1, 14},  {2, 26, 33}, {2, 42, 48}, {2, 60, 74}, {2, 82, 89}, {2, 94, 94},
    {3, 16, 25}, {3, 33, 58}, {3, 65, 90}, {4, 1, 83},  {5, 1, 86},  {6, 1, 24},  {6, 33, 56},
    {7, 1, 33},  {7, 49, 81}, {8, 1, 32},  {47, 1, 51}, {84, 1, 6},
};

// White space that may stand between two encoded words: blanks, TABs and a fold.
bool IsFoldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EqualIgnoringCase(const char* a, std::string_view b) {
    for (std::size_t k = 0; k < b.size(); ++k) {
        uchar x = static_cast<uchar>(a[k]), y = static_cast<uchar>(b[k]);
        if (x >= 'a' && x <= 'z') x = static_cast<uchar>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<uchar>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string SjisToJis(std::string_view text) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    std::string out(SjisToJisWalk<false>(s, text.size(), nullptr), '\0');
    SjisToJisWalk<true>(s, text.size(), out.data());
    return out;
}

std::string JisToSjis(std::string_view text) {
    bool bDouble = false;
    return JisToSjis(text, bDouble, nullptr);
}

std::string JisToSjis(std::string_view text, bool& bDouble, std::size_t* pnHeld) {
    text = Terminated(text);
    if (pnHeld) *pnHeld = 0;
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (!bDouble) {
        const char* esc = static_cast<const char*>(std::memchr(text.data(), kEsc, n));
        if (!esc) return std::string(text);
        i = static_cast<std::size_t>(esc - text.data());
    }
    // Never longer than the input: pairs stay pairs and escape sequences vanish.
    std::string out(n, '\0');
    auto* o = reinterpret_cast<uchar*>(out.data());
    std::memcpy(o, s, i);
    o += i;
    // Converts the pairs from s[i] on, up to the next pair that starts with ESC. Only the first
    // byte of a pair is looked at: an ESC in second place is converted with its pair.
    auto pairs = [&] {
        while (i + 1 < n) {
            const std::size_t e = FindEsc(s, i, n);
            const std::size_t count = (e - i) / 2;
            ConvertJisPairs(s + i, count, o);
            i += 2 * count;
            o += 2 * count;
            if (i + 1 >= n || i == e) return;
            ConvertJisPairs(s + i, 1, o);  // the ESC is the second byte of this pair
            i += 2;
            o += 2;
        }
    };
    while (i < n) {
        if (s[i] == kEsc) {
            if (i + 2 >= n) {
                // An escape sequence cut off by the end of the text is kept as it is.
                if (pnHeld)
                    *pnHeld = n - i;
                else
                    while (i < n) *o++ = s[i++];
                break;
            }
            // Each designation sets the mode it names; other sequences leave it. The walk then
            // goes on as usual, so a further sequence right after this one is seen too.
            const uchar x = s[i + 1], y = s[i + 2];
            if (x == '(' && (y == 'B' || y == 'J'))
                bDouble = false;
            else if (x == '$' && (y == 'B' || y == '@'))
                bDouble = true;
            i += 3;
            continue;
        }
        if (!bDouble) {
            // Copies up to the next ESC eight bytes at a time. The output never runs ahead of
            // the input, so a whole word written past the ESC stays inside the result and is
            // overwritten by what comes next.
            for (;;) {
                if (i + 8 > n) {
                    while (i < n && s[i] != kEsc) *o++ = s[i++];
                    break;
                }
                std::uint64_t w;
                std::memcpy(&w, s + i, 8);
                std::memcpy(o, &w, 8);
                const std::size_t k = EscIndex(w);
                i += k;
                o += k;
                if (k < 8) break;
            }
        } else {
            pairs();
            // A lone byte left at the end of the text in double-byte mode is kept as it is.
            if (i + 1 == n && s[i] != kEsc) {
                if (pnHeld) {
                    *pnHeld = 1;
                    break;
                }
                *o++ = s[i++];
            }
        }
    }
    out.resize(static_cast<std::size_t>(o - reinterpret_cast<uchar*>(out.data())));
    return out;
}

bool IsJisX0208(unsigned char j1, unsigned char j2) {
    if (!IsGraphic(j1) || !IsGraphic(j2)) return false;
    const unsigned row = j1 - 0x20u, cell = j2 - 0x20u;
    if ((row >= 16 && row <= 46) || (row >= 48 && row <= 83)) return true;  // whole kanji rows
    return std::any_of(
        std::begin(kJisX0208Cells), std::end(kJisX0208Cells),
        [&](const CellRange& r) { return r.row == row && cell >= r.first && cell <= r.last; });
}

std::vector<NonJisCharacter> FindNonJisCharacters(std::string_view sjis) {
    sjis = Terminated(sjis);
    const auto* s = reinterpret_cast<const uchar*>(sjis.data());
    const std::size_t n = sjis.size();
    std::vector<NonJisCharacter> found;
    std::vector<bool> seen;
    auto add = [&](std::size_t at, std::size_t length, bool bSevenBit) {
        const unsigned key = length == 2 ? (s[at] << 8 | s[at + 1]) : s[at];
        if (seen.empty()) seen.resize(0x10000);
        if (seen[key]) return;
        seen[key] = true;
        found.push_back({std::string(sjis.substr(at, length)), bSevenBit});
    };
    for (std::size_t i = 0; i < n;) {
        const uchar c = s[i];
        if (!kTables.lead[c]) {
            if (c >= 0xA1 && c <= 0xDF) add(i, 1, false);  // half-width katakana
            ++i;
            continue;
        }
        if (i + 1 == n) {
            add(i, 1, false);
            break;
        }
        uchar j1 = c, j2 = s[i + 1];
        SjisPairToJis(j1, j2);
        if (!IsGraphic(j1) || !IsGraphic(j2))
            add(i, 2, false);
        else if (!IsJisX0208(j1, j2))
            add(i, 2, true);
        i += 2;
    }
    return found;
}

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

int FindLongestPrefix(std::string_view key, std::string_view text) {
    key = Terminated(key);
    text = Terminated(text);
    std::size_t best = 0;
    for (std::size_t p = 0; p < text.size() && best < key.size(); ++p) {
        if (text[p] != key[0]) continue;
        const std::size_t limit = std::min(key.size(), text.size() - p);
        std::size_t k = 1;
        while (k < limit && text[p + k] == key[k]) ++k;
        best = std::max(best, k);
    }
    return static_cast<int>(best);
}

void Base64EncodeTo(std::string_view data, std::string& out) {
    data = Terminated(data);
    const auto* s = reinterpret_cast<const uchar*>(data.data());
    const std::size_t n = data.size();
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
        *o++ = kBase64Alphabet[v & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const std::uint32_t v = (s[i] << 16) | (two ? s[i + 1] << 8 : 0);
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = two ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

void Base64DecodeTo(std::string_view text, std::string& out) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    std::size_t pad = 0;
    if (n >= 1 && s[n - 1] == '=') pad = 1;
    if (n >= 2 && s[n - 2] == '=') pad = 2;
    const std::size_t start = out.size();
    out.reserve(start + (n + 3) / 4 * 3);
    for (std::size_t i = 0; i < n; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t d = i + k < n ? kTables.base64Value[s[i + k]] : 0;
            v = (v << 6) | d;
        }
        const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                               static_cast<char>(v)};
        for (char b : bytes) {
            if (b == '\0') break;
            out.push_back(b);
        }
    }
    out.resize(out.size() - std::min(pad, out.size() - start));
}

void Base64DecodePieceTo(std::string_view text, std::string& carry, std::string& out) {
    for (const char c : text) {
        // Outside the alphabet a character's value is the character itself.
        const uchar b = static_cast<uchar>(c);
        if (kTables.base64Value[b] != b || c == '=') carry.push_back(c);
    }
    // Runs of whole groups at a time; a group with a pad character ends a run, as the pad count
    // is taken from the end of the text decoded.
    const std::string_view groups(carry.data(), carry.size() / 4 * 4);
    std::size_t start = 0;
    for (std::size_t g = 0; g < groups.size(); g += 4) {
        if (groups.substr(g, 4).find('=') == std::string_view::npos) continue;
        Base64DecodeTo(groups.substr(start, g + 4 - start), out);
        start = g + 4;
    }
    Base64DecodeTo(groups.substr(start), out);
    carry.erase(0, groups.size());
}

std::string QpEncode(std::string_view text) {
    text = Terminated(text);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const uchar b = static_cast<uchar>(ch);
        if (b >= 0x21 && b <= 0x7F && b != '=') {
            out.push_back(ch);
        } else {
            out.push_back('=');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

void QpDecodeCheckedTo(std::string_view text, std::string& out) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n;) {
        if (s[i] == '=' && i + 2 < n && kTables.hexValue[s[i + 1]] != 0xFF &&
            kTables.hexValue[s[i + 2]] != 0xFF) {
            const uchar b =
                static_cast<uchar>(kTables.hexValue[s[i + 1]] << 4 | kTables.hexValue[s[i + 2]]);
            if (b != 0) out.push_back(static_cast<char>(b));
            i += 3;
        } else {
            out.push_back(static_cast<char>(s[i]));
            ++i;
        }
    }
}

void QpDecodeUncheckedTo(std::string_view text, std::string& out) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    out.reserve(out.size() + n);
    auto digit = [](uchar c) -> unsigned {
        return c >= 'a' ? c - 0x57u : c >= 'A' ? c - 0x37u : c - 0x30u;
    };
    for (std::size_t i = 0; i < n;) {
        if (s[i] == '=' && i + 2 < n) {
            const uchar b = static_cast<uchar>((digit(s[i + 1]) << 4 | digit(s[i + 2])) & 0xFF);
            if (b != 0) out.push_back(static_cast<char>(b));
            i += 3;
        } else {
            // Also a "=" too near the end of the text to carry two digits: kept as it is.
            out.push_back(static_cast<char>(s[i]));
            ++i;
        }
    }
}

namespace {

// Tried after a program's own prefixes when UTF-8 decoding is on, ignoring case.
constexpr WordPrefix kUtf8Prefixes[] = {
    {"=?UTF-8?B?", WordMethod::B},
    {"=?UTF-8?Q?", WordMethod::Q},
};

const WordPrefix* MatchPrefix(const char* s, std::size_t n, std::span<const WordPrefix> prefixes,
                              bool bIgnoreCase) {
    for (const WordPrefix& prefix : prefixes) {
        if (n < prefix.text.size()) continue;
        const bool same = bIgnoreCase ? EqualIgnoringCase(s, prefix.text)
                                      : std::memcmp(s, prefix.text.data(), prefix.text.size()) == 0;
        if (same) return &prefix;
    }
    return nullptr;
}

}  // namespace

const WordPrefix* MatchUtf8Prefix(std::string_view text) {
    return MatchPrefix(text.data(), text.size(), kUtf8Prefixes, true);
}

std::string DecodeHeaderWords(std::string_view line, const WordRules& rules, bool bAfterWord,
                              bool* pbEndsInWord, bool* pbEndsInCut) {
    line = Terminated(line);
    const char* s = line.data();
    const std::size_t n = line.size();
    std::string out;
    out.reserve(n);
    // The text since the last decoded word (from gapStart in the line, gapOut in the result):
    // when it is only white space and another word follows, it is dropped.
    bool bWordBefore = bAfterWord;
    std::size_t gapStart = 0, gapOut = 0;
    // A UTF-8 word whose last character was cut off: its bytes, shown as "?" from tailOut in the
    // result up to tailEnd, until an adjacent UTF-8 word brings the rest of the character.
    std::string utf8Tail;
    std::size_t tailOut = 0, tailEnd = 0;
    std::size_t i = 0;
    while (i < n) {
        const void* eq = std::memchr(s + i, '=', n - i);
        if (!eq) {
            out.append(s + i, n - i);
            i = n;
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(eq) - s);
        out.append(s + i, at - i);
        i = at;
        const WordPrefix* found = MatchPrefix(s + i, n - i, rules.prefixes, rules.bIgnoreCase);
        const bool bUtf8 = !found && rules.bUtf8 &&
                           (found = MatchPrefix(s + i, n - i, kUtf8Prefixes, true)) != nullptr;
        if (!found) {
            out.push_back('=');
            ++i;
            continue;
        }
        i += found->text.size();
        const void* q = std::memchr(s + i, '?', n - i);
        if (!q) {
            bWordBefore = false;
            break;  // a word never closed vanishes, prefix and all
        }
        if (bWordBefore && std::all_of(s + gapStart, s + at, IsFoldSpace)) out.resize(gapOut);
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(q) - s);
        const std::string_view word(s + i, end - i);
        std::string utf8;
        std::string& decoded = bUtf8 ? utf8 : out;
        if (bUtf8 && !utf8Tail.empty() && out.size() == tailEnd) {
            out.resize(tailOut);
            decoded = utf8Tail;
        }
        utf8Tail.clear();
        if (found->method == WordMethod::B) {
            Base64DecodeTo(word, decoded);
        } else if (word.find('_') == std::string_view::npos) {
            rules.qpDecodeTo(word, decoded);
        } else {
            std::string blanks(word);  // an underscore in a Q word stands for a blank
            std::replace(blanks.begin(), blanks.end(), '_', ' ');
            rules.qpDecodeTo(blanks, decoded);
        }
        if (bUtf8) {
            std::size_t nHeld = 0;
            out += Utf8ToSjis(utf8, &nHeld);
            if (nHeld > 0) {
                utf8Tail.assign(utf8, utf8.size() - nHeld, nHeld);
                tailOut = out.size();
                out.append(nHeld, '?');
                tailEnd = out.size();
            }
        }
        // Past the "?" and the one character after it, normally the "=" of "?=".
        i = std::min(end + 2, n);
        bWordBefore = true;
        gapStart = i;
        gapOut = out.size();
    }
    if (pbEndsInWord) *pbEndsInWord = bWordBefore && gapStart == n;
    if (pbEndsInCut) *pbEndsInCut = !utf8Tail.empty() && out.size() == tailEnd;
    return out;
}

std::string EncodeHeaderWords(std::string_view text) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + n / 2 + 32);
    std::string run;
    auto emitWord = [&] {
        out += kEncodedWordPrefix;
        Base64EncodeTo(run, out);
        out += "?=";
    };
    std::size_t i = 0;
    while (i < n) {
        if (!kTables.lead[s[i]]) {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 == n) {
            out.push_back(text[i++]);  // a lead byte with no byte after it stays as it is
            break;
        }
        run.assign(kToJis, sizeof kToJis);
        for (; i + 1 < n && kTables.lead[s[i]]; i += 2) {
            char pair[2];
            PutJisPair(s[i], s[i + 1], pair);
            run.append(pair, 2);
        }
        run.append(kToAscii, sizeof kToAscii);
        if (i < n && !kTables.lead[s[i]]) {
            run.push_back(text[i++]);  // the byte that ends the run travels inside the word
            emitWord();
        } else {
            emitWord();
            if (i < n) out.push_back(text[i++]);
        }
    }
    return out;
}

std::string EncodeFoldedWords(std::string_view text) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    bool bJapanese = false;
    for (std::size_t i = 0; i + 1 < n && !bJapanese; ++i) bJapanese = kTables.lead[s[i]];
    if (!bJapanese) return std::string(text);

    // 75 characters: the prefix, "?=" and 56 of base64, that is 42 bytes of ISO-2022-JP.
    constexpr std::size_t kWordBytes = (75 - kEncodedWordPrefix.size() - 2) / 4 * 3;
    std::string out;
    std::string run;
    bool bDouble = false;
    auto emitWord = [&] {
        if (bDouble) run.append(kToAscii, sizeof kToAscii);
        if (!out.empty()) out += "\r\n ";
        out += kEncodedWordPrefix;
        Base64EncodeTo(run, out);
        out += "?=";
        run.clear();
        bDouble = false;
    };
    std::size_t i = 0;
    while (i < n) {
        const bool bPair = kTables.lead[s[i]] && i + 1 < n;
        // What the character adds, with the switch back to single-byte a word must end with.
        const std::size_t need = bPair ? (bDouble ? 2 : 5) + sizeof kToAscii : (bDouble ? 4 : 1);
        if (!run.empty() && run.size() + need > kWordBytes) emitWord();
        if (bPair) {
            if (!bDouble) {
                run.append(kToJis, sizeof kToJis);
                bDouble = true;
            }
            char pair[2];
            PutJisPair(s[i], s[i + 1], pair);
            run.append(pair, 2);
            i += 2;
        } else {
            if (bDouble) {
                run.append(kToAscii, sizeof kToAscii);
                bDouble = false;
            }
            run.push_back(text[i++]);
        }
    }
    if (!run.empty()) emitWord();
    return out;
}

int SplitFields(std::string_view text, std::string* parts, int n, char separator) {
    if (!parts || n <= 0) return 0;
    text = Terminated(text);
    for (int k = 0; k < n; ++k) parts[k].clear();
    int count = 0;
    std::size_t start = 0;
    while (count < n) {
        const std::size_t pos = text.find(separator, start);
        parts[count++].assign(
            text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return count;
}

}  // namespace textcodec
