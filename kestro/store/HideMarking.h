#pragma once
// The "HIDE" field of a group's header table, set from the hide rules. Its values:
//   empty             shown
//   "RULE"            a rule matched a stored field (From, Subject, Message-ID, References)
//   "ROOT"            a thread rule matched: the replies below go too
//   "RULE Name", "ROOT Name"   as above, decided on the header line Name, which the table does
//                     not store (the header update sees it; later, only the cached article)
//   "THREAD"          below an article marked "ROOT" (its parent by "REF", earlier in the table)
// A "References" rule sees what the table stores: the last reference, the parent's id.
//
//   store::HideMarkResult r = store::MarkHiddenRows(files, rules, store::Remark::All);
#include <string>
#include <string_view>
#include <vector>

#include "kestro/store/GroupFiles.h"
#include "kestro/store/HideRules.h"

namespace store {

inline constexpr const char* kHideRule = "RULE";
inline constexpr const char* kHideRoot = "ROOT";
inline constexpr const char* kHideThread = "THREAD";

// What one article shows the rules.
struct HideSubject {
    std::string_view from, subject, messageId, references;
    const std::vector<std::string>* lines = nullptr;  // its header lines, when known
};

// The article's own mark ("", "RULE", "ROOT", "RULE Name", "ROOT Name"); never "THREAD".
std::string HideMarkOf(const CHideRuleSet& rules, const HideSubject& subject);
inline bool IsHiddenMark(std::string_view mark) { return !mark.empty(); }

// The header block of a cached article as lines "Name: value", continuation lines joined to the
// line they continue (at most kMaxMatchedLength bytes each, at most 256 lines).
std::vector<std::string> ReadCachedHeaderLines(const std::filesystem::path& cacheFile);

enum class Remark {
    All,         // every row's own mark decided again (the rules changed)
    ThreadOnly,  // own marks kept as they are (the header update set them); "THREAD" redone
};

struct HideMarkResult {
    bool bOk = false;  // the table opened and the marks reached the file
    long nRows = 0;
    long nHidden = 0;   // rows with a mark afterwards
    long nChanged = 0;  // rows whose mark changed
};

// Marks the group's rows from the rules that apply to it (rules of another group or server are
// left out here); one transaction, so a kill leaves the old marks or the new ones.
HideMarkResult MarkHiddenRows(const GroupFiles& files, const std::vector<HideRule>& rules,
                              Remark how);

// MarkHiddenRows(Remark::All) when the rules that apply to the group are not those its marks
// were made with (header.ini, section "HIDE", key "RULES": the rules' signature, written by every
// marking); else nothing (bOk, nChanged 0).
HideMarkResult MarkHiddenRowsIfChanged(const GroupFiles& files, const std::vector<HideRule>& rules);

// After a header update, which marked the rows it stored: MarkHiddenRowsIfChanged, else
// Remark::ThreadOnly when rules apply, else nothing.
HideMarkResult MarkHiddenRowsAfterUpdate(const GroupFiles& files,
                                         const std::vector<HideRule>& rules);

// Rows with a mark.
long CountHiddenRows(const std::filesystem::path& headerMdb);

}  // namespace store
