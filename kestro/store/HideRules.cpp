/*
 * Parses, checks, reads and writes hide rules, and matches header values against the rules that
 * apply to one group. Each line of a rules file goes through ParseLines into ParseHideRule, which
 * splits the words and leaves the final check to CheckHideRule. A UTF-8 file is first converted
 * line by line, so every rule holds its pattern in Shift-JIS. CHideRuleSet keeps the rules whose
 * scope fits the host and group, compiles each expression once, and indexes the rules by
 * lower-case header name. MatchField and MatchLines walk that index through a Value, which
 * converts each value lazily and shares the conversion among the rules on its header.
 */
#include "kestro/store/HideRules.h"

#include <strings.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/SjisBytes.h"
#include "textcodec/Utf8.h"

namespace store {
namespace {

// Reasons are returned in Shift-JIS, so the messages written here are passed through this before
// they are returned.
std::string Sjis(const char* utf8) { return textcodec::Utf8ToSjis(utf8); }

// Sizes are compared first so that strncasecmp never reads past the shorter view; only ASCII
// letters compare without case.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters in lower case; the second byte of a double-byte character stays as it is.
std::string FoldAscii(std::string_view text) {
    // A Shift-JIS trail byte can fall in the ASCII letter range, so the loop steps over it instead
    // of folding it; otherwise a double-byte character would turn into a different one.
    std::string folded(text);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (platform::IsSjisLeadByte(static_cast<unsigned char>(folded[i])))
            ++i;
        else
            folded[i] = FoldAscii(folded[i]);
    }
    return folded;
}

// The next blank-separated word of line from at on; at moves past it and the blanks after it.
std::string_view NextWord(std::string_view line, std::size_t& at) {
    // When nothing but blanks remain, both ends clamp to the size and the word is empty, which
    // ParseHideRule reads as a missing field.
    const std::size_t begin = std::min(line.find_first_not_of(" \t", at), line.size());
    std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    // at stops on the blank after the word, not past it; the next call skips the blanks, and the
    // pattern takes the rest of the line from at + 1.
    at = end;
    return line.substr(begin, end - begin);
}

// The text cut to kMaxMatchedLength bytes, on a character boundary.
std::string_view Bounded(std::string_view value) {
    if (value.size() <= kMaxMatchedLength) return value;
    // Walks whole characters and stops before one that would cross the limit. If a lead byte sits
    // at offset 1023, the cut is 1023 bytes, not 1024.
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t width =
            platform::IsSjisLeadByte(static_cast<unsigned char>(value[at])) ? 2 : 1;
        if (at + width > kMaxMatchedLength) break;
        at += width;
    }
    return value.substr(0, at);
}

// key occurs in text at the start of a character.
bool ContainsAt(std::string_view text, std::string_view key) {
    // An empty key is found in any text; CheckHideRule refuses an empty pattern, so this case only
    // guards the call.
    if (key.empty()) return true;
    std::size_t boundary = 0;
    // Each find continues one byte after the last hit, so overlapping hits are tried too.
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        // boundary only moves forward across character starts. Because the hits come in rising
        // order, the text is walked once for all of them.
        while (boundary < at)
            boundary +=
                platform::IsSjisLeadByte(static_cast<unsigned char>(text[boundary])) ? 2 : 1;
        // If boundary jumps past at, this hit begins on a trail byte. For a key "a" and a text
        // whose only "a" is the second byte of a two-byte character, boundary goes from 0 to 2,
        // misses 1, and the search moves on.
        if (boundary == at) return true;
    }
    return false;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The expression as RE2 takes it, in UTF-8: "\uXXXX" spelled "\x{XXXX}", and when case does not
