#pragma once
// What a reply starts with: the subject of the article replied to, its references followed by
// its own message id, and the part file to quote. Text is Shift-JIS.
#include <filesystem>
#include <string>
#include <vector>

namespace compose {

// What the reply command takes from the main window.
struct ReplyRequest {
    std::filesystem::path workDir;
    std::string strServer;
    std::string strGroup;
    bool bArticleSelected = false;
    std::string strHeaderLabel;  // the selected header tree item: number, blank, subject
    bool bPartSelected = false;
    std::string strPartText;  // the selected part list entry: number, blank, name
    int nPartData = 0;        // its item data: 0 a text part, 1 an HTML part
};

struct ReplySetup {
    std::string strOrigSubject;  // empty when the label has no blank
    std::string strReferences;   // stored references, a blank, the message id
    std::string strQuoteFile;    // empty when no part is selected
    // Where the reply goes: the article's Followup-To groups ("a,b"); empty for the current
    // group. bPoster: Followup-To is "poster", the author asked for replies by mail, at
    // strMailAddress (Reply-To, else From).
    std::string strGroups;
    bool bPoster = false;
    std::string strMailAddress;
};

struct ArticleHeader;
// Fills strGroups, bPoster and strMailAddress from the header of the article replied to.
void ApplyFollowupTo(const ArticleHeader& article, ReplySetup& setup);
// The groups of a Newsgroups or Followup-To value, without blanks, empty ones left out.
std::vector<std::string> SplitGroups(const std::string& groups);

ReplySetup PrepareReply(const ReplyRequest& request);

// The subject a reply starts with: origSubject as it is when its first four characters are
// "re: " in any case, else "Re: " in front of it; empty stays empty.
std::string ReplySubject(const std::string& origSubject);

// True when the file name's extension (from its last ".") is ".htm", in any case.
bool IsHtmlQuoteFile(const std::string& path);

}  // namespace compose
