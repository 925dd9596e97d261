#pragma once
// The conversions both programs' converters are built on. Internal to textcodec: callers use
// CTextConverter (newsreader) or viewer::CTextConverter (mail viewer).
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textcodec/NonJisCharacter.h"

class CFile;

namespace textcodec {

inline constexpr char kEsc = 0x1B;

// A zero-terminated text ends at its first zero byte.
inline std::string_view Terminated(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

inline constexpr bool IsLeadByte(unsigned char b) { return (b >= 0x80 && b <= 0xA0) || b >= 0xE0; }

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

// The JIS X 0208 code that SjisToJis writes for a pair whose codes would not both be 7-bit
// graphic bytes (0x21-0x7E): the geta mark 〓.
inline constexpr unsigned char kGetaJis[2] = {0x22, 0x2E};

std::string SjisToJis(std::string_view text);
std::string JisToSjis(std::string_view text);
// JisToSjis from the mode bDouble (true: double-byte), which on return holds the mode at the
// end. With pnHeld given, a unit cut off by the end of the text (a lone byte in double-byte mode,
// an escape sequence without its last bytes) is left out of the result and its length stored
// there, for the caller to put in front of the text that continues it.
std::string JisToSjis(std::string_view text, bool& bDouble, std::size_t* pnHeld);

// True when the two 7-bit codes are a character of JIS X 0208 (its 6879 characters).
bool IsJisX0208(unsigned char j1, unsigned char j2);

// Each such character once, in order of appearance.
std::vector<NonJisCharacter> FindNonJisCharacters(std::string_view sjis);

// Reads one line into buffer (size bytes, terminating zero included).
const char* ReadLine(CFile& file, char* buffer, std::size_t size);
// Reads the next whole line, however long, into line, without its line end; false at the end
// of the file. CR LF, a lone CR and a lone LF each end a line; a lead byte takes the byte after
// it into the line; zero bytes are dropped, so one never ends the text early.
bool ReadWholeLine(CFile& file, std::string& line);

int FindLongestPrefix(std::string_view key, std::string_view text);

// The *To forms append to out.
void Base64EncodeTo(std::string_view data, std::string& out);
void Base64DecodeTo(std::string_view text, std::string& out);
// Base64 text that comes in pieces (the lines of a body): only the alphabet and "=" count, so
// blanks, line ends and stray characters are passed over; each group of four is decoded as by
// Base64DecodeTo. carry holds the characters short of a group, for the next piece; at the end
// of the text, Base64DecodeTo(carry, out) decodes what is left.
void Base64DecodePieceTo(std::string_view text, std::string& carry, std::string& out);
std::string QpEncode(std::string_view text);
// Base64 as RFC 2045 reads it: characters outside the alphabet are passed over, "=" ends the
// data, a group cut short gives the whole bytes it holds; zero bytes are kept.
void Base64DecodeBytesTo(std::string_view text, std::string& out);
// "=" starts an escape only when two hexadecimal digits follow.
void QpDecodeCheckedTo(std::string_view text, std::string& out);
// As QpDecodeCheckedTo, every decoded byte kept, zero bytes too (UTF-16 and UTF-32 hold them).
void QpDecodeBytesTo(std::string_view text, std::string& out);
// "=" always takes the next two characters as digits.
void QpDecodeUncheckedTo(std::string_view text, std::string& out);

enum class WordMethod { B, Q };
struct WordPrefix {
    std::string_view text;
    WordMethod method;
};
// Which encoded words are decoded ("=?charset?B?...?=" and "?Q?", charset and method in any
// case). Words in ISO-2022-JP give their ISO-2022-JP bytes (the caller converts the line with
// JisToSjis); words in UTF-8 and in every other charset CharsetToSjis knows come out in
// Shift-JIS. A word in an unknown charset stays as it is.
struct WordRules {
    void (*qpDecodeTo)(std::string_view, std::string&);
    bool bUtf8 = false;          // words in UTF-8
    bool bOtherCharsets = true;  // words in every other charset
};

// bAfterWord: the line continues a folded header whose previous line ended with an encoded
// word. *pbEndsInWord (when given) tells whether this line ends with one; *pbEndsInCut whether
// it ends in a word (UTF-8 or another multi-byte charset) whose last character is cut off (shown
// as "?" marks).
std::string DecodeHeaderWords(std::string_view line, const WordRules& rules,
                              bool bAfterWord = false, bool* pbEndsInWord = nullptr,
                              bool* pbEndsInCut = nullptr);
// The prefix of a UTF-8 encoded word at the start of text, or null.
const WordPrefix* MatchUtf8Prefix(std::string_view text);
std::string EncodeHeaderWords(std::string_view text);
// The standard form for a header value too long for one line: when the text holds a double-byte
// character, all of it as encoded words of at most 75 characters, each starting and ending in
// single-byte mode, joined by a fold (CR LF and a blank), which a reader drops between two words;
// text without one comes back unchanged.
std::string EncodeFoldedWords(std::string_view text);

int SplitFields(std::string_view text, std::string* parts, int n, char separator);

}  // namespace textcodec
