// "投稿", "返信" and "環境": the compose dialog for a new article or a reply to the selected
// article, after the identity check, and the environment dialog.
#include <QListWidget>
#include <QTreeWidget>

#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/TreeItems.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/personal/dialogs/CEnvDlg.h"

using namespace kestro;

namespace {

// The checks of both commands. Not from inside a running operation (an article being opened):
// what it shows is not final yet.
bool MayCompose(CKestroDlg& dlg) {
    return !dlg.IsBusy() && !dlg.IsClosing() && CheckIdentity(&dlg, dlg.m_strIniPath) &&
           !dlg.m_strPath[2].empty();
}

// The compose dialog for the current group; the header tree is rebuilt when it has closed.
void RunPostDlg(CKestroDlg& dlg, const compose::ReplySetup& reply) {
    CPostDlg post(&dlg);
    post.m_strServer = dlg.m_strPath[1];
    post.m_strGroup = dlg.m_strPath[2];
    post.m_strSettingsPath = dlg.m_strIniPath;
    post.m_strOrigSubject = reply.strOrigSubject;
    post.m_pszReferences = reply.strReferences;
    post.m_strQuoteFile = reply.strQuoteFile;
    {
        // The post pumps events while it waits for the server: no other operation of the main
        // window starts before the dialog has closed.
        const CKestroDlg::CBusyScope busy(dlg);
        post.exec();
    }
    if (!dlg.IsClosing()) dlg.BuildHeaderTree();
}

}  // namespace

void CKestroDlg::OnEnvironment() {
    CEnvDlg dlg(this);
    dlg.m_strIniPath = m_strIniPath;
    dlg.exec();
}

void CKestroDlg::OnPost() {
    if (MayCompose(*this)) RunPostDlg(*this, {});
}

void CKestroDlg::OnReply() {
    if (!MayCompose(*this)) return;
    compose::ReplyRequest request;
    request.workDir = m_strWorkDir;
    request.strServer = m_strPath[1];
    request.strGroup = m_strPath[2];
    if (const QTreeWidgetItem* item = m_treeHeaders->currentItem()) {
        request.bArticleSelected = true;
        request.strHeaderLabel = ItemText(item);
    }
    if (const QListWidgetItem* part = m_lstParts->currentItem(); part && part->isSelected()) {
        request.bPartSelected = true;
        request.strPartText = part->text().toStdString();
        request.nPartData = part->data(kPartDataRole).toInt();
    }
    RunPostDlg(*this, compose::PrepareReply(request));
}
