/*
 * Joins folded header lines back together and recognises encoded words that are split across a
 * fold. UnfoldTail returns the text to append for a continuation line under one of three
 * FoldRules. EndsInCutWord checks whether a line's last encoded word is cut off at its end, and
 * ContinuesWithWord checks whether a folded line starts with an encoded word.
 */
#include "textcodec/Unfold.h"

#include "textcodec/Codec.h"

namespace textcodec {
namespace {

bool IsFoldBlank(char c) { return c == ' ' || c == '\t'; }

bool IsEightBit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The last character of the Shift-JIS text begins with an 8-bit byte (a double-byte character,
// a half-width katakana, or raw 8-bit text of another charset).
bool EndsInEightBit(std::string_view text) {
    // Steps a character at a time, treating a lead byte and the byte after it as one, so a
    // trailing byte is never mistaken for the last character.
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        last = i;
        if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
    }
    return last != std::string_view::npos && IsEightBit(text[last]);
}

}  // namespace

std::string UnfoldTail(std::string_view value, std::string_view continuation, FoldRule rule) {
    // A line that does not start with a blank is not a continuation and comes back unchanged.
    if (continuation.empty() || !IsFoldBlank(continuation[0])) return std::string(continuation);
    const bool bTab = continuation[0] == '\t';
    switch (rule) {
    case FoldRule::Parameter:
        // Parameter drops a leading tab and keeps a leading space.
        return std::string(bTab ? continuation.substr(1) : continuation);
    case FoldRule::List:
        // List turns a leading tab into a single space.
        return bTab ? " " + std::string(continuation.substr(1)) : std::string(continuation);
    case FoldRule::Text:
        break;
    }
    // Text keeps a space-led continuation as it is. A tab-led one loses all its leading blanks and
    // joins with one space.
    if (!bTab) return std::string(continuation);
    std::size_t first = 0;
    while (first < continuation.size() && IsFoldBlank(continuation[first])) ++first;
    const std::string_view rest = continuation.substr(first);
    // When both sides of the fold are 8-bit, as in Japanese text split mid-sentence, no space is
    // inserted.
    if (!rest.empty() && IsEightBit(rest[0]) && EndsInEightBit(value)) return std::string(rest);
    return " " + std::string(rest);
}

bool EndsInCutWord(std::string_view line, Utf8Decoding utf8) {
    line = Terminated(line);
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    // The line must end, after trailing blanks, in "?=", the close of an encoded word.
    if (last == std::string_view::npos || last < 1 || line[last] != '=' || line[last - 1] != '?')
        return false;
    static const WordRules kRules{QpDecodeCheckedTo, false, true};
    static const WordRules kRulesUtf8{QpDecodeCheckedTo, true, true};
    bool bCut = false;
    // DecodeHeaderWords reports through bCut whether the last word was cut. The decoded text
    // itself is not kept.
    DecodeHeaderWords(line.substr(0, last + 1), utf8 == Utf8Decoding::On ? kRulesUtf8 : kRules,
                      false, nullptr, &bCut);
    return bCut;
}

bool ContinuesWithWord(std::string_view line) {
    if (line.empty() || !IsFoldBlank(line[0])) return false;
    const std::size_t first = line.find_first_not_of(" \t");
    // The line is a continuation whose first non-blank characters are "=?", the start of an
    // encoded word.
    return first != std::string_view::npos && line.size() > first + 1 && line[first] == '=' &&
           line[first + 1] == '?';
}

}  // namespace textcodec
