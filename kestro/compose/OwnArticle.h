#pragma once
// The user's own articles: what of an article's header a cancel or a replacement needs, whether
// the user posted it (a Message-ID of the working folder's record, or the user's address in From
// with a Cancel-Lock the user's secret makes), and the cancel that withdraws it (a control
// message with the key to its lock).
#include <filesystem>
#include <string>

#include "kestro/compose/ArticleText.h"

namespace compose {

struct ArticleHeader {
    std::string strMessageId, strFrom, strNewsgroups, strSubject, strReferences, strFollowupTo,
        strCancelLock, strReplyTo;
};

// The header of an article file (the article cache: CR LF or LF lines), folded lines joined;
// fields it lacks stay empty.
ArticleHeader ReadArticleHeader(const std::filesystem::path& file);

// userEmail: "EMAIL" of the settings.
bool IsOwnArticle(const ArticleHeader& article, const std::filesystem::path& workDir,
                  const std::string& userEmail);

// The cancel of the article: "Control: cancel <id>" to its groups, Subject "cmsg cancel <id>"
// (its Cancel-Key is added by CArticlePost::Run).
PostRequest CancelRequest(const ArticleHeader& article, const std::string& server,
                          const std::filesystem::path& settingsPath);

}  // namespace compose