// count, the ASCII letters that stand for themselves in lower case (the value is folded the same
// way), so that case counts for ASCII letters only, as for "contains". Escaped letters, class
// names ("\p{Han}") and group flags keep their case.
std::string RegexPattern(const HideRule& rule) {
    // RE2 reads the pattern as UTF-8, and a Shift-JIS trail byte such as one equal to a backslash
    // or bracket would otherwise pass for a metacharacter.
    const std::string utf8 = textcodec::SjisToUtf8(rule.pattern);
    // last is the index of the final byte. The `i < last` tests below make sure the byte after a
    // backslash or "(" exists; a trailing backslash is copied as it is and RE2 refuses it.
    const std::size_t last = utf8.empty() ? 0 : utf8.size() - 1;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\\' && i < last) {
            const char e = utf8[i + 1];
            if (e == 'u' && i + 6 <= utf8.size() &&
                std::all_of(utf8.begin() + i + 2, utf8.begin() + i + 6, IsHexDigit)) {
                out += "\\x{" + utf8.substr(i + 2, 4) + "}";
                i += 5;
            } else if ((e == 'p' || e == 'P') && i + 1 < last) {
                // With a brace, the copy runs through "}" or, when none follows, to the end.
                // Without one, three bytes are copied, so "\pL" keeps its capital L.
                const std::size_t end = utf8[i + 2] == '{' ? std::min(utf8.find('}', i + 2), last)
                                                           : i + 2;
                out.append(utf8, i, end - i + 1);
                i = end;
            } else {
                // Any other escape keeps its two bytes unchanged, so "\W" and "\S" keep their
                // meaning when case does not count.
                out.append(utf8, i, 2);
                ++i;
            }
        } else if (c == '(' && i < last && utf8[i + 1] == '?') {
            // Flags and group names are copied up to the first ":", ")" or ">", so "(?P<Name>"
            // keeps its case. A missing end copies to the end of the pattern.
            const std::size_t end = std::min(utf8.find_first_of(":)>", i + 2), last);
            out.append(utf8, i, end - i + 1);
            i = end;
        } else {
            // Only bytes A to Z change, and UTF-8 bytes of other characters are all 0x80 or more,
            // so they pass through unchanged. A class "[A-Z]" becomes "[a-z]", which the folded
            // value still meets.
            out += rule.bIgnoreCase ? FoldAscii(c) : c;
        }
    }
    return out;
}

bool StartsLookAround(std::string_view fragment) {
    // The part RE2 reports may be only "(?<", so the pattern is searched for it and the text from
    // there is checked against these starts.
    for (const char* start : {"(?=", "(?!", "(?<=", "(?<!"})
        if (fragment.starts_with(start)) return true;
    return false;
}

// Why RE2 refused an expression, in Shift-JIS, with the part it refused.
std::string RegexProblem(const re2::RE2& regex) {
    const std::string& part = regex.error_arg();
    std::string what;
    switch (regex.error_code()) {
    case re2::RE2::ErrorBadEscape:
        // An escape of a single digit, such as "\1", gets its own message; other bad escapes get
        // the general one.
        what = part.size() == 2 && part[1] >= '1' && part[1] <= '9'
                   ? "後方参照は使えません"
                   : "使えない \\ の組み合わせです";
        break;
    case re2::RE2::ErrorBadPerlOp:
    case re2::RE2::ErrorMissingParen:
        // The part names "(?<" only, for a look-behind as for a named group.
        if (StartsLookAround(std::string_view(regex.pattern()).substr(
                std::min(regex.pattern().find(part), regex.pattern().size()))))
            what = "先読み・後読みは使えません";
        else if (regex.error_code() == re2::RE2::ErrorMissingParen)
            what = "閉じる ) がありません";
        else
            what = "使えない (? の組み合わせです";
        break;
    case re2::RE2::ErrorUnexpectedParen: what = "開く ( のない ) があります"; break;
    case re2::RE2::ErrorMissingBracket: what = "閉じる ] がありません"; break;
    case re2::RE2::ErrorBadCharClass: what = "文字クラスが正しくありません"; break;
    case re2::RE2::ErrorBadCharRange: what = "文字の範囲が正しくありません"; break;
    case re2::RE2::ErrorTrailingBackslash: what = "最後が \\ です"; break;
    case re2::RE2::ErrorRepeatArgument: what = "繰り返すものがありません"; break;
    case re2::RE2::ErrorRepeatSize: what = "繰り返しの回数が正しくないか 1000 を超えます"; break;
    case re2::RE2::ErrorRepeatOp: what = "繰り返しの指定が正しくありません"; break;
    case re2::RE2::ErrorBadNamedCapture: what = "グループの名前が正しくありません"; break;
    case re2::RE2::ErrorPatternTooLarge: what = "大きすぎます (繰り返しを減らしてください)"; break;
    default: what = regex.error(); break;
    }
    // "what" and the wording are UTF-8 until this conversion; the refused part is converted
    // separately and appended after a colon.
    std::string reason = Sjis(("正規表現が正しくありません (" + what + ")").c_str());
    if (!part.empty()) reason += ": " + textcodec::Utf8ToSjis(part);
    return reason;
}

