/*
 * Connects the main window to the store's expiry for the host's current group: the selected
 * article's message id and keep mark, an expiry run whose result becomes status text, and the
 * finishing of an interrupted run. OnExpire and OnExpirySettings return early while the host is
 * busy or closing.
 */
#include "kestro/app/ExpiryHandler.h"

#include "kestro/app/CExpiryDlg.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

std::string CExpiryHandler::SelectedMessageId() const {
    CHeaderPane& headers = m_host.Headers();
    const long long handle = headers.CurrentHandle();
    if (handle == 0) return {};
    long long h = 0;
    std::string id;
    // The parsed line's handle must equal the tree's current handle; a line that does not parse,
    // or one of another article, gives an empty id.
    if (store::ParseIndexLine(headers.IndexLine(headers.IndexLineOf(handle)), nullptr, &id, &h) &&
        h == handle)
        return id;
    return {};
}

bool CExpiryHandler::IsSelectedKept() const {
    const std::string id = SelectedMessageId();
    return !id.empty() && store::IsKept(m_host.CurrentGroupFiles().HeaderMdb(), id);
}

void CExpiryHandler::OnKeep(bool bKeep) {
    const std::string id = SelectedMessageId();
    if (!id.empty()) store::SetKeep(m_host.CurrentGroupFiles().HeaderMdb(), id, bKeep);
}

QString CExpiryHandler::RunExpiry() {
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    const store::ExpirySettings settings = store::ReadExpirySettings(m_host.SettingsPath(), files);
    const store::ExpiryResult result = store::Expire(files, settings);
    // A failed run gives its own message; otherwise the description is returned, and OnExpire
    // replaces an empty one with "nothing removed".
    if (!result.bOk) return QStringLiteral("期限切れの削除ができませんでした");
    return FromSjis(store::DescribeExpiry(result));
}

void CExpiryHandler::FinishInterruptedExpiry() {
    const std::string removed =
        store::DescribeExpiry(store::RecoverExpiry(m_host.CurrentGroupFiles()));
    if (!removed.empty()) m_host.ShowStatusText(FromSjis(removed));
}

void CExpiryHandler::OnExpire() {
    if (m_host.IsBusy() || m_host.IsClosing() || m_host.CurrentGroupFiles().Group().empty())
        return;
    const QString freed = RunExpiry();
    // The tree is rebuilt even after a failed run, because the store may have changed.
    m_host.BuildHeaderTree();
    m_host.ShowStatusText(freed.isEmpty() ? QStringLiteral("削除するものはありませんでした")
                                          : freed);
}

void CExpiryHandler::OnExpirySettings() {
    if (m_host.IsBusy() || m_host.IsClosing()) return;
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    // With no group open, an empty GroupFiles goes to the dialog, which then stands for every
    // group.
    CExpiryDlg dlg(m_host.SettingsPath(), files.Group().empty() ? store::GroupFiles() : files,
                   m_host.MessageParent());
    dlg.exec();
}

}  // namespace kestro
