#include "kestro/compose/ArticlePost.h"

#include <iterator>
#include <system_error>

#include "kestro/compose/BodyFiles.h"
#include "kestro/compose/CancelLock.h"
#include "kestro/compose/MessageId.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/NntpReplies.h"
#include "kestro/nntp/Outcome.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace compose {
namespace {

// The article goes out in pieces of about this size.
constexpr std::size_t kSendChunk = 64 * 1024;

void RemoveFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!file.empty()) std::filesystem::remove(file, ec);
}

// The texts of PostText, in its order (Shift-JIS).
constexpr const char* kPostTexts[] = {
    "\x8c\xbb\x8d\xdd\x90\xda\x91\xb1\x92\x86",               // 現在接続中
    "\x8c\xbb\x8d\xdd\x91\x97\x90M\x8f\x80\x94\xf5\x92\x86",  // 現在送信準備中
    "\x8c\xbb\x8d\xdd\x83w\x83"
    "b\x83_\x81[\x91\x97\x90M\x92\x86",  // 現在ヘッダー送信中
    // 現在記事送信中(Plain/Text)
    "\x8c\xbb\x8d\xdd\x8bL\x8e\x96\x91\x97\x90M\x92\x86(Plain/Text)",
    // 現在シグニチャー送信中
    "\x8c\xbb\x8d\xdd\x83V\x83O\x83j\x83`\x83\x83\x81[\x91\x97\x90M\x92\x86",
    // 現在記事送信中(Plain/Html)
    "\x8c\xbb\x8d\xdd\x8bL\x8e\x96\x91\x97\x90M\x92\x86(Plain/Html)",
    "\x8c\xbb\x8d\xdd\x91\x97\x90M\x8fI\x97\xb9\x92\x86\x81"
    "D\x81"
    "D\x81"
    "D",  // 現在送信終了中．．．
    "\x82\xb1\x82\xcc\x8bL\x8e\x96\x82\xcc\x8d\x80\x96\xda\x96\xbc\x82\xf0\x8ew\x92\xe8\x82\xb5"
    "\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2",  // この記事の項目名を指定してください
};
static_assert(std::size(kPostTexts) == static_cast<std::size_t>(PostText::SubjectMissing) + 1);

constexpr const char* kNoTempFile =  // 本文と署名を一時ファイルに書き出せないため、投稿できません。
    "\x96{\x95\xb6\x82\xc6\x8f\x90\x96\xbc\x82\xf0\x88\xea\x8e\x9e\x83t\x83@\x83"
    "C\x83\x8b\x82\xc9"
    "\x8f\x91\x82\xab\x8fo\x82\xb9\x82\xc8\x82\xa2\x82\xbd\x82\xdf\x81"
    "A\x93\x8a\x8d"
    "e\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";

constexpr const char* kFoundPosted =  // 投稿されました
    "\x93\x8a\x8d" "e\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd";
constexpr const char* kFoundNotPosted =  // 投稿されていません
    "\x93\x8a\x8d" "e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

// What a server that is asked again says of a Message-ID.
enum class Found { Yes, No, Unknown };

// Asks the server over a connection of its own whether it holds the article.
Found AskServer(const std::string& server, const std::string& messageId, IPostView& view) {
    CNntpClient client;
    client.SetPumpHook([&view] {
        view.PumpMessages();
        return true;
    });
    std::string message;
    if (!nntp::OpenConnection(client, server, nntp::NntpAction::Posting, message))
        return Found::Unknown;
    std::string status;
    client.Command("STAT " + messageId + "\r\n", status);
    nntp::CloseConnection(client);
    if (nntp::HasCode(status, nntp::kArticleExists)) return Found::Yes;
    if (nntp::HasCode(status, nntp::kNoArticleWithId)) return Found::No;
    return Found::Unknown;
}

}  // namespace

