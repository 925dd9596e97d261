#include "kestro/store/HideRules.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "platform/SjisBytes.h"
#include "textcodec/Utf8.h"

namespace store {
namespace {

std::string Sjis(const char* utf8) { return textcodec::Utf8ToSjis(utf8); }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters in lower case; the second byte of a double-byte character stays as it is.
std::string FoldAscii(std::string_view text) {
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
    const std::size_t begin = std::min(line.find_first_not_of(" \t", at), line.size());
    std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    at = end;
    return line.substr(begin, end - begin);
}

// The text cut to kMaxMatchedLength bytes, on a character boundary.
std::string_view Bounded(std::string_view value) {
    if (value.size() <= kMaxMatchedLength) return value;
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
    if (key.empty()) return true;
    std::size_t boundary = 0;
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        while (boundary < at)
            boundary +=
                platform::IsSjisLeadByte(static_cast<unsigned char>(text[boundary])) ? 2 : 1;
        if (boundary == at) return true;
    }
    return false;
}

// The Shift-JIS text as UTF-32, so that an expression sees characters: "." is one character,
// and no second byte of a double-byte character passes for a metacharacter.
std::wstring Wide(std::string_view sjis) {
    const std::string utf8 = textcodec::SjisToUtf8(sjis);
    std::wstring wide;
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        wide.push_back(static_cast<wchar_t>(code));
        i += 1 + extra;
    }
    return wide;
}

std::shared_ptr<const std::wregex> Compile(const HideRule& rule, std::string& reason) {
    try {
        auto flags = std::regex::ECMAScript | std::regex::optimize;
        if (rule.bIgnoreCase) flags |= std::regex::icase;
#ifdef __GLIBCXX__
        // The matcher that walks the input once (time polynomial, no recursion per character)
        // instead of backtracking, whose time can grow exponentially; it takes no
        // back-references, which are refused here with the reason.
        flags |= std::regex_constants::__polynomial;
#endif
        return std::make_shared<const std::wregex>(Wide(rule.pattern), flags);
    } catch (const std::regex_error& e) {
        reason = Sjis("正規表現が正しくありません: ") + e.what();
    }
    return nullptr;
}

// The text is Shift-JIS: no NUL byte, no double-byte character cut off.
bool IsSjisText(std::string_view text) {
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

}  // namespace

bool IsStoredHeader(std::string_view header) {
    for (const char* name : {"From", "Subject", "Message-ID", "References"})
        if (EqualNoCase(header, name)) return true;
    return false;
}

bool ParseHideRule(std::string_view line, HideRule& rule, std::string& reason) {
    reason.clear();
    rule = HideRule{};
    std::size_t at = 0;
    const std::string_view scope = NextWord(line, at);
    if (scope.empty() || scope.front() == '#') return false;
    const std::string_view header = NextWord(line, at);
    const std::string_view mode = NextWord(line, at);
    const std::string_view flags = NextWord(line, at);
    // The pattern is the rest of the line after the blank that ends the flags.
    const std::string_view pattern = at < line.size() ? line.substr(at + 1) : std::string_view();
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
    std::string scope = "*";
    if (rule.scope == HideRule::Scope::Server) scope = "server:" + rule.scopeName;
    if (rule.scope == HideRule::Scope::Group) scope = "group:" + rule.scopeName;
    std::string flags = std::string(rule.bIgnoreCase ? "i" : "") + (rule.bThread ? "t" : "");
    if (flags.empty()) flags = "-";
    return scope + " " + rule.header + " " + (rule.bRegex ? "regex" : "contains") + " " + flags +
           " " + rule.pattern;
}

std::string CheckHideRule(const HideRule& rule) {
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
    if (rule.bRegex) Compile(rule, reason);
    return reason;
}

HideRulesFile ReadHideRules(std::string_view text) {
    HideRulesFile file;
    if (!IsSjisText(text)) {
        file.errors.push_back({0, Sjis("テキストファイルではありません")});
        return file;
    }
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        HideRule rule;
        std::string reason;
        if (ParseHideRule(line, rule, reason))
            file.rules.push_back(std::move(rule));
        else if (!reason.empty())
            file.errors.push_back({number, reason});
    }
    return file;
}

HideRulesFile LoadHideRules(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ReadHideRules(text.str());
}

bool SaveHideRules(const std::filesystem::path& file, const std::vector<HideRule>& rules) {
    std::string text;
    for (const HideRule& rule : rules) text += FormatHideRule(rule) + "\r\n";
    return SaveHideRulesText(file, text);
}

bool SaveHideRulesText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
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
        if (e.line > 0) text += " " + std::to_string(e.line) + Sjis(" 行目");
        text += ": " + e.reason;
    }
    return text;
}

CHideRuleSet::CHideRuleSet(const std::vector<HideRule>& rules, const std::string& host,
                           const std::string& group) {
    for (const HideRule& rule : rules) {
        if (rule.scope == HideRule::Scope::Server && !EqualNoCase(rule.scopeName, host)) continue;
        if (rule.scope == HideRule::Scope::Group && rule.scopeName != group) continue;
        Compiled c{rule, {}, nullptr, IsStoredHeader(rule.header)};
        if (rule.bRegex) {
            std::string reason;
            c.regex = Compile(rule, reason);
            if (!c.regex) continue;
            c.bAnchored =
                rule.pattern.starts_with('^') && rule.pattern.find('|') == std::string::npos;
        } else {
            c.folded = rule.bIgnoreCase ? FoldAscii(rule.pattern) : rule.pattern;
        }
        m_bNeedsLines = m_bNeedsLines || !c.bStored;
        m_byHeader[FoldAscii(rule.header)].push_back(static_cast<int>(m_rules.size()));
        m_rules.push_back(std::move(c));
    }
}

// One value as the rules look at it: bounded, and folded or widened once for all of them.
class CHideRuleSet::Value {
public:
    explicit Value(std::string_view value) : m_value(Bounded(value)) {}
    bool Matches(const Compiled& c) {
        if (c.regex) {
            if (!m_bWide) m_wide = Wide(m_value), m_bWide = true;
            try {
                // An anchored expression is tried at the start only, not at every position.
                return std::regex_search(m_wide, *c.regex,
                                         c.bAnchored ? std::regex_constants::match_continuous
                                                     : std::regex_constants::match_default);
            } catch (const std::regex_error&) {
                // Too complex for the engine: no match, rather than hiding what cannot be decided.
                return false;
            }
        }
        if (!c.rule.bIgnoreCase) return ContainsAt(m_value, c.folded);
        if (!m_bFolded) m_folded = FoldAscii(m_value), m_bFolded = true;
        return ContainsAt(m_folded, c.folded);
    }

private:
    std::string_view m_value;
    std::string m_folded;
    std::wstring m_wide;
    bool m_bFolded = false;
    bool m_bWide = false;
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
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        Value v(value);
        for (const int i : it->second) {
            const Compiled& c = m_rules[static_cast<std::size_t>(i)];
            if (!c.bStored && v.Matches(c)) return i;
        }
    }
    return -1;
}

bool CHideRuleSet::HasRuleOn(std::string_view header) const {
    return std::any_of(m_rules.begin(), m_rules.end(), [&](const Compiled& c) {
        return !c.bStored && EqualNoCase(c.rule.header, header);
    });
}

std::string CHideRuleSet::Signature() const {
    if (m_rules.empty()) return {};
    std::string text;
    for (const Compiled& c : m_rules) text += FormatHideRule(c.rule) + "\n";
    return std::to_string(m_rules.size()) + "-" + std::to_string(std::hash<std::string>{}(text));
}

}  // namespace store
