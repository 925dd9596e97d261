/*
 * Decides each header row's hide mark from a rule set and writes it to "HIDE". It then stores the
 * rules' signature in the group's header ini, so a later call with the same signature can skip the
 * table. A mark comes from a rule matching a field or a cached header line. It can also be
 * inherited as a thread mark from a parent whose mark hides its thread. Inheritance is worked out
 * in one pass in table order, so a reply inherits only from a parent read before it.
 */
#include "kestro/store/HideMarking.h"

#include <unordered_set>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "platform/Profile.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace store {
namespace {

constexpr std::size_t kMaxCachedHeaderLines = 256;
constexpr const char* kHideSection = "HIDE";
constexpr const char* kRulesKey = "RULES";

// The header line a mark names ("RULE X-Foo" gives "X-Foo"); empty for a field's mark.
std::string_view MarkedHeader(std::string_view mark) {
    const std::size_t blank = mark.find(' ');
    return blank == std::string_view::npos ? std::string_view() : mark.substr(blank + 1);
}

std::string MarkFor(const HideRule& rule, std::string_view header) {
    // A thread rule gives the root mark, whose replies inherit the thread mark. A header name is
    // appended after one blank, where MarkedHeader finds it again.
    std::string mark = rule.bThread ? kHideRoot : kHideRule;
    if (!header.empty()) mark += " " + std::string(header);
    return mark;
}

}  // namespace

std::string HideMarkOf(const CHideRuleSet& rules, const HideSubject& s) {
    if (rules.Empty()) return {};
    const std::pair<const char*, std::string_view> fields[] = {{"From", s.from},
                                                               {"Subject", s.subject},
                                                               {"Message-ID", s.messageId},
                                                               {"References", s.references}};
    // Fields are tried in this order and the first matching rule wins; a field match carries no
    // header name.
    for (const auto& [name, value] : fields) {
        const int i = rules.MatchField(name, value);
        if (i >= 0) return MarkFor(rules.Rule(i), {});
    }
    // Header lines are tried only when they were read and some rule needs them. The mark then
    // names the line, so it can be kept when the lines cannot be read again.
    if (s.lines && rules.NeedsHeaderLines()) {
        const int i = rules.MatchLines(*s.lines);
        if (i >= 0) return MarkFor(rules.Rule(i), rules.Rule(i).header);
    }
    return {};
}

std::vector<std::string> ReadCachedHeaderLines(const std::filesystem::path& cacheFile) {
    std::vector<std::string> lines;
    CFile file;
    if (cacheFile.empty() || !file.Open(cacheFile)) return lines;
    const char* line = nullptr;
    // Stops at the end of the file or at the first empty line, which ends the article's header.
    while ((line = CTextConverter::ReadLine(file)) && *line) {
        // A line starting with a blank or tab continues the previous one, without that first
        // character; one before any header line is dropped. Appending stops once the joined line
        // reaches kMaxMatchedLength, though the last piece may pass it.
        if ((*line == ' ' || *line == '\t') && !lines.empty()) {
            if (lines.back().size() < kMaxMatchedLength) lines.back() += line + 1;
        } else if (lines.size() < kMaxCachedHeaderLines) {
            lines.emplace_back(line);
        }
    }
    file.Close();
    return lines;
}