const std::string& PostTextOf(PostText text) {
    static const std::vector<std::string> texts(std::begin(kPostTexts), std::end(kPostTexts));
    return texts[static_cast<std::size_t>(text)];
}

// The temporary files of one post: written before the connection is opened, so that an article
// is never sent without its body or signature; deleted when the post has ended.
struct CArticlePost::Files {
    std::filesystem::path plain;  // the body, or its plain text in HTML mode
    std::filesystem::path html;   // HTML mode: the body as typed
    std::filesystem::path signature;
    ~Files() {
        RemoveFile(plain);
        RemoveFile(html);
        RemoveFile(signature);
    }
};

PostResult CArticlePost::Run(const PostRequest& request, std::string& strMessage) {
    return Run(request, PostTime::Now(), strMessage);
}

PostResult CArticlePost::Run(const PostRequest& request, const PostTime& time,
                             std::string& strMessage) {
    strMessage.clear();
    m_out.clear();
    m_nSent = 0;
    m_bSendFailed = false;
    m_bUnreached = false;
    m_charset = request.charset;

    const personal::Environment env = personal::ReadEnvironment(request.settingsPath);
    const std::string boundary = MakeBoundary(time);
    PostRequest article = request;
    if (!IsMessageId(article.strMessageId))
        article.strMessageId =
            MakeMessageId(MessageIdDomain(request.settingsPath, JisOnly(env.strEmail)));
    m_strMessageId = article.strMessageId;
    if (const std::optional<std::string> secret = CancelSecret()) {
        article.strCancelLock =
            CancelLockValue(*secret, AddressOf(JisOnly(env.strEmail)), article.strMessageId);
        const std::string& target =
            !article.strCancel.empty() ? article.strCancel : article.strSupersedes;
        if (!target.empty())
            article.strCancelKey = CancelKeyValue(*secret, article.strTargetFrom, target);
    }
    const std::vector<std::string> headers = HeaderLines(article, env, time, boundary);
    if (request.strSubject.empty()) {
        strMessage = PostTextOf(PostText::SubjectMissing);
        return PostResult::SubjectEmpty;
    }

    Files files;
    files.plain =
        request.bHtml ? WritePlainTextFile(request.strBody) : WriteBodyFile(request.strBody);
    if (request.bHtml) files.html = WriteBodyFile(request.strBody);
    files.signature = WriteSignatureFile(env.strSignature);
    if (files.plain.empty() || files.signature.empty() || (request.bHtml && files.html.empty())) {
        strMessage = kNoTempFile;
        return PostResult::NoTempFile;
    }

    m_view.SetStatusText(PostTextOf(PostText::Connecting));
    CNntpClient client;
    // The post runs to its end: the dialog cannot close before it has.
    client.SetPumpHook([this] {
        m_view.PumpMessages();
        return true;
    });
    if (!nntp::OpenConnection(client, request.strServer, nntp::NntpAction::Posting, strMessage)) {
        m_view.SetStatusText({});
        m_bUnreached = true;
        return PostResult::NotConnected;
    }
    PostResult result = Exchange(client, request, headers, boundary, files, strMessage);
    nntp::CloseConnection(client);
    if (result == PostResult::ConnectionLost) {
        // The whole article went out and its answer was lost: the server tells whether it took
        // it, rather than the user guessing (and posting it twice).
        switch (AskServer(request.strServer, m_strMessageId, m_view)) {
        case Found::Yes:
            result = PostResult::Posted;
            strMessage = kFoundPosted;
            break;
        case Found::No:
            result = PostResult::NotAccepted;
            strMessage = kFoundNotPosted;
            break;
        case Found::Unknown:
            break;
        }
    }
    if (result == PostResult::Posted)
        RecordOwnPost(request.settingsPath.parent_path(), m_strMessageId);
    m_view.SetStatusText({});
    return result;
}

