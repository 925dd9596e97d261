// Shift-JIS <-> ISO-2022-JP, and the check of JIS X 0208 characters.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/SjisExt.h"
#include "textcodec/Codec.h"
#include "textcodec/CodecTables.h"

namespace textcodec {
using namespace detail;

namespace {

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
        while (j + 1 < n && kTables.lead[s[j]]) {
            if (platform::IsSjisExtLead(s[j])) {
                // A character outside code page 932, or a broken unit: one geta mark.
                if constexpr (kWrite) std::memcpy(o + len, kGetaJis, 2);
                len += 2;
                const std::string_view text(reinterpret_cast<const char*>(s), n);
                j += platform::DecodeSjisExt(text, j).length;
                continue;
            }
            if constexpr (kWrite) PutJisPair(s[j], s[j + 1], o + len);
            len += 2;
            j += 2;
        }
        put(kToAscii, sizeof kToAscii);
        if (j + 1 == n && kTables.lead[s[j]]) put(s + j++, 1);
        i = j;
    }
    return len;
}

// JisPairToSjis of every pair of two bytes, indexed by the pair as a little-endian word. A pair
// whose result would hold a zero byte (only 8-bit bytes give one) is kept as it is: a zero byte
// would end the text for every reader after it. Rows 9 to 12 hold no character and would give
// the lead bytes of extension units: they become the geta mark, so an article cannot make one.
struct PairTable {
    std::uint16_t sjis[65536];
};
constexpr PairTable MakePairTable() {
    PairTable t{};
    for (unsigned w = 0; w < 65536; ++w) {
        uchar c1 = static_cast<uchar>(w & 0xFF), c2 = static_cast<uchar>(w >> 8);
        JisPairToSjis(c1, c2);
        t.sjis[w] = c1 == 0 || c2 == 0 ? static_cast<std::uint16_t>(w)
                    : platform::IsSjisExtLead(c1) ? static_cast<std::uint16_t>(0xAC81)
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
    if (text.empty()) return std::string();  // a view of nothing may have no data at all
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
    std::vector<char32_t> seenExtension;
    for (std::size_t i = 0; i < n;) {
        const uchar c = s[i];
        if (platform::IsSjisExtLead(c)) {
            // A character outside code page 932 (an extension unit): never in JIS X 0208.
            const platform::SjisExtChar x = platform::DecodeSjisExt(sjis, i);
            if (x.cp == 0) {
                add(i, x.length, false);
            } else if (std::find(seenExtension.begin(), seenExtension.end(), x.cp) ==
                       seenExtension.end()) {
                seenExtension.push_back(x.cp);
                found.push_back({std::string(sjis.substr(i, x.length)), false});
            }
            i += x.length;
            continue;
        }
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

}  // namespace textcodec