std::shared_ptr<const re2::RE2> Compile(const HideRule& rule, std::string& reason) {
    // Errors go back through reason rather than the log. Groups never capture, since only
    // PartialMatch is used. Memory is capped at kRegexMemory, and RE2 refuses a larger expression
    // with ErrorPatternTooLarge.
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_never_capture(true);
    options.set_max_mem(kRegexMemory);
    // A shared_ptr, so that copies of a Compiled entry share one compiled expression.
    auto regex = std::make_shared<const re2::RE2>(RegexPattern(rule), options);
    if (regex->ok()) return regex;
    reason = RegexProblem(*regex);
    return nullptr;
}

// The text is Shift-JIS: no NUL byte, no double-byte character cut off.
bool IsSjisText(std::string_view text) {
    // A lead byte with nothing after it, or followed by a byte outside 0x40–0xFC or equal to 0x7F,
    // makes the text fail.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (platform::IsSjisLeadByte(c)) {
            if (++i >= text.size()) return false;
            const auto trail = static_cast<unsigned char>(text[i]);
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
        }
    }
    return true;
}

// The text is UTF-8: no NUL byte, no cut or overlong sequence, no surrogate, nothing beyond
// U+10FFFF.
bool IsUtf8Text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // Only the second byte has narrower bounds; bytes after it are always 0x80–0xBF. C0, C1,
        // F5 and above, and a bare continuation byte, fall to the final else.
        unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the first
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // A leading E0 with a second byte of at least A0 refuses overlong three-byte forms; ED
            // with at most 9F refuses surrogates.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            // F0 with at least 90 refuses overlong four-byte forms; F4 with at most 8F stops at
            // U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The sequence's last byte, at i + extra, must lie inside the text.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += 1 + extra;
    }
    return true;
}

bool HasNonAscii(std::string_view text) {
    // Pure ASCII is read the same in either encoding, so ReadHideRules keeps such a file as
    // Shift-JIS.
    return std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
}

// The geta marks among the characters of the Shift-JIS text.
std::size_t CountGeta(std::string_view sjis) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        // Bytes are counted only at lead positions, so a geta pair straddling two characters is
        // never counted.
        if (!platform::IsSjisLeadByte(static_cast<unsigned char>(sjis[i]))) continue;
        n += sjis.substr(i, 2) == textcodec::kGetaSjis;
        ++i;
    }
    return n;
}

// The UTF-8 line in Shift-JIS; false when a character of it has no Shift-JIS form (it became the
// geta mark, which the line did not hold there).
bool Utf8LineToSjis(std::string_view utf8, std::string& sjis) {
    sjis = textcodec::Utf8ToSjis(utf8);
    std::size_t getas = 0;
    // Counts the three-byte sequence the UTF-8 line already held. A match then means the
    // conversion added no marks of its own.
    for (std::size_t at = utf8.find("\xE3\x80\x93"); at != std::string_view::npos;
         at = utf8.find("\xE3\x80\x93", at + 3))
        ++getas;
    return CountGeta(sjis) == getas;
}

// The lines of the text, each given to ParseHideRule after convert (which may refuse it with a
// reason).
HideRulesFile ParseLines(std::string_view text, HideRulesEncoding encoding) {
    HideRulesFile file;
    file.encoding = encoding;
    int number = 0;
    std::size_t at = 0;
    std::string converted;
    // A final line without LF is read too. Text ending in LF gives no extra empty line, because at
    // reaches the size.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // CR LF files lose their CR here, so the pattern never ends in CR, which CheckHideRule
        // would refuse.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool whole = true;
        if (encoding != HideRulesEncoding::Sjis) {
            whole = Utf8LineToSjis(line, converted);
            // line now views converted, which the next line's conversion overwrites. ParseHideRule
            // copies what it keeps into std::string fields.
            line = converted;
        }
        HideRule rule;
        std::string reason;
        const bool ok = ParseHideRule(line, rule, reason);
        // A rule or a refused line that lost characters gets only the Shift-JIS error, since its
        // pattern no longer says what was written. Comment and blank lines stay silent either way.
        if ((ok || !reason.empty()) && !whole)
            file.errors.push_back({number, Sjis("Shift-JIS で表せない文字があります")});
        else if (ok)
            file.rules.push_back(std::move(rule));
        else if (!reason.empty())
            file.errors.push_back({number, reason});
    }
    return file;
}

