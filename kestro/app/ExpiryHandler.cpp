// Expiry in the main window: after "更新" and from the group tree's menu ("期限切れの削除"), with
// what it freed on the status line; its limits ("期限切れの設定...", CExpiryDlg); the keep mark of
// the selected article from the header tree's menu ("保存する (期限切れで削除しない)").
#include <QAction>
#include <QLabel>
#include <QTreeWidget>

#include "kestro/app/CExpiryDlg.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

void CKestroDlg::CreateExpiryMenu() {
    m_actExpire = new QAction(QStringLiteral("期限切れの削除"), this);
    m_actExpire->setObjectName(QStringLiteral("actExpire"));
    connect(m_actExpire, &QAction::triggered, this, &CKestroDlg::OnExpire);
    m_actExpirySettings = new QAction(QStringLiteral("期限切れの設定..."), this);
    m_actExpirySettings->setObjectName(QStringLiteral("actExpirySettings"));
    connect(m_actExpirySettings, &QAction::triggered, this, &CKestroDlg::OnExpirySettings);
    m_actKeep = new QAction(QStringLiteral("保存する (期限切れで削除しない)"), this);
    m_actKeep->setObjectName(QStringLiteral("actKeep"));
    m_actKeep->setCheckable(true);
    connect(m_actKeep, &QAction::triggered, this, &CKestroDlg::OnKeep);
}

QAction* CKestroDlg::KeepAction() {
    const std::string id = SelectedMessageId();
    if (id.empty()) return nullptr;
    m_actKeep->setChecked(store::IsKept(CurrentGroupFiles().HeaderMdb(), id));
    return m_actKeep;
}

std::string CKestroDlg::SelectedMessageId() const {
    const QTreeWidgetItem* item = Headers().CurrentItem();
    if (!item) return {};
    const long long handle = CHeaderPane::HandleOfItem(item);
    for (int i = 0; i < Headers().IndexCount(); ++i) {
        long long h = 0;
        std::string id;
        if (store::ParseIndexLine(Headers().IndexLine(i), nullptr, &id, &h) && h == handle)
            return id;
    }
    return {};
}

void CKestroDlg::OnKeep(bool bKeep) {
    const std::string id = SelectedMessageId();
    if (!id.empty()) store::SetKeep(CurrentGroupFiles().HeaderMdb(), id, bKeep);
}

QString CKestroDlg::RunExpiry() {
    const store::ExpirySettings settings =
        store::ReadExpirySettings(m_strIniPath, CurrentGroupFiles());
    const store::ExpiryResult result = store::Expire(CurrentGroupFiles(), settings);
    if (!result.bOk) return QStringLiteral("期限切れの削除ができませんでした");
    return FromSjis(store::DescribeExpiry(result));
}

void CKestroDlg::FinishInterruptedExpiry() {
    const std::string removed = store::DescribeExpiry(store::RecoverExpiry(CurrentGroupFiles()));
    if (!removed.empty()) m_stcStatus->setText(FromSjis(removed));
}

void CKestroDlg::OnExpire() {
    if (m_nBusy > 0 || m_bClosing || m_strPath[2].empty()) return;
    const QString freed = RunExpiry();
    BuildHeaderTree();
    m_stcStatus->setText(freed.isEmpty() ? QStringLiteral("削除するものはありませんでした")
                                         : freed);
}

void CKestroDlg::OnExpirySettings() {
    if (m_nBusy > 0 || m_bClosing) return;
    CExpiryDlg dlg(m_strIniPath, m_strPath[2].empty() ? store::GroupFiles() : CurrentGroupFiles(),
                   this);
    dlg.exec();
}
