/*
 * Runs the main window's compose commands through the host interface: a new post, a reply, the
 * environment dialog, sending the outbox, and cancelling or superseding the user's own article.
 * Post, reply and supersede first pass MayCompose. RunPostDlg then fills a CPostDlg from the
 * current group and a ReplySetup, runs it inside a busy scope, rebuilds the header tree and, after
 * an accepted post, sends the outbox without a message when it is empty. The outbox send and the
 * cancel also run inside a busy scope with the command buttons disabled, and report to the status
 * line through CHostPostView. After each busy scope ends, the host's closing state is checked
 * before the window is touched again.
 */
#include "kestro/app/ComposeHandlers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "kestro/app/HeaderPane.h"
#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/MessageId.h"
#include "kestro/compose/Outbox.h"
#include "kestro/compose/OwnArticle.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/personal/Environment.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "textcodec/CTextConverter.h"

namespace kestro {

// The checks of both commands. Not from inside a running operation (an article being opened):
// what it shows is not final yet.
bool CComposeHandler::MayCompose() {
    // The checks short-circuit: the identity check runs only when the host is neither busy nor
    // closing, and a compose also needs an open group, that is, a non-empty group name.
    return !m_host.IsBusy() && !m_host.IsClosing() &&
           CheckIdentity(m_host.MessageParent(), m_host.SettingsPath()) &&
           !m_host.CurrentGroupFiles().Group().empty();
}

void CComposeHandler::RunPostDlg(const compose::ReplySetup& reply,
                                 const std::function<void(CPostDlg&)>& prepare) {
    CPostDlg post(m_host.MessageParent());
    // Server and group come from the current group files; a reply's own group list (strGroups)
    // replaces the group when it is not empty.
    post.m_strServer = m_host.CurrentGroupFiles().Host();
    post.m_strGroup = m_host.CurrentGroupFiles().Group();
    post.m_strSettingsPath = m_host.SettingsPath();
    post.m_strOrigSubject = reply.strOrigSubject;
    post.m_pszReferences = reply.strReferences;
    post.m_strQuoteFile = reply.strQuoteFile;
    if (!reply.strGroups.empty()) post.m_strGroup = reply.strGroups;
    // prepare runs after every other field has been set, so whatever it assigns (a supersede's
    // group, subject or body) overrides the values above.
    if (prepare) prepare(post);
    m_host.ShowStatusText(QString());
    bool bPosted = false;
    {
        // The post pumps events while it waits for the server: no other operation of the main
        // window starts before the dialog has closed.
        const CBusyScope busy(m_host);
        bPosted = post.exec() == QDialog::Accepted;
    }
    // The window may have started closing while the dialog pumped events; once it has, nothing of
    // it is touched.
    if (m_host.IsClosing()) return;
    m_host.BuildHeaderTree();
    if (!bPosted) return;
    m_host.ShowStatusText(QStringLiteral("投稿しました"));
    // The server took a post: the posts waiting in the outbox go now too.
    OnSendOutbox(true);
}

void CComposeHandler::OnEnvironment() {
    CEnvDlg dlg(m_host.MessageParent());
    dlg.m_strIniPath = m_host.SettingsPath();
    dlg.exec();
}

void CComposeHandler::OnPost() {
    if (MayCompose()) RunPostDlg({});
}

void CComposeHandler::OnReply(const SelectedPart& part) {
    if (!MayCompose()) return;
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    compose::ReplyRequest request;
    request.workDir = files.WorkDir();
    request.strServer = files.Host();
    request.strGroup = files.Group();
    // A handle of zero means there is no current article, and then PrepareReply gets only the
    // group and the part.
    if (const long long item = m_host.Headers().CurrentHandle()) {
        request.bArticleSelected = true;
        request.strHeaderLabel = m_host.Headers().Label(item);
    }
    if (part.bSelected) {
        request.bPartSelected = true;
        request.strPartText = part.strText;
        request.nPartData = part.nData;
    }
    const compose::ReplySetup reply = compose::PrepareReply(request);
    // For a Followup-To: poster article, the dialog opens only when the user picks news; Cancel or
    // copying the address ends the reply here.
    if (reply.bPoster && !AskReplyByNews(reply.strMailAddress)) return;
    RunPostDlg(reply);
}

bool CComposeHandler::AskReplyByNews(const std::string& strAddress) {
    const QString address = FromSjis(strAddress);
    QMessageBox box(QMessageBox::Information, AppTitle(),
                    QStringLiteral("この記事の投稿者はメールでの返信を求めています"
                                   "（Followup-To: poster）。\n\n%1")
                        .arg(address),
                    QMessageBox::Cancel, m_host.MessageParent());
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // When there is no address, the box has no copy button and "ニュースで返信" becomes the default
    // button.
    QPushButton* copy = address.isEmpty()
                            ? nullptr
                            : box.addButton(QStringLiteral("アドレスをコピー"), QMessageBox::AcceptRole);
    QPushButton* news = box.addButton(QStringLiteral("ニュースで返信"), QMessageBox::ActionRole);
    box.setDefaultButton(copy ? copy : news);
    box.exec();
    // Copying closes the box and returns false, so the reply stops once the address is on the
    // clipboard.
    if (copy && box.clickedButton() == copy) QGuiApplication::clipboard()->setText(address);
    return box.clickedButton() == news;
}

namespace {

// The status line and the event pump of the main window, for a cancel.
class CHostPostView : public compose::IPostView {
public:
    explicit CHostPostView(IHandlerHost& host) : m_host(host) {}
    // Status texts arrive as Shift_JIS bytes and are converted with FromSjis before they are
    // shown.
    void SetStatusText(const std::string& text) override { m_host.ShowStatusText(FromSjis(text)); }
    void PumpMessages() override { m_host.PumpEvents(); }

private:
    IHandlerHost& m_host;
};

std::string ReadWholeFile(const std::string& path) {
    // Binary mode passes the bytes through unchanged; a file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void CComposeHandler::OnSendOutbox(bool bQuietWhenEmpty) {
    if (m_host.IsBusy() || m_host.IsClosing()) return;
    // The outbox lies in the settings file's folder, so a settings path of /w/kestro.ini gives /w.
    const std::filesystem::path workDir = std::filesystem::path(m_host.SettingsPath()).parent_path();
    if (compose::OutboxPosts(workDir).empty()) {
        // After a post, bQuietWhenEmpty is true, and an empty outbox then passes without a
        // message.
        if (!bQuietWhenEmpty) m_host.ShowMessageBox(QStringLiteral("送信待ちの記事はありません。"));
        return;
    }
    compose::OutboxResult result;
    {
        const CBusyScope busy(m_host);
        m_host.DisableCommandButtons();
        CHostPostView view(m_host);
        result = compose::SendOutbox(workDir, m_host.SettingsPath(), view);
    }
    if (m_host.IsClosing()) return;
    // For example, 3 sent and 1 left gives two lines, followed by each message of the run on a
    // line of its own.
    QString text = QStringLiteral("送信待ちの記事を %1 件送りました。").arg(result.nSent);
    if (result.nLeft > 0)
        text += QStringLiteral("\n%1 件は送信待ちに残っています。").arg(result.nLeft);
    for (const std::string& message : result.messages) text += u'\n' + FromSjis(message);
    m_host.ShowMessageBox(text);
}

bool CComposeHandler::CurrentArticle(compose::ArticleHeader& header) {
    const long long item = m_host.Headers().CurrentHandle();
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    // A zero handle or no open group means there is no current article.
    if (item == 0 || files.Group().empty()) return false;
    const std::string label = m_host.Headers().Label(item);
    // The article number is the label up to its first space; a label without a space is taken
    // whole, because find returns npos.
    const std::string number = label.substr(0, label.find(' '));
    const std::string messageId = store::MessageIdOfNumber(files, number);
    if (messageId.empty()) return false;
    header = compose::ReadArticleHeader(files.CacheFile(messageId));
    // A cache file whose id differs belongs to another article, so everything read from it is
    // dropped and only the id from the header database is kept.
    if (header.strMessageId != messageId) header = {};
    header.strMessageId = messageId;
    // An article without Newsgroups, for example one found only in the record, is taken to be in
    // the current group.
    if (header.strNewsgroups.empty()) header.strNewsgroups = files.Group();
    return true;
}

bool CComposeHandler::IsOwnCurrentArticle() {
    compose::ArticleHeader header;
    // While the host is busy, the check returns false without reading the cache or the settings.
    return !m_host.IsBusy() && CurrentArticle(header) &&
           compose::IsOwnArticle(header, m_host.CurrentGroupFiles().WorkDir(),
                                 personal::ReadEnvironment(m_host.SettingsPath()).strEmail);
}

void CComposeHandler::OnCancelArticle() {
    compose::ArticleHeader header;
    if (m_host.IsBusy() || m_host.IsClosing() || !IsOwnCurrentArticle() ||
        !CurrentArticle(header))
        return;
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("記事取り消し"),
                        QStringLiteral("この記事を取り消してもよろしいですか？"),
                        QMessageBox::Ok | QMessageBox::Cancel, m_host.MessageParent());
    // Any answer but OK, including closing the box, leaves the article as it is.
    if (confirm.exec() != QMessageBox::Ok) return;
    // An article found only in the record was posted from the address of today's settings.
    if (header.strFrom.empty())
        header.strFrom = personal::ReadEnvironment(m_host.SettingsPath()).strEmail;
    compose::PostRequest request = compose::CancelRequest(
        header, m_host.CurrentGroupFiles().Host(), m_host.SettingsPath());
    std::string message;
    compose::PostResult result;
    {
        const CBusyScope busy(m_host);
        m_host.DisableCommandButtons();
        CHostPostView view(m_host);
        result = compose::CArticlePost(view).Run(request, message);
    }
    if (m_host.IsClosing()) return;
    // A posted cancel with no message gets the plain confirmation, and any other message is shown
    // as it came; a failure without a message shows nothing.
    if (result == compose::PostResult::Posted && message.empty())
        m_host.ShowMessageBox(QStringLiteral("記事の取り消しを送りました。"));
    else if (!message.empty())
        m_host.ShowMessageBox(FromSjis(message));
}

void CComposeHandler::OnSupersedeArticle(const SelectedPart& part) {
    compose::ArticleHeader header;
    if (!MayCompose() || !IsOwnCurrentArticle() || !CurrentArticle(header)) return;
    std::string body;
    // Only a shown part gives a starting body: the quote file that PrepareReply names is read
    // whole. Without a part, the body stays empty.
    if (part.bSelected) {
        compose::ReplyRequest request;
        request.bPartSelected = true;
        request.strPartText = part.strText;
        request.nPartData = part.nData;
        body = ReadWholeFile(compose::PrepareReply(request).strQuoteFile);
    }
    const std::string from = header.strFrom.empty()
                                 ? personal::ReadEnvironment(m_host.SettingsPath()).strEmail
                                 : header.strFrom;
    // There is no reply setup, so the dialog starts from the current group; the lambda then puts
    // in the article's groups, references, subject and body, and sets Supersedes to its message
    // id.
    RunPostDlg({}, [&](CPostDlg& post) {
        post.m_strGroup = header.strNewsgroups;
        post.m_pszReferences = header.strReferences;
        post.m_strSubject = header.strSubject;
        post.m_strBodyText = body;
        post.m_strSupersedes = header.strMessageId;
        // The sender's bare address, taken from the article's From, or from the settings when the
        // article has none.
        post.m_strTargetFrom = compose::AddressOf(from);
    });
}

}  // namespace kestro
