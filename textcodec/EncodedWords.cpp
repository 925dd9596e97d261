// MIME encoded words, read and written.
#include <algorithm>
#include <cstring>

#include "textcodec/Charset.h"
#include "textcodec/Codec.h"
#include "textcodec/CodecTables.h"
#include "textcodec/Utf8.h"

namespace textcodec {
using namespace detail;

namespace {

constexpr std::string_view kEncodedWordPrefix = "=?ISO-2022-JP?B?";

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

// The prefixes of a UTF-8 word, ignoring case.
constexpr WordPrefix kUtf8Prefixes[] = {
    {"=?UTF-8?B?", WordMethod::B},
    {"=?UTF-8?Q?", WordMethod::Q},
};

const WordPrefix* MatchPrefix(const char* s, std::size_t n, std::span<const WordPrefix> prefixes) {
    for (const WordPrefix& prefix : prefixes)
        if (n >= prefix.text.size() && EqualIgnoringCase(s, prefix.text)) return &prefix;
    return nullptr;
}

}  // namespace

const WordPrefix* MatchUtf8Prefix(std::string_view text) {
    return MatchPrefix(text.data(), text.size(), kUtf8Prefixes);
}

namespace {

// The start of an encoded word, "=?charset?B?" or "=?charset?Q?" (charset and method in any
// case, an RFC 2231 language after "*" left out of the charset).
struct WordStart {
    std::string_view charset;
    WordMethod method;
    std::size_t textStart;  // the first character of the encoded text
};

bool ParseWordStart(const char* s, std::size_t n, std::size_t at, WordStart& word) {
    if (at + 1 >= n || s[at + 1] != '?') return false;
    const std::size_t from = at + 2;
    // A charset name is short: a longer run without "?" is no word (and is not searched to its
    // end for each "=?" in it).
    const std::size_t limit = std::min(n, from + kMaxCharsetName + 32);
    const void* q = std::memchr(s + from, '?', limit - from);
    if (!q) return false;
    const std::size_t mark = static_cast<std::size_t>(static_cast<const char*>(q) - s);
    if (mark == from || mark + 2 >= n || s[mark + 2] != '?') return false;
    const char m = s[mark + 1];
    if (m == 'B' || m == 'b')
        word.method = WordMethod::B;
    else if (m == 'Q' || m == 'q')
        word.method = WordMethod::Q;
    else
        return false;
    word.charset = std::string_view(s + from, mark - from);
    word.charset = word.charset.substr(0, word.charset.find('*'));
    word.textStart = mark + 3;
    return true;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && EqualIgnoringCase(a.data(), b);
}

enum class WordCharset { None, Utf8, Jis, Other };

WordCharset Classify(std::string_view charset, const WordRules& rules) {
    if (IsUtf8Charset(charset)) return rules.bUtf8 ? WordCharset::Utf8 : WordCharset::None;
    if (!rules.bOtherCharsets) return WordCharset::None;
    // The commonest charset first, without the general look-up.
    if (SameName(charset, "ISO-2022-JP") || IsIso2022JpCharset(charset)) return WordCharset::Jis;
    return IsKnownCharset(charset) ? WordCharset::Other : WordCharset::None;
}

// The longest run of adjacent words in one charset read as one text, so that a character cut
// between two of them comes out whole. A longer run starts again.
constexpr std::size_t kMaxRunBytes = 4096;

}  // namespace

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
    // The words of another charset just before: their bytes, converted from runOut in the result
    // up to runEnd, converted again with the next adjacent word of the same charset.
    std::string run;
    std::string_view runCharset;
    std::size_t runOut = 0, runEnd = 0;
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
        WordStart start;
        const WordCharset kind =
            ParseWordStart(s, n, i, start) ? Classify(start.charset, rules) : WordCharset::None;
        if (kind == WordCharset::None) {
            out.push_back('=');
            ++i;
            continue;
        }
        i = start.textStart;
        const void* q = std::memchr(s + i, '?', n - i);
        if (!q) {
            bWordBefore = false;
            break;  // a word never closed vanishes, prefix and all
        }
        if (bWordBefore && std::all_of(s + gapStart, s + at, IsFoldSpace)) out.resize(gapOut);
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(q) - s);
        const std::string_view word(s + i, end - i);
        std::string bytes;
        std::string& decoded = kind == WordCharset::Jis ? out : bytes;
        const bool bUtf8 = kind == WordCharset::Utf8;
        if (bUtf8 && !utf8Tail.empty() && out.size() == tailEnd) {
            out.resize(tailOut);
            bytes = utf8Tail;
        }
        utf8Tail.clear();
        if (start.method == WordMethod::B && kind == WordCharset::Other) {
            Base64DecodeBytesTo(word, decoded);  // zero bytes kept: UTF-16 holds them
        } else if (start.method == WordMethod::B) {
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
            out += Utf8ToSjis(bytes, &nHeld);
            if (nHeld > 0) {
                utf8Tail.assign(bytes, bytes.size() - nHeld, nHeld);
                tailOut = out.size();
                out.append(nHeld, '?');
                tailEnd = out.size();
            }
        }
        if (kind == WordCharset::Other) {
            if (out.size() == runEnd && SameName(runCharset, start.charset) &&
                run.size() + bytes.size() <= kMaxRunBytes) {
                out.resize(runOut);
                run += bytes;
            } else {
                run = std::move(bytes);
                runOut = out.size();
            }
            runCharset = start.charset;
            CharsetToSjis(run, start.charset, out);
            runEnd = out.size();
        } else {
            runEnd = std::string::npos;
        }
        // Past the "?" and the one character after it, normally the "=" of "?=".
        i = std::min(end + 2, n);
        bWordBefore = true;
        gapStart = i;
        gapOut = out.size();
    }
    if (pbEndsInWord) *pbEndsInWord = bWordBefore && gapStart == n;
    if (pbEndsInCut)
        *pbEndsInCut =
            (!utf8Tail.empty() && out.size() == tailEnd) ||
            (!run.empty() && out.size() == runEnd && EndsInCutCharacter(run, runCharset));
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

}  // namespace textcodec
