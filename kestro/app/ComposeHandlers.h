#pragma once
// "投稿", "返信" and "環境": the compose dialog for a new article or a reply to the header tree's
// current article, after the identity check, with the header tree rebuilt when it has closed;
// and the environment dialog. The user's own articles (OwnArticle.h) can be withdrawn with a
// cancel, or replaced through the compose dialog opened with the article.
#include <functional>
#include <string>

#include "kestro/app/HandlerHost.h"

namespace compose {
struct ArticleHeader;
struct ReplySetup;
}

class CPostDlg;

namespace kestro {

class CComposeHandler {
public:
    explicit CComposeHandler(IHandlerHost& host) : m_host(host) {}

    // The part list's selected entry, quoted by a reply: its text and item data.
    struct SelectedPart {
        bool bSelected = false;
        std::string strText;
        int nData = 0;
    };

    void OnPost();
    void OnReply(const SelectedPart& part);
    void OnEnvironment();

    // Sends the posts kept in the outbox and tells how it went.
    void OnSendOutbox(bool bQuietWhenEmpty = false);

    // True when the header tree's current article is one the user posted.
    bool IsOwnCurrentArticle();
    // After a question, a cancel of the current article, when it is the user's own.
    void OnCancelArticle();
    // The compose dialog with the current article (the user's own), to post its replacement;
    // part is the part shown, its text the body to start from.
    void OnSupersedeArticle(const SelectedPart& part);

private:
    // The current article's header as its cache file holds it, what the cache lacks taken from
    // the header database and the current group; false when there is no current article.
    bool CurrentArticle(compose::ArticleHeader& header);
    // Whether a compose dialog may open now.
    bool MayCompose();
    // The article asks for replies by mail: says so and offers its address to copy; true when
    // the user replies in the news all the same.
    bool AskReplyByNews(const std::string& strAddress);
    void RunPostDlg(const compose::ReplySetup& reply,
                    const std::function<void(CPostDlg&)>& prepare = {});

    IHandlerHost& m_host;
};

}  // namespace kestro
