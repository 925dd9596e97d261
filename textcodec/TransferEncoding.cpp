// Base64 and quoted-printable.
#include <algorithm>
#include <cstdint>

#include "textcodec/Codec.h"
#include "textcodec/CodecTables.h"

namespace textcodec {
using namespace detail;

namespace {

// A character's position in this string is its 6-bit value.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void Base64EncodeTo(std::string_view data, std::string& out) {
    data = Terminated(data);
    const auto* s = reinterpret_cast<const uchar*>(data.data());
    const std::size_t n = data.size();
    const std::size_t start = out.size();
    // Output always has padding, four characters for every three bytes or part of three. For
    // example, 4 bytes take 8 characters.
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // The bytes are unsigned, so the shifts cannot carry a sign into v.
        const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
        *o++ = kBase64Alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==". For example, "M" becomes "TQ==". Two
    // leftover bytes give three characters and "=".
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
    // The pad count comes only from the last two characters of the whole text, not from each
    // group.
    std::size_t pad = 0;
    if (n >= 1 && s[n - 1] == '=') pad = 1;
    if (n >= 2 && s[n - 2] == '=') pad = 2;
    const std::size_t start = out.size();
    out.reserve(start + (n + 3) / 4 * 3);
    for (std::size_t i = 0; i < n; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A short last group is filled with zero bits.
            const std::uint32_t d = i + k < n ? kTables.base64Value[s[i + k]] : 0;
            v = (v << 6) | d;
        }
        const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                               static_cast<char>(v)};
        // A zero byte ends the group's output, and no byte after it in that group is written.
        for (char b : bytes) {
            if (b == '\0') break;
            out.push_back(b);
        }
    }
    // The padding is cut from the end, but never below what out held before the call.
    out.resize(out.size() - std::min(pad, out.size() - start));
}

// Decodes in one stream of bits with no groups: characters outside the alphabet are skipped, and
// the first "=" ends the text. Zero bytes are kept.
void Base64DecodeBytesTo(std::string_view text, std::string& out) {
    std::uint32_t bits = 0;
    int nBits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const uchar b = static_cast<uchar>(c);
        const uchar v = kTables.base64Value[b];
        if (v == b) continue;  // outside the alphabet
        // Only 24 bits are held. Each time 8 or more bits are ready, the top 8 of them leave as
        // one byte.
        bits = (bits << 6 | v) & 0xFFFFFF;
        nBits += 6;
        if (nBits >= 8) {
            nBits -= 8;
            out.push_back(static_cast<char>(bits >> nBits & 0xFF));
        }
    }
}

void Base64DecodePieceTo(std::string_view text, std::string& carry, std::string& out) {
    for (const char c : text) {
        // Outside the alphabet a character's value is the character itself.
        const uchar b = static_cast<uchar>(c);
        // Alphabet characters and "=" go into carry, and every other character is dropped.
        if (kTables.base64Value[b] != b || c == '=') carry.push_back(c);
    }
    // Runs of whole groups at a time; a group with a pad character ends a run, as the pad count
    // is taken from the end of the text decoded.
    const std::string_view groups(carry.data(), carry.size() / 4 * 4);
    std::size_t start = 0;
    for (std::size_t g = 0; g < groups.size(); g += 4) {
        if (groups.substr(g, 4).find('=') == std::string_view::npos) continue;
        // For example, with carry "QUJDRA==" the run ends at the group "RA==", so Base64DecodeTo
        // sees the pad at the end of the text it decodes.
        Base64DecodeTo(groups.substr(start, g + 4 - start), out);
        start = g + 4;
    }
    Base64DecodeTo(groups.substr(start), out);
    // Only the tail that did not make a whole group remains in carry.
    carry.erase(0, groups.size());
}

std::string QpEncode(std::string_view text) {
    text = Terminated(text);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const uchar b = static_cast<uchar>(ch);
        // Bytes from 0x21 to 0x7F other than "=" pass as they are. Space, control bytes, "=" and
        // 8-bit bytes become "=" with two lowercase hex digits, so a space becomes "=20".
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

namespace {

// An escape needs two hex digits, and anything else is copied literally. A decoded zero byte is
// dropped unless bKeepZeros is set.
void QpDecodeChecked(std::string_view text, bool bKeepZeros, std::string& out) {
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n;) {
        if (s[i] == '=' && i + 2 < n && kTables.hexValue[s[i + 1]] != 0xFF &&
            kTables.hexValue[s[i + 2]] != 0xFF) {
            const uchar b =
                static_cast<uchar>(kTables.hexValue[s[i + 1]] << 4 | kTables.hexValue[s[i + 2]]);
            if (b != 0 || bKeepZeros) out.push_back(static_cast<char>(b));
            i += 3;
        } else {
            out.push_back(static_cast<char>(s[i]));
            ++i;
        }
    }
}

}  // namespace

void QpDecodeCheckedTo(std::string_view text, std::string& out) {
    QpDecodeChecked(Terminated(text), false, out);
}

// Unlike QpDecodeCheckedTo, this keeps zero bytes and does not pass the text through Terminated.
void QpDecodeBytesTo(std::string_view text, std::string& out) { QpDecodeChecked(text, true, out); }

void QpDecodeUncheckedTo(std::string_view text, std::string& out) {
    text = Terminated(text);
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const std::size_t n = text.size();
    out.reserve(out.size() + n);
    // The digits are not checked. For example, "=3D" gives 3 << 4 | 13 = 0x3D, and any two
    // characters after "=" are consumed.
    auto digit = [](uchar c) -> unsigned {
        return c >= 'a' ? c - 0x57u : c >= 'A' ? c - 0x37u : c - 0x30u;
    };
    for (std::size_t i = 0; i < n;) {
        if (s[i] == '=' && i + 2 < n) {
            const uchar b = static_cast<uchar>((digit(s[i + 1]) << 4 | digit(s[i + 2])) & 0xFF);
            // A decoded zero byte is dropped here too.
            if (b != 0) out.push_back(static_cast<char>(b));
            i += 3;
        } else {
            // Also a "=" too near the end of the text to carry two digits: kept as it is.
            out.push_back(static_cast<char>(s[i]));
            ++i;
        }
    }
}

}  // namespace textcodec