HideMarkResult MarkHiddenRows(const GroupFiles& files, const std::vector<HideRule>& ruleList,
                              Remark how) {
    HideMarkResult result;
    const CHideRuleSet rules(ruleList, files.Host(), files.Group());
    CDbTable table;
    if (!table.Open(kHeaderTable, files.HeaderMdb())) {
        // No table yet: no row carries a mark of other rules.
        std::error_code ec;
        // The signature is recorded only when the header file does not exist yet and the folder
        // does; bOk is set only in that case.
        if (!std::filesystem::exists(files.HeaderMdb(), ec) && !ec &&
            std::filesystem::is_directory(files.Folder(), ec)) {
            result.bOk = platform::WritePrivateProfileString(kHideSection, kRulesKey,
                                                             rules.Signature(), files.HeaderIni());
        }
        return result;
    }
    const bool bTrans = table.m_dbAccess.BeginTrans();
    result.nRows = std::max(0L, table.GetCount());
    std::unordered_set<std::string> hiddenThreads;  // ids of "ROOT" and "THREAD" rows
    bool ok = true;
    table.GoTo(0);
    std::string mesid, from, sub, ref, old;
    for (long i = 0; i < result.nRows; ++i) {
        table.GetField("MESID", "", mesid);
        table.GetField("REF", "", ref);
        table.GetField("HIDE", "", old);
        std::string mark = old;
        // Thread marks are dropped and worked out again in this pass, so a thread whose root lost
        // its mark loses them too.
        if (mark == kHideThread) mark.clear();
        // With Remark::ThreadOnly, rule marks stay as stored and only thread marks are recomputed.
        if (how == Remark::All) {
            table.GetField("FROM", "", from);
            table.GetField("SUB", "", sub);
            HideSubject s{from, sub, mesid, ref, nullptr};
            std::vector<std::string> lines;
            const std::string_view carried = MarkedHeader(old);
            if (rules.NeedsHeaderLines()) {
                const std::filesystem::path cache = files.CacheFile(mesid);
                if (!cache.empty() && IsArticleCached(cache)) {
                    lines = ReadCachedHeaderLines(cache);
                    s.lines = &lines;
                }
            }
            mark = HideMarkOf(rules, s);
            // A mark decided on a header line that cannot be read again stays while a rule on
            // that line is there.
            if (mark.empty() && !s.lines && !carried.empty() && rules.HasRuleOn(carried))
                mark = old;
        }
        // A row with its own mark keeps it. Otherwise a row whose parent id names a hiding row
        // read earlier gets the thread mark.
        if (mark.empty() && !ref.empty() && hiddenThreads.contains(ParentId(ref)))
            mark = kHideThread;
        // starts_with lets a root mark with a header name appended count too. Thread rows are
        // added so that replies to replies are hidden in turn.
        if (!mesid.empty() && (mark == kHideThread || mark.starts_with(kHideRoot)))
            hiddenThreads.insert(mesid);
        if (!mark.empty()) ++result.nHidden;
        if (mark != old) {
            ++result.nChanged;
            // ok comes last in the chain, so later rows are still written after a failure while
            // the result stays false. nChanged counts a row even when its write fails.
            ok = table.Edit() && table.SetField("HIDE", mark.c_str()) && table.Update() && ok;
        }
        table.MoveNext();
    }
    if (bTrans) ok = table.m_dbAccess.CommitTrans() && ok;
    table.Close();
    result.bOk = ok;
    // The signature is written only after a fully successful pass, so a failed pass is redone by
    // the next MarkHiddenRowsIfChanged.
    if (ok) {
        platform::WritePrivateProfileString(kHideSection, kRulesKey, rules.Signature(),
                                            files.HeaderIni());
    }
    return result;
}

HideMarkResult MarkHiddenRowsIfChanged(const GroupFiles& files,
                                       const std::vector<HideRule>& ruleList) {
    const CHideRuleSet rules(ruleList, files.Host(), files.Group());
    const std::string made =
        platform::GetPrivateProfileString(kHideSection, kRulesKey, "", 256, files.HeaderIni());
    // When the stored signature matches, the table is not read and success comes back with zero
    // counts, even when rows are hidden.
    if (made == rules.Signature()) return {true, 0, 0, 0};
    return MarkHiddenRows(files, ruleList, Remark::All);
}

HideMarkResult MarkHiddenRowsAfterUpdate(const GroupFiles& files,
                                         const std::vector<HideRule>& ruleList) {
    const CHideRuleSet rules(ruleList, files.Host(), files.Group());
    const std::string made =
        platform::GetPrivateProfileString(kHideSection, kRulesKey, "", 256, files.HeaderIni());
    if (made != rules.Signature()) return MarkHiddenRows(files, ruleList, Remark::All);
    if (rules.Empty()) return {true, 0, 0, 0};
    // Unchanged rules: existing rule marks are kept and thread marks are worked out again, so new
    // replies under a hidden thread get the thread mark.
    return MarkHiddenRows(files, ruleList, Remark::ThreadOnly);
}

long CountHiddenRows(const std::filesystem::path& headerMdb) {
    CDbTable table;
    // Returns 0 when the table does not open; any non-empty "HIDE" counts, whatever its mark.
    if (!table.Open(kHeaderTable, headerMdb)) return 0;
    const long n = table.GetCount();
    long hidden = 0;
    table.GoTo(0);
    std::string mark;
    for (long i = 0; i < n; ++i) {
        table.GetField("HIDE", "", mark);
        if (!mark.empty()) ++hidden;
        table.MoveNext();
    }
    table.Close();
    return hidden;
}

}  // namespace store