HideRulesFile NotText(HideRulesEncoding encoding, const char* why) {
    HideRulesFile file;
    file.encoding = encoding;
    file.errors.push_back({0, Sjis(why)});
    return file;
}

}  // namespace

bool IsStoredHeader(std::string_view header) {
    // Case does not count: "subject" names the stored Subject.
    for (const char* name : {"From", "Subject", "Message-ID", "References"})
        if (EqualNoCase(header, name)) return true;
    return false;
}

bool ParseHideRule(std::string_view line, HideRule& rule, std::string& reason) {
    // Both outputs are reset, so a false return always leaves a default rule, and an empty reason
    // for comments and blank lines.
    reason.clear();
    rule = HideRule{};
    std::size_t at = 0;
    const std::string_view scope = NextWord(line, at);
    if (scope.empty() || scope.front() == '#') return false;
    const std::string_view header = NextWord(line, at);
    const std::string_view mode = NextWord(line, at);
    // For "* Subject contains i 広告", at ends on the blank after "i" and the pattern is "広告". A
    // second blank there would become the pattern's first character.
    const std::string_view flags = NextWord(line, at);
    // The pattern is the rest of the line after the blank that ends the flags.
    const std::string_view pattern = at < line.size() ? line.substr(at + 1) : std::string_view();
    // Fewer than four words leave flags empty. With four words and nothing after them, the pattern
    // is empty, and CheckHideRule refuses it.
    if (flags.empty()) {
        reason = Sjis("欄が足りません (範囲 ヘッダー 方式 フラグ 文字列)");
        return false;
    }
    if (scope == "*") {
        rule.scope = HideRule::Scope::All;
    } else if (scope.starts_with("server:") && scope.size() > 7) {
        rule.scope = HideRule::Scope::Server;
        rule.scopeName = scope.substr(7);
    } else if (scope.starts_with("group:") && scope.size() > 6) {
        rule.scope = HideRule::Scope::Group;
        rule.scopeName = scope.substr(6);
    } else {
        reason = Sjis("範囲は * か server:ホスト か group:グループ です: ") + std::string(scope);
        return false;
    }
    rule.header = header;
    if (mode == "contains" || mode == "regex") {
        rule.bRegex = mode == "regex";
    } else {
        reason = Sjis("方式は contains か regex です: ") + std::string(mode);
        return false;
    }
    if (flags != "-") {
        // Letters may repeat and come in any order: "ti", "it" and "ii" are all taken.
        for (const char f : flags) {
            if (f == 'i') {
                rule.bIgnoreCase = true;
            } else if (f == 't') {
                rule.bThread = true;
            } else {
                reason = Sjis("フラグは - か i と t の組み合わせです: ") + std::string(flags);
                return false;
            }
        }
    }
    rule.pattern = pattern;
    reason = CheckHideRule(rule);
    return reason.empty();
}

std::string FormatHideRule(const HideRule& rule) {
    // The reverse of ParseHideRule, with single blanks: a Server rule on host h, header From,
    // regex, both flags, pattern "^x" gives "server:h From regex it ^x".
    std::string scope = "*";
    if (rule.scope == HideRule::Scope::Server) scope = "server:" + rule.scopeName;
    if (rule.scope == HideRule::Scope::Group) scope = "group:" + rule.scopeName;
    std::string flags = std::string(rule.bIgnoreCase ? "i" : "") + (rule.bThread ? "t" : "");
    if (flags.empty()) flags = "-";
    return scope + " " + rule.header + " " + (rule.bRegex ? "regex" : "contains") + " " + flags +
           " " + rule.pattern;
}

