#pragma once
// "投稿": the article built from the compose dialog's fields and the user's identity (NAME,
// EMAIL and SIG of kestro.ini), as ISO-2022-JP text, plain or a plain and HTML alternative, and
// sent with POST over a connection of its own. The dialog supplies the status line and the pump
// through IPostView.
//
//   CArticlePost post(view);
//   std::string message;
//   if (post.Run(request, message) != PostResult::Posted && !message.empty())
//       ShowMessage(message);
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/compose/ArticleText.h"

class CNntpClient;

namespace compose {

class IPostView {
public:
    virtual void SetStatusText(const std::string& text) = 0;  // Shift-JIS; empty clears it
    // Lets the dialog handle its events while the connection waits.
    virtual void PumpMessages() = 0;

protected:
    ~IPostView() = default;
};

enum class PostResult {
    Posted,          // the server took the article (240)
    SubjectEmpty,    // nothing sent
    NoTempFile,      // the body or the signature could not be handed over in a file; nothing sent
    NotConnected,    // no connection, or a greeting other than 200
    PostRefused,     // POST was answered with another code than 340; nothing of the article sent
    NotAccepted,     // the article's reply was not 240, or the connection broke off before its end
    ConnectionLost,  // the whole article went out, then the connection broke off before the
                     // reply: it may have been posted (Outcome::ConnectionLost)
};

// The texts of a post (Shift-JIS): the status texts in the order they show, then the message for
// a missing subject ("この記事の項目名を指定してください").
enum class PostText {
    Connecting,
    Preparing,
    SendingHeader,
    SendingPlain,
    SendingSignature,
    SendingHtml,
    Finishing,
    SubjectMissing,
};
const std::string& PostTextOf(PostText text);

class CArticlePost {
public:
    explicit CArticlePost(IPostView& view) : m_view(view) {}

    // Checks the subject, hands the body and the signature over in temporary files (deleted
    // again before Run returns), connects to the server of the request and posts. strMessage is
    // the text to show for every result but Posted (and for a post found on the server after its
    // answer was lost: "投稿されました").
    PostResult Run(const PostRequest& request, std::string& strMessage);
    PostResult Run(const PostRequest& request, const PostTime& time, std::string& strMessage);

    // The post's Message-ID (the request's, or the one Run made).
    const std::string& MessageId() const { return m_strMessageId; }

    // True when the last Run failed before the server could see the article (no connection, a
    // login it asked for and did not get, the connection cut before the article's end): the
    // post can be kept to be sent later.
    bool Unreached() const { return m_bUnreached; }

    // Bytes of the article sent so far (header, body, terminating line).
    std::size_t SentBytes() const { return m_nSent; }

private:
    struct Files;
    PostResult Exchange(CNntpClient& client, const PostRequest& request,
                        const std::vector<std::string>& headers, const std::string& boundary,
                        const Files& files, std::string& strMessage);
    void Status(CNntpClient& client, const std::string& text);
    void SendFile(CNntpClient& client, const std::filesystem::path& file, std::string_view lineEnd,
                  bool bHtmlPart);
    void Put(CNntpClient& client, std::string_view line);
    void Flush(CNntpClient& client);

    IPostView& m_view;
    std::string m_out;  // article bytes not sent yet
    std::size_t m_nSent = 0;
    std::string m_strMessageId;
    bool m_bSendFailed = false;
    bool m_bUnreached = false;
    ArticleCharset m_charset = ArticleCharset::Iso2022Jp;
};

}  // namespace compose
