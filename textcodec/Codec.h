#pragma once
// The conversions both programs' converters are built on. Internal to textcodec: callers use
// CTextConverter (newsreader) or viewer::CTextConverter (mail viewer).
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

class CFile;

namespace textcodec {

inline constexpr char kEsc = 0x1B;

// A zero-terminated text ends at its first zero byte.
inline std::string_view Terminated(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

inline constexpr bool IsLeadByte(unsigned char b) {
    return (b >= 0x80 && b <= 0xA0) || b >= 0xE0;
}

inline constexpr void SjisPairToJis(unsigned char& c1, unsigned char& c2) {
    const unsigned s1 = c1, s2 = c2;
    unsigned first = s1 <= 0x9F ? 2 * s1 - 0xE1 : 2 * s1 - 0x161;
    if (s2 >= 0x9F) ++first;
    unsigned second = s2 < 0x7F ? s2 - 0x1F : s2 < 0x9F ? s2 - 0x20 : s2 - 0x7E;
    c1 = static_cast<unsigned char>(first);
    c2 = static_cast<unsigned char>(second);
}

inline constexpr void JisPairToSjis(unsigned char& c1, unsigned char& c2) {
    const unsigned j1 = c1, j2 = c2;
    unsigned trail = (j1 & 1) ? (j2 < 0x60 ? j2 + 0x1F : j2 + 0x20) : j2 + 0x7E;
    unsigned lead = j1 < 0x5F ? (j1 + 0xE1) >> 1 : (j1 + 0x161) >> 1;
    c1 = static_cast<unsigned char>(lead);
    c2 = static_cast<unsigned char>(trail);
}

std::string SjisToJis(std::string_view text);
std::string JisToSjis(std::string_view text);

// Reads one line into buffer (size bytes, terminating zero included).
const char* ReadLine(CFile& file, char* buffer, std::size_t size);

int FindLongestPrefix(std::string_view key, std::string_view text);

// The *To forms append to out.
void Base64EncodeTo(std::string_view data, std::string& out);
void Base64DecodeTo(std::string_view text, std::string& out);
std::string QpEncode(std::string_view text);
// "=" starts an escape only when two hexadecimal digits follow.
void QpDecodeCheckedTo(std::string_view text, std::string& out);
// "=" always takes the next two characters as digits.
void QpDecodeUncheckedTo(std::string_view text, std::string& out);

enum class WordMethod { B, Q };
struct WordPrefix {
    std::string_view text;
    WordMethod method;
};
struct WordRules {
    std::span<const WordPrefix> prefixes;  // tried in order
    bool bIgnoreCase;
    void (*qpDecodeTo)(std::string_view, std::string&);
};

std::string DecodeHeaderWords(std::string_view line, const WordRules& rules);
std::string EncodeHeaderWords(std::string_view text);

int SplitFields(std::string_view text, std::string* parts, int n, char separator);

}  // namespace textcodec