std::string CheckHideRule(const HideRule& rule) {
    // A scope name with a blank would split into two words when written back.
    if (rule.scope != HideRule::Scope::All &&
        (rule.scopeName.empty() || rule.scopeName.find_first_of(" \t") != std::string::npos))
        return Sjis("範囲の名前が正しくありません");
    if (rule.header.empty() || rule.header.find_first_of(" \t:") != std::string::npos ||
        !IsSjisText(rule.header) || rule.header.front() == '#')
        return Sjis("ヘッダー名が正しくありません");
    if (rule.pattern.empty()) return Sjis("文字列が空です");
    if (rule.pattern.find_first_of("\r\n") != std::string::npos || !IsSjisText(rule.pattern))
        return Sjis("文字列に使えない文字があります");
    std::string reason;
    // The expression is compiled here only for its reason; the compiled result is dropped.
    if (rule.bRegex) Compile(rule, reason);
    return reason;
}

HideRulesFile ReadHideRules(std::string_view bytes) {
    HideRulesEncoding encoding = HideRulesEncoding::Sjis;
    // The mark is removed before the text check and the parse, so it never lands in the first
    // rule's scope.
    if (bytes.starts_with(kUtf8Bom)) {
        encoding = HideRulesEncoding::Utf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    } else if (HasNonAscii(bytes) && IsUtf8Text(bytes)) {
        encoding = HideRulesEncoding::Utf8;
    }
    const bool text =
        encoding == HideRulesEncoding::Sjis ? IsSjisText(bytes) : IsUtf8Text(bytes);
    if (!text) return NotText(encoding, "テキストファイルではありません");
    return ParseLines(bytes, encoding);
}

HideRulesFile ReadHideRulesSjis(std::string_view sjis) {
    // No detection: the text is taken as Shift-JIS whatever its bytes.
    if (!IsSjisText(sjis)) return NotText(HideRulesEncoding::Sjis, "テキストファイルではありません");
    return ParseLines(sjis, HideRulesEncoding::Sjis);
}

