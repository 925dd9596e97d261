// "投稿", "返信" and "環境": the compose dialog for a new article or a reply to the selected
// article, after the identity check, and the environment dialog.
#include <QListWidget>
#include <QTreeWidget>

#include "kestro/app/CKestroDlg.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

// The checks of both commands. Not from inside a running operation (an article being opened):
// what it shows is not final yet.
bool CKestroDlg::MayCompose() {
    return !IsBusy() && !IsClosing() && CheckIdentity(this, m_strIniPath) && !m_strPath[2].empty();
}

void CKestroDlg::RunPostDlg(const compose::ReplySetup& reply) {
    CPostDlg post(this);
    post.m_strServer = CurrentGroupFiles().Host();
    post.m_strGroup = CurrentGroupFiles().Group();
    post.m_strSettingsPath = m_strIniPath;
    post.m_strOrigSubject = reply.strOrigSubject;
    post.m_pszReferences = reply.strReferences;
    post.m_strQuoteFile = reply.strQuoteFile;
    {
        // The post pumps events while it waits for the server: no other operation of the main
        // window starts before the dialog has closed.
        const CBusyScope busy(*this);
        post.exec();
    }
    if (!IsClosing()) BuildHeaderTree();
}

void CKestroDlg::OnEnvironment() {
    CEnvDlg dlg(this);
    dlg.m_strIniPath = m_strIniPath;
    dlg.exec();
}

void CKestroDlg::OnPost() {
    if (MayCompose()) RunPostDlg({});
}

void CKestroDlg::OnReply() {
    if (!MayCompose()) return;
    const store::GroupFiles& files = CurrentGroupFiles();
    compose::ReplyRequest request;
    request.workDir = files.WorkDir();
    request.strServer = files.Host();
    request.strGroup = files.Group();
    if (const QTreeWidgetItem* item = Headers().CurrentItem()) {
        request.bArticleSelected = true;
        request.strHeaderLabel = ItemText(item);
    }
    if (const QListWidgetItem* part = m_lstParts->currentItem(); part && part->isSelected()) {
        request.bPartSelected = true;
        request.strPartText = part->text().toStdString();
        request.nPartData = part->data(kPartDataRole).toInt();
    }
    RunPostDlg(compose::PrepareReply(request));
}
