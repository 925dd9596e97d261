/*
 * Builds the starting point of a reply from the main window's selection. The header label gives
 * the article number and the subject. The number gives the stored references and message id, and
 * the message id gives the cached article whose Followup-To chooses the groups or a reply by mail.
 * The remaining functions shape a subject, split group lists and tell whether a quote file is
 * HTML.
 */
#include "kestro/compose/ReplySetup.h"

#include <strings.h>

#include "kestro/compose/MessageId.h"
#include "kestro/compose/OwnArticle.h"
#include "kestro/mime/ArticleSplitter.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Paths.h"

namespace compose {
namespace {

// The group's header database and the shown article's part files are reached only here.
std::string StoredValue(const char* value) { return value ? std::string(value) : std::string(); }

// This is a lookup by article number; a null result becomes an empty string.
std::string StoredReferences(const ReplyRequest& r, const std::string& number) {
    return StoredValue(FindReference(r.workDir, r.strServer, r.strGroup, number));
}

std::string StoredMessageId(const ReplyRequest& r, const std::string& number) {
    return StoredValue(FindMessageId(r.workDir, r.strServer, r.strGroup, number));
}

std::filesystem::path PartFile(const ReplyRequest& r) {
    return CArticleSplitter::PartFilePath(platform::PartFolder(), r.strPartText, r.nPartData);
}

}  // namespace

ReplySetup PrepareReply(const ReplyRequest& request) {
    ReplySetup setup;
    // The quote file is set from the part selection alone, even when no article label can be used.
    if (request.bPartSelected) setup.strQuoteFile = PartFile(request).string();

    const std::size_t blank = request.strHeaderLabel.find(' ');
    // The label must hold a blank: "123 Hello" gives number "123" and subject "Hello". Without a
    // blank, only the quote file is set.
    if (!request.bArticleSelected || blank == std::string::npos) return setup;
    setup.strOrigSubject = request.strHeaderLabel.substr(blank + 1);
    const std::string number = request.strHeaderLabel.substr(0, blank);

    const std::string references = StoredReferences(request, number);
    const std::string messageId = StoredMessageId(request, number);
    // Stored "<a@x> <b@y>" and id "<c@z>" give "<a@x> <b@y> <c@z>"; with no stored references the
    // result is just "<c@z>".
    if (!references.empty()) setup.strReferences = references + ' ';
    setup.strReferences += messageId;
    // Without a message id there is no cache file to read the Followup-To from, so the groups stay
    // empty.
    if (!messageId.empty()) {
        const store::GroupFiles files(request.workDir, request.strServer, request.strGroup);
        ApplyFollowupTo(ReadArticleHeader(files.CacheFile(messageId)), setup);
    }
    return setup;
}

std::vector<std::string> SplitGroups(const std::string& groups) {
    std::vector<std::string> names;
    std::string name;
    // The added comma flushes the last name: " a , b,,c" gives "a", "b", "c". Blanks inside a name
    // are dropped as well.
    for (char c : groups + ",") {
        if (c == ',') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            name += c;
        }
    }
    return names;
}

void ApplyFollowupTo(const ArticleHeader& article, ReplySetup& setup) {
    const std::vector<std::string> groups = SplitGroups(article.strFollowupTo);
    if (groups.empty()) return;
    // Only a lone "poster", in any case, means a reply by mail; "poster,fj.a" is taken as two
    // group names.
    if (groups.size() == 1 && strcasecmp(groups.front().c_str(), "poster") == 0) {
        setup.bPoster = true;
        setup.strMailAddress =
            AddressOf(article.strReplyTo.empty() ? article.strFrom : article.strReplyTo);
        return;
    }
    for (const std::string& group : groups)
        setup.strGroups += (setup.strGroups.empty() ? "" : ",") + group;
}

std::string ReplySubject(const std::string& origSubject) {
    if (origSubject.empty()) return {};
    // Only "re: " followed by its blank counts: "RE: x" stays as it is, while "Re:x" becomes "Re:
    // Re:x".
    if (origSubject.size() >= 4 && strncasecmp(origSubject.c_str(), "re: ", 4) == 0)
        return origSubject;
    return "Re: " + origSubject;
}

bool IsHtmlQuoteFile(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // The extension runs from the last dot to the end of the path: "a.HTM" is HTML, but "a.html"
    // and "a.htm.bak" are not.
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, ".htm") == 0;
}

}  // namespace compose