namespace {

// The bytes of the file: empty for a missing file, nullopt for one that cannot be read.
std::optional<std::string> ReadBytes(const std::filesystem::path& file) {
    std::error_code ec;
    // ec is left aside until after the not_found test, so a missing file gives empty bytes and,
    // from ParseLines, neither rules nor errors.
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return std::string();
    std::ifstream in(file, std::ios::binary);
    // A directory, a failed status or a stream that did not open counts as unreadable, not
    // missing.
    if (ec || std::filesystem::is_directory(status) || !in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

HideRulesFile LoadHideRules(const std::filesystem::path& file, std::string* pBytes) {
    const std::optional<std::string> bytes = ReadBytes(file);
    if (!bytes) return NotText(HideRulesEncoding::Sjis, "ファイルを読めません");
    // The caller gets the raw bytes, byte-order mark included, before parsing.
    if (pBytes) *pBytes = *bytes;
    return ReadHideRules(*bytes);
}

bool SaveHideRules(const std::filesystem::path& file, const std::vector<HideRule>& rules) {
    std::string text;
    // Always Shift-JIS, whatever encoding the file was read in; SaveHideRulesText is the path that
    // keeps it.
    for (const HideRule& rule : rules) text += FormatHideRule(rule) + "\r\n";
    return SaveHideRulesText(file, text);
}

bool SaveHideRulesText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // The stream is checked after the flush, before the rename, so a failed write leaves the
        // old file in place.
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

std::string DescribeHideRuleErrors(const std::vector<HideRuleError>& errors) {
    std::string text;
    for (const HideRuleError& e : errors) {
        if (!text.empty()) text += "\n";
        text += Sjis("非表示の規則");
        // A line-0 error, about the whole file, is shown without a line number.
        if (e.line > 0) text += " " + std::to_string(e.line) + Sjis(" 行目");
        text += ": " + e.reason;
    }
    return text;
}

CHideRuleSet::CHideRuleSet(const std::vector<HideRule>& rules, const std::string& host,
                           const std::string& group) {
    for (const HideRule& rule : rules) {
        // Host names compare without case; group names must match exactly.
        if (rule.scope == HideRule::Scope::Server && !EqualNoCase(rule.scopeName, host)) continue;
        if (rule.scope == HideRule::Scope::Group && rule.scopeName != group) continue;
        Compiled c{rule, {}, nullptr, IsStoredHeader(rule.header)};
        if (rule.bRegex) {
            std::string reason;
            c.regex = Compile(rule, reason);
            // An expression RE2 refuses here is left out without a word; its reason surfaced when
            // the file was read.
            if (!c.regex) continue;
        } else {
            c.folded = rule.bIgnoreCase ? FoldAscii(rule.pattern) : rule.pattern;
        }
        m_bNeedsLines = m_bNeedsLines || !c.bStored;
        // Indexes go in file order, so MatchField returns the earliest rule on that header that
        // matches.
        m_byHeader[FoldAscii(rule.header)].push_back(static_cast<int>(m_rules.size()));
        m_rules.push_back(std::move(c));
    }
}

// One value as the rules look at it: bounded, and folded or made UTF-8 once for all of them.
class CHideRuleSet::Value {
public:
    explicit Value(std::string_view value) : m_value(Bounded(value)) {}
    // Each conversion is made at most once per value and reused by every later rule on the same
    // header.
    bool Matches(const Compiled& c) {
        if (c.regex) {
            if (!m_bUtf8) m_utf8 = textcodec::SjisToUtf8(m_value), m_bUtf8 = true;
            if (!c.rule.bIgnoreCase) return re2::RE2::PartialMatch(m_utf8, *c.regex);
            if (!m_bFoldedUtf8) {
                m_foldedUtf8 = m_utf8;
                // Byte-wise folding is enough on UTF-8, where only ASCII bytes lie in A to Z.
                for (char& ch : m_foldedUtf8) ch = FoldAscii(ch);
                m_bFoldedUtf8 = true;
            }
            return re2::RE2::PartialMatch(m_foldedUtf8, *c.regex);
        }
        if (!c.rule.bIgnoreCase) return ContainsAt(m_value, c.folded);
        if (!m_bFolded) m_folded = FoldAscii(m_value), m_bFolded = true;
        return ContainsAt(m_folded, c.folded);
    }

private:
    // A view into the caller's value, so a Value lives only within one match call.
    std::string_view m_value;
    std::string m_folded;      // Shift-JIS, ASCII letters in lower case
    std::string m_utf8;        // for the expressions
    std::string m_foldedUtf8;  // the same, ASCII letters in lower case
    bool m_bFolded = false;
    bool m_bUtf8 = false;
    bool m_bFoldedUtf8 = false;
};

int CHideRuleSet::MatchField(std::string_view header, std::string_view value) const {
    const auto it = m_byHeader.find(FoldAscii(header));
    if (it == m_byHeader.end()) return -1;
    Value v(value);
    for (const int i : it->second)
        if (v.Matches(m_rules[static_cast<std::size_t>(i)])) return i;
    return -1;
}

int CHideRuleSet::MatchLines(const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto it = m_byHeader.find(FoldAscii(std::string_view(line).substr(0, colon)));
        if (it == m_byHeader.end()) continue;
        std::string_view value = std::string_view(line).substr(colon + 1);
        // Only one blank after the colon is dropped; further blanks stay part of the value.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        Value v(value);
        for (const int i : it->second) {
            const Compiled& c = m_rules[static_cast<std::size_t>(i)];
            // Rules on stored headers are left to MatchField and are skipped here, even when a
            // line names that header.
            if (!c.bStored && v.Matches(c)) return i;
        }
    }
    return -1;
}

bool CHideRuleSet::HasRuleOn(std::string_view header) const {
    return std::any_of(m_rules.begin(), m_rules.end(), [&](const Compiled& c) {
        // Stored headers are excluded, since the table keeps their values and they can always be
        // checked again.
        return !c.bStored && EqualNoCase(c.rule.header, header);
    });
}

std::string CHideRuleSet::Signature() const {
    if (m_rules.empty()) return {};
    std::string text;
    for (const Compiled& c : m_rules) text += FormatHideRule(c.rule) + "\n";
    // The count and a hash of the formatted rules, in order: two rules give "2-" followed by the
    // hash. Reordering the rules changes it too.
    return std::to_string(m_rules.size()) + "-" + std::to_string(std::hash<std::string>{}(text));
}

}  // namespace store
