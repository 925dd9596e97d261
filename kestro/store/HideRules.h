#pragma once
// Hide rules: which headers a reader never wants to see. A rule names a header (one stored in
// header.mdb: From, Subject, Message-ID, References; or any other header line of the article),
// a text it contains or a regular expression, whether case counts, where it applies (every
// group, one server, one group), and whether the replies below a hidden article go too.
//
// The rules live in the working folder in "hiderules.txt": Shift-JIS or UTF-8 text (with or
// without a byte-order mark; the file is written back in the encoding it was read in), CR LF,
// one rule a line, blank-separated fields, the pattern the rest of the line:
//
//   # comment
//   SCOPE   HEADER   contains|regex   FLAGS   PATTERN
//   *                         Subject  contains  i   広告
//   server:news.example.com   From     regex     it  ^spam.*@example\.com
//   group:kestro.test.plain   X-Newsreader contains - BadReader
//
// SCOPE is "*", "server:HOST" or "group:GROUP" (the group on any server); FLAGS is "-" or
// letters: "i" case does not count (ASCII letters), "t" the thread below a hidden article is
// hidden too. Expressions are matched by RE2, whose time is linear in the text whatever the
// expression, on the text's characters (pattern and value both in UTF-8), so a Shift-JIS byte
// never passes for a metacharacter. The ECMAScript spelling "\uXXXX" is taken too; RE2 has no
// back-references and no look-around, and refuses an expression over kRegexMemory. At most
// kMaxMatchedLength bytes of a value are matched. Qt-free; the header update and the table's
// marking both use it.
//
//   store::HideRulesFile file = store::LoadHideRules(workDir / store::kHideRulesFile);
//   store::CHideRuleSet rules(file.rules, host, group);
//   if (rules.MatchField("Subject", subject) >= 0) ...
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace re2 {
class RE2;
}

namespace store {

inline constexpr const char* kHideRulesFile = "hiderules.txt";
// Longest part of a value a rule looks at.
inline constexpr std::size_t kMaxMatchedLength = 1024;
// What one expression may take, compiled and with the matcher's cache; a larger one is refused.
inline constexpr std::int64_t kRegexMemory = 2 << 20;
// The byte-order mark some editors put at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct HideRule {
    enum class Scope { All, Server, Group };
    Scope scope = Scope::All;
    std::string scopeName;  // the host or the group
    std::string header;     // as written: "Subject", "X-Newsreader", ...
    bool bRegex = false;
    bool bIgnoreCase = false;
    bool bThread = false;
    std::string pattern;  // Shift-JIS

    bool operator==(const HideRule&) const = default;
};

// One line of a rules file that was not taken: its number (from 1) and why, in Shift-JIS.
struct HideRuleError {
    int line = 0;
    std::string reason;
};

// The encoding a rules file was read in, and is written back in.
enum class HideRulesEncoding { Sjis, Utf8, Utf8Bom };

struct HideRulesFile {
    std::vector<HideRule> rules;        // the good lines
    std::vector<HideRuleError> errors;  // the lines left out; line 0: the file as a whole
    HideRulesEncoding encoding = HideRulesEncoding::Sjis;

    // The file could not be read as text: it has no rules, and must not be written over.
    bool Unreadable() const { return !errors.empty() && errors.front().line == 0; }
};

// One line of the file; nullopt-like: false with reason set (Shift-JIS) when it is no rule.
// Comments and empty lines give false with an empty reason.
bool ParseHideRule(std::string_view line, HideRule& rule, std::string& reason);
// The line that ParseHideRule reads back as rule.
std::string FormatHideRule(const HideRule& rule);
// Empty when the rule can be used; else why not (Shift-JIS): an empty header or pattern, a
// header name with a blank or colon, an expression RE2 refuses (with what it refused).
std::string CheckHideRule(const HideRule& rule);

// The bytes of a rules file: UTF-8 when they start with a byte-order mark, or when they hold
// characters beyond ASCII and all of them are UTF-8; else Shift-JIS. A UTF-8 line with a
// character Shift-JIS cannot hold is left out with its reason. Text of neither kind (a NUL
// byte, a cut character) has no rules and an error for line 0.
HideRulesFile ReadHideRules(std::string_view bytes);
// The lines of Shift-JIS text (the dialog's), whatever they look like.
HideRulesFile ReadHideRulesSjis(std::string_view sjis);
// A missing file has no rules and no error; one that cannot be read has an error for line 0.
// *pBytes, when given, gets the bytes read.
HideRulesFile LoadHideRules(const std::filesystem::path& file, std::string* pBytes = nullptr);
// Writes the rules, Shift-JIS, CR LF, through a temporary file renamed over the old one.
bool SaveHideRules(const std::filesystem::path& file, const std::vector<HideRule>& rules);
// Writes the bytes as they are (the dialog's lines, CR LF, already in the file's encoding), the
// same way.
bool SaveHideRulesText(const std::filesystem::path& file, const std::string& text);
// "非表示の規則 %d 行目: reason" lines for the errors, joined by LF; empty without errors.
std::string DescribeHideRuleErrors(const std::vector<HideRuleError>& errors);

// The header names stored in the table, as rules write them.
bool IsStoredHeader(std::string_view header);

// The rules that apply to one group, compiled once.
class CHideRuleSet {
public:
    CHideRuleSet() = default;
    CHideRuleSet(const std::vector<HideRule>& rules, const std::string& host,
                 const std::string& group);

    bool Empty() const { return m_rules.empty(); }
    // Some rule names a header that the table does not store.
    bool NeedsHeaderLines() const { return m_bNeedsLines; }

    // The first rule (index) on header that matches value (Shift-JIS); -1 for none.
    int MatchField(std::string_view header, std::string_view value) const;
    // A rule on a header not stored in the table that matches one of the lines ("Name:
    // value", continuations joined) of an article's header, the first line that matches
    // deciding; -1 for none.
    int MatchLines(const std::vector<std::string>& lines) const;
    const HideRule& Rule(int i) const { return m_rules[static_cast<std::size_t>(i)].rule; }
    // Some rule on header (not stored in the table) exists: a mark it gave stays until the
    // article's header can be read again.
    bool HasRuleOn(std::string_view header) const;
    // A short text that changes whenever the rules that apply change ("" for none).
    std::string Signature() const;

private:
    struct Compiled {
        HideRule rule;
        std::string folded;  // contains: the pattern, ASCII folded when case does not count
        std::shared_ptr<const re2::RE2> regex;
        bool bStored = false;
    };
    class Value;
    std::vector<Compiled> m_rules;
    // Header name in lower case -> its rules' indexes, in order.
    std::unordered_map<std::string, std::vector<int>> m_byHeader;
    bool m_bNeedsLines = false;
};

}  // namespace store
