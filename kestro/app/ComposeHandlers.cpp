#include "kestro/app/ComposeHandlers.h"

#include "kestro/app/HeaderPane.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/TreeItems.h"

namespace kestro {

// The checks of both commands. Not from inside a running operation (an article being opened):
// what it shows is not final yet.
bool CComposeHandler::MayCompose() {
    return !m_host.IsBusy() && !m_host.IsClosing() &&
           CheckIdentity(m_host.MessageParent(), m_host.SettingsPath()) &&
           !m_host.CurrentGroupFiles().Group().empty();
}

void CComposeHandler::RunPostDlg(const compose::ReplySetup& reply) {
    CPostDlg post(m_host.MessageParent());
    post.m_strServer = m_host.CurrentGroupFiles().Host();
    post.m_strGroup = m_host.CurrentGroupFiles().Group();
    post.m_strSettingsPath = m_host.SettingsPath();
    post.m_strOrigSubject = reply.strOrigSubject;
    post.m_pszReferences = reply.strReferences;
    post.m_strQuoteFile = reply.strQuoteFile;
    m_host.ShowStatusText(QString());
    bool bPosted = false;
    {
        // The post pumps events while it waits for the server: no other operation of the main
        // window starts before the dialog has closed.
        const CBusyScope busy(m_host);
        bPosted = post.exec() == QDialog::Accepted;
    }
    if (m_host.IsClosing()) return;
    m_host.BuildHeaderTree();
    if (bPosted) m_host.ShowStatusText(QStringLiteral("投稿しました"));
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
    if (const long long item = m_host.Headers().CurrentHandle()) {
        request.bArticleSelected = true;
        request.strHeaderLabel = m_host.Headers().Label(item);
    }
    if (part.bSelected) {
        request.bPartSelected = true;
        request.strPartText = part.strText;
        request.nPartData = part.nData;
    }
    RunPostDlg(compose::PrepareReply(request));
}

}  // namespace kestro