PostResult CArticlePost::Exchange(CNntpClient& client, const PostRequest& request,
                                  const std::vector<std::string>& headers,
                                  const std::string& boundary, const Files& files,
                                  std::string& strMessage) {
    // A reply that never came (the connection broke off) is told as a connection failure.
    auto failure = [&](std::string reply) {
        strMessage = reply.empty()
                         ? nntp::ConnectFailureMessage(nntp::NntpAction::Posting,
                                                       client.LastError(), client.ErrorText())
                         : std::move(reply);
    };

    m_view.SetStatusText(PostTextOf(PostText::Preparing));
    std::string reply;
    if (!nntp::BeginPost(client, reply)) {
        // A login the server asked for and did not get, or no answer at all: the article never
        // reached it. An answer of its own (440) is the server's refusal of the post.
        if (nntp::LoginFailed(client, strMessage) || reply.empty()) m_bUnreached = true;
        if (!nntp::LoginFailed(client, strMessage)) failure(reply);
        return PostResult::PostRefused;
    }

    Status(client, PostTextOf(PostText::SendingHeader));
    for (const std::string& line : headers) Put(client, line);
    Put(client, "");
    if (request.bHtml) {
        for (const std::string& line : PartHeaderLines(boundary, false, request.charset))
            Put(client, line);
    }
    Status(client, PostTextOf(PostText::SendingPlain));
    SendFile(client, files.plain, kCrLf, false);
    Status(client, PostTextOf(PostText::SendingSignature));
    SendFile(client, files.signature, kCrLf, false);
    Put(client, "");
    if (request.bHtml) {
        for (const std::string& line : PartHeaderLines(boundary, true, request.charset))
            Put(client, line);
        Status(client, PostTextOf(PostText::SendingHtml));
        SendFile(client, files.html, kCrLf, true);
        Status(client, PostTextOf(PostText::SendingSignature));
        SendFile(client, files.signature, "<BR>\r\n", false);
        Put(client, "</BODY></HTML>");
        Put(client, "");
        Put(client, "--" + boundary + "--");
    }
    Status(client, PostTextOf(PostText::Finishing));
    Flush(client);
    if (m_bSendFailed) {
        // The server has not seen the end of the article; it takes nothing of it.
        m_bUnreached = true;
        failure({});
        return PostResult::NotAccepted;
    }
    m_nSent += 3;
    if (!nntp::EndPost(client, reply)) {
        if (reply.empty()) {
            // The whole article went out but no reply came: the server may have taken it.
            strMessage =
                nntp::OutcomeText(nntp::NntpAction::Posting, nntp::Outcome::ConnectionLost, 0,
                                  client.LastError() ? client.ErrorText() : std::string());
            return PostResult::ConnectionLost;
        }
        failure(reply);
        return PostResult::NotAccepted;
    }
    return PostResult::Posted;
}

void CArticlePost::Status(CNntpClient& client, const std::string& text) {
    Flush(client);
    m_view.SetStatusText(text);
}

void CArticlePost::SendFile(CNntpClient& client, const std::filesystem::path& file,
                            std::string_view lineEnd, bool bHtmlPart) {
    CFile in;
    if (!in.Open(file)) return;
    std::string line;
    while (CTextConverter::ReadWholeLine(in, line)) {
        AppendArticleLine(m_out, line, lineEnd, bHtmlPart, m_charset);
        if (m_out.size() >= kSendChunk) Flush(client);
    }
}

void CArticlePost::Put(CNntpClient& client, std::string_view line) {
    m_out += line;
    m_out += kCrLf;
    if (m_out.size() >= kSendChunk) Flush(client);
}

void CArticlePost::Flush(CNntpClient& client) {
    if (!m_bSendFailed && !m_out.empty()) {
        if (client.Send(m_out) == static_cast<int>(m_out.size()))
            m_nSent += m_out.size();
        else
            m_bSendFailed = true;
    }
    m_out.clear();
}

}  // namespace compose
