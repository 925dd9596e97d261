/*
 * Prepares outgoing article text for the two charsets. JisOnly replaces characters ISO-2022-JP
 * lacks with the geta mark, Utf8HeaderValue turns a Shift-JIS header value into folded UTF-8
 * base64 encoded words, and QuotedPrintableLines encodes one UTF-8 line as quoted-printable lines.
 * CharLength supplies the character boundaries, so neither an encoded word nor a quoted-printable
 * break splits a UTF-8 character.
 */
#include "kestro/compose/ArticleCharset.h"

#include "platform/SjisExt.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8.h"

namespace compose {
namespace {

// A quoted-printable line holds at most this many characters before its soft line break.
constexpr std::size_t kQpWidth = 75;

// The text of an encoded word: 75 characters less "=?UTF-8?B?" and "?=", in whole base64 groups.
constexpr std::string_view kUtf8WordPrefix = "=?UTF-8?B?";
// (75 - 10 - 2) / 4 * 3 = 15 * 3 = 45 bytes, which base64 turns into 60 characters, making a
// 72-character word.
constexpr std::size_t kWordBytes = (75 - kUtf8WordPrefix.size() - 2) / 4 * 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the UTF-8 character at the start of text: its first byte and the continuation
// bytes after it.
std::size_t CharLength(std::string_view text) {
    // Counts the first byte and up to three following 10xxxxxx bytes, so the length is always 1 to
    // 4.
    std::size_t n = 1;
    while (n < text.size() && n < 4 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return n;
}

bool NeedsEncoding(std::string_view word) {
    for (char c : word) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    // An ASCII word holding "=?" could be read as an encoded word, so it is encoded as well.
    return word.find("=?") != std::string_view::npos;
}

// Shift-JIS words (no blanks in them) as folded UTF-8 encoded words.
void AppendUtf8Words(std::string& out, std::string_view sjis) {
    const std::string utf8 = textcodec::SjisToUtf8(sjis);
    std::string_view rest = utf8;
    bool bFirst = true;
    while (!rest.empty()) {
        std::size_t take = 0;
        while (take < rest.size()) {
            const std::size_t n = CharLength(rest.substr(take));
            // The first character is always taken, so every pass makes progress. Fifteen 3-byte
            // kanji fill one 45-byte word, and the sixteenth starts the next.
            if (take > 0 && take + n > kWordBytes) break;
            take += n;
        }
        if (!bFirst) out += "\r\n ";
        bFirst = false;
        out += kUtf8WordPrefix;
        out += CTextConverter::Base64Encode(rest.substr(0, take));
        out += "?=";
        rest.remove_prefix(take);
    }
}

}  // namespace

std::string_view CharsetName(ArticleCharset charset) {
    return charset == ArticleCharset::Utf8 ? "UTF-8" : "iso-2022-jp";
}

std::string_view TextEncoding(ArticleCharset charset) {
    return charset == ArticleCharset::Utf8 ? "quoted-printable" : "7bit";
}

std::string JisOnly(std::string_view sjis) {
    const std::vector<textcodec::NonJisCharacter> found =
        CTextConverter::FindNonJisCharacters(sjis);
    if (found.empty()) return std::string(sjis);
    auto lacking = [&](std::string_view c) {
        for (const textcodec::NonJisCharacter& f : found) {
            if (f.strSjis == c) return true;
        }
        return false;
    };
    std::string out;
    out.reserve(sjis.size());
    // The scan also stops at a NUL byte.
    for (std::size_t i = 0; i < sjis.size() && sjis[i] != '\0';) {
        const auto b = static_cast<unsigned char>(sjis[i]);
        const bool bPair = CTextConverter::IsLeadByte(b) && i + 1 < sjis.size();
        // Extension lead bytes take their length from DecodeSjisExt. Any other lead byte makes a
        // pair unless it is the last byte, which then stands alone.
        const std::size_t length =
            platform::IsSjisExtLead(b) ? platform::DecodeSjisExt(sjis, i).length : bPair ? 2 : 1;
        const std::string_view c = sjis.substr(i, length);
        if (lacking(c))
            out += textcodec::kGetaSjis;
        else
            out += c;
        i += c.size();
    }
    return out;
}

std::string Utf8HeaderValue(std::string_view sjis) {
    std::string out;
    auto wordEnd = [&](std::size_t from) {
        while (from < sjis.size() && !IsBlank(sjis[from])) ++from;
        return from;
    };
    for (std::size_t i = 0; i < sjis.size();) {
        if (IsBlank(sjis[i])) {
            out += sjis[i++];
            continue;
        }
        std::size_t end = wordEnd(i);
        if (!NeedsEncoding(sjis.substr(i, end - i))) {
            out += sjis.substr(i, end - i);
            i = end;
            continue;
        }
        // The run goes on over blanks while the next word needs encoding too.
        for (;;) {
            std::size_t next = end;
            while (next < sjis.size() && IsBlank(sjis[next])) ++next;
            const std::size_t nextEnd = wordEnd(next);
            if (next == nextEnd || !NeedsEncoding(sjis.substr(next, nextEnd - next))) break;
            end = nextEnd;
        }
        AppendUtf8Words(out, sjis.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<std::string> QuotedPrintableLines(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Starts with one line, so empty input gives a single empty line.
    std::vector<std::string> lines(1);
    std::string encoded;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = CharLength(utf8.substr(i));
        const bool bLast = i + n == utf8.size();
        encoded.clear();
        for (std::size_t k = i; k < i + n; ++k) {
            const auto b = static_cast<unsigned char>(utf8[k]);
            // A blank stays plain unless it is the last character. "=" becomes "=3D", and "é" (C3
            // A9) becomes "=C3=A9", which moves to the next line as a whole.
            const bool bPlain = (b >= 33 && b <= 126 && b != '=') || (IsBlank(b) && !bLast);
            if (bPlain) {
                encoded += static_cast<char>(b);
            } else {
                encoded += '=';
                encoded += kHex[b >> 4];
                encoded += kHex[b & 15];
            }
        }
        // The last character may use the place of the soft line break.
        if (lines.back().size() + encoded.size() > kQpWidth + (bLast ? 1 : 0)) {
            lines.back() += '=';
            lines.emplace_back();
        }
        lines.back() += encoded;
        i += n;
    }
    return lines;
}

}  // namespace compose
