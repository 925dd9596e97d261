/*
 * Reads an article file's header and decides whether the article is the user's own.
 * ReadArticleHeader joins folded lines and keeps the first occurrence of each of eight named
 * fields. IsOwnArticle looks in the posted.txt record first, then rebuilds the Cancel-Lock from
 * the user's secret. CancelRequest turns a header into a cancel PostRequest.
 */
#include "kestro/compose/OwnArticle.h"

#include <strings.h>

#include <fstream>

#include "kestro/compose/CancelLock.h"
#include "kestro/compose/MessageId.h"

namespace compose {
namespace {

// A header of any size is read no further than this.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// Strips blanks and tabs at both ends; a text of only those gives an empty string.
std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool SameText(const std::string& a, const std::string& b) {
    // Equal length and equal bytes regardless of case, as field names and addresses are compared.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

ArticleHeader ReadArticleHeader(const std::filesystem::path& file) {
    ArticleHeader header;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> fields;
    std::string line;
    std::size_t read = 0;
    // The byte count is checked before each line, so the last line read may run past the limit;
    // the first empty line ends the header.
    while (std::getline(in, line) && read < kMaxHeaderBytes) {
        read += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        // A line starting with a blank or tab continues the previous field, joined by one blank:
        // "Subject: a" then "\tb" gives "Subject: a b"; such a line before any field stands as a
        // field of its own.
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty())
            fields.back() += " " + Trimmed(line);
        else
            fields.push_back(line);
    }
    const struct {
        const char* name;
        std::string ArticleHeader::*value;
    } wanted[] = {{"Message-ID", &ArticleHeader::strMessageId},
                  {"From", &ArticleHeader::strFrom},
                  {"Newsgroups", &ArticleHeader::strNewsgroups},
                  {"Subject", &ArticleHeader::strSubject},
                  {"References", &ArticleHeader::strReferences},
                  {"Followup-To", &ArticleHeader::strFollowupTo},
                  {"Cancel-Lock", &ArticleHeader::strCancelLock},
                  {"Reply-To", &ArticleHeader::strReplyTo}};
    for (const std::string& field : fields) {
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = field.substr(0, colon);
        for (const auto& w : wanted) {
            // Only the first field of each name is kept, since later ones find the member already
            // filled.
            if (SameText(name, w.name) && (header.*w.value).empty())
                header.*w.value = Trimmed(std::string_view(field).substr(colon + 1));
        }
    }
    return header;
}

bool IsOwnArticle(const ArticleHeader& article, const std::filesystem::path& workDir,
                  const std::string& userEmail) {
    // A malformed Message-ID is never taken as the user's own, even when it is recorded.
    if (!IsMessageId(article.strMessageId)) return false;
    if (IsRecordedOwnPost(workDir, article.strMessageId)) return true;
    const std::string address = AddressOf(article.strFrom);
    // Without a Cancel-Lock, or with a From address other than the user's, CancelSecret is not
    // called, so no secret is made for this check.
    if (address.empty() || article.strCancelLock.empty() ||
        !SameText(address, AddressOf(userEmail)))
        return false;
    const std::optional<std::string> secret = CancelSecret();
    // The lock is rebuilt from the From address as uid, the same uid the lock of the user's posts
    // is made from.
    return secret && CancelLockMatches(article.strCancelLock, *secret, address, article.strMessageId);
}

PostRequest CancelRequest(const ArticleHeader& article, const std::string& server,
                          const std::filesystem::path& settingsPath) {
    PostRequest request;
    request.strServer = server;
    request.strGroup = article.strNewsgroups;
    // strCancel carries the target Message-ID; strTargetFrom takes the article's From address.
    request.strSubject = "cmsg cancel " + article.strMessageId;
    request.strCancel = article.strMessageId;
    request.strTargetFrom = AddressOf(article.strFrom);
    request.strBody = "This article was cancelled by its author.\r\n";
    request.settingsPath = settingsPath;
    return request;
}

}  // namespace compose
