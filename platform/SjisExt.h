#pragma once
// Characters code page 932 cannot hold, kept inside the programs' Shift-JIS text.
//
// Code page 932 leaves the lead bytes 0x85 and 0x86 without a character for any trail byte. A
// character outside code page 932 (an emoji, 𠮷, é, €, Hangul...) is written as three
// double-byte units made from them:
//
//     [0x85, t(a)] [0x86, t(b)] [0x86, t(c)]     code point = a * 188 * 188 + b * 188 + c
//
// where t() puts 0..187 onto the trail bytes 0x40-0x7E, 0x80-0xFC. Each unit is a lead byte and
// a trail byte, so every walk over Shift-JIS text (IsSjisLeadByte) keeps the units whole. Only
// code points 0x80 to 0x10FFFF that are not surrogates are written; anything else found there
// (a stray unit, three units cut apart, a unit that comes from elsewhere) is not a character and
// reads back as the geta mark or U+FFFD, never as something else.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr unsigned char kSjisExtFirstLead = 0x85;
inline constexpr unsigned char kSjisExtNextLead = 0x86;
// The bytes of one written character.
inline constexpr std::size_t kSjisExtLength = 6;

constexpr bool IsSjisExtLead(unsigned char c) {
    return c == kSjisExtFirstLead || c == kSjisExtNextLead;
}

namespace sjisext_detail {
inline constexpr unsigned kBase = 188;
constexpr unsigned char Trail(unsigned v) {
    return static_cast<unsigned char>(v < 63 ? 0x40 + v : 0x80 + (v - 63));
}
// 0..187, or -1 for a byte that is no trail byte.
constexpr int TrailValue(unsigned char t) {
    if (t >= 0x40 && t <= 0x7E) return t - 0x40;
    if (t >= 0x80 && t <= 0xFC) return t - 0x80 + 63;
    return -1;
}
}  // namespace sjisext_detail

// A code point that may be written (see above).
constexpr bool IsSjisExtCodePoint(char32_t cp) {
    return cp >= 0x80 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Appends the three units of cp (which IsSjisExtCodePoint takes); false, nothing appended,
// for any other value.
inline bool AppendSjisExt(std::string& out, char32_t cp) {
    using namespace sjisext_detail;
    if (!IsSjisExtCodePoint(cp)) return false;
    const unsigned v = static_cast<unsigned>(cp);
    const char units[kSjisExtLength] = {
        static_cast<char>(kSjisExtFirstLead), static_cast<char>(Trail(v / (kBase * kBase))),
        static_cast<char>(kSjisExtNextLead),  static_cast<char>(Trail(v / kBase % kBase)),
        static_cast<char>(kSjisExtNextLead),  static_cast<char>(Trail(v % kBase)),
    };
    out.append(units, kSjisExtLength);
    return true;
}

// What starts at a byte for which IsSjisExtLead holds.
struct SjisExtChar {
    char32_t cp = 0;         // the character, or 0 when the bytes there are not one
    std::size_t length = 0;  // bytes taken: 6 for a character, else the unit (2, or 1 at the end)
};

constexpr SjisExtChar DecodeSjisExt(std::string_view text, std::size_t at) {
    using namespace sjisext_detail;
    const std::size_t left = text.size() - at;
    const SjisExtChar broken{0, left >= 2 ? 2u : 1u};
    if (static_cast<unsigned char>(text[at]) != kSjisExtFirstLead || left < kSjisExtLength ||
        static_cast<unsigned char>(text[at + 2]) != kSjisExtNextLead ||
        static_cast<unsigned char>(text[at + 4]) != kSjisExtNextLead)
        return broken;
    const int a = TrailValue(static_cast<unsigned char>(text[at + 1]));
    const int b = TrailValue(static_cast<unsigned char>(text[at + 3]));
    const int c = TrailValue(static_cast<unsigned char>(text[at + 5]));
    if (a < 0 || b < 0 || c < 0) return broken;
    const char32_t cp = static_cast<char32_t>((static_cast<unsigned>(a) * kBase + b) * kBase + c);
    if (!IsSjisExtCodePoint(cp)) return broken;
    return {cp, kSjisExtLength};
}

// True when the text may hold a written character: a quick test (an 0x85 byte anywhere, trail
// bytes included) that lets the common text skip the walk.
inline bool MayHoldSjisExt(std::string_view text) {
    return text.find(static_cast<char>(kSjisExtFirstLead)) != std::string_view::npos;
}

}  // namespace platform
