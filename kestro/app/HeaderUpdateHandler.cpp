#include "kestro/app/HeaderUpdateHandler.h"

#include <QStringList>
#include <algorithm>
#include <system_error>

#include "kestro/app/AddressBookSenders.h"
#include "kestro/app/AppSettings.h"
#include "kestro/app/DialogProgressView.h"
#include "kestro/app/ExpiryHandler.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideMarking.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

namespace {

long CountRows(const store::GroupFiles& files) {
    CDbTable table;
    const long rows = table.Open(store::kHeaderTable, files.HeaderMdb()) ? table.GetCount() : 0;
    table.Close();
    return std::max(0L, rows);
}

}  // namespace

void CHeaderUpdateHandler::OnUpdate(bool bLatestOnly) {
    if (m_host.CurrentGroupFiles().Group().empty() || m_host.IsClosing() || m_host.IsBusy())
        return;
    const CBusyScope busy(m_host);
    const CStopScope stoppable(m_host);
    RunHeaderUpdate(bLatestOnly);
}

nntp::Outcome CHeaderUpdateHandler::RunHeaderUpdate(bool bLatestOnly) {
    // One update of a group at a time, in this process ("すべて更新") or another one.
    const store::GroupUpdateLock updating(m_host.CurrentGroupFiles());
    if (updating.Busy()) {
        m_host.ShowStatusText(FromSjis(nntp::GroupBusyText()));
        return nntp::Outcome::Stopped;
    }
    m_host.ShowStatusText(FromSjis(nntp::ReadingHeadersText()));
    {
        const CTreeBusyScope quiet(m_host);
        m_host.Headers().ClearSelection();
    }

    std::error_code ec;
    const std::filesystem::path work = m_host.CurrentGroupFiles().WorkDir();
    const std::filesystem::path mdb = std::filesystem::absolute(m_host.AddressBookPath(), ec);
    nntp::HeaderUpdateRequest request;
    request.files = m_host.CurrentGroupFiles();
    request.files.MakeFolder();
    std::filesystem::current_path(request.files.Folder(), ec);
    m_host.DisableCommandButtons();
    // The rows shown stay: at the end the tree shows what the update added beside them.

    CAddressBookSenders senders(mdb);
    request.senders = &senders;
    request.bLatestOnly = bLatestOnly;
    request.utf8 = Utf8Decoding(m_host.SettingsPath());
    request.hideRules = m_hideRules.LoadRulesFile().rules;
    const long rowsBefore = CountRows(request.files);
    CDialogProgressView<nntp::IHeaderUpdateView> view(m_host);
    nntp::CHeaderUpdate update(view);
    std::string message;
    const nntp::HeaderUpdateResult result = update.Run(request, message);
    if (result == nntp::HeaderUpdateResult::NotConnected && !message.empty() &&
        !m_host.IsClosing())
        m_host.ShowMessageBox(FromSjis(message));

    // Restored whatever the outcome.
    m_host.UpdateCommandButtons();
    m_host.ShowProgressRange(0, 1);
    m_host.ShowProgressPos(0);
    std::filesystem::current_path(work, ec);
    // The headers the update added, counted before expiry takes any.
    const long added = std::max(0L, CountRows(request.files) - rowsBefore);
    // The replies below articles the update hid go too; then what has expired.
    store::MarkHiddenRowsAfterUpdate(request.files, request.hideRules);
    const QString freed = m_expiry.RunExpiry();
    if (!m_host.IsClosing()) m_host.RefreshHeaderTree();
    // What the update did takes the place of its progress (the status line emptied at its end).
    QStringList told;
    if (result != nntp::Outcome::NotConnected)
        told << QStringLiteral("新しいヘッダー %1 件").arg(added);
    told << (update.RefusedCount() > 0
                 ? QStringLiteral("Message-ID が長すぎる記事 %1 件は保存しませんでした")
                       .arg(update.RefusedCount())
                 : m_hideRules.HiddenStatusText())
         << freed;
    told.removeAll(QString());
    m_strResult = told.join(QStringLiteral("  "));
    m_host.ShowStatusText(m_strResult);
    // An update cut short says so, with the headers it stored: a stop on the status line, a
    // lost connection in a message.
    const std::string ended = nntp::OutcomeText(nntp::NntpAction::HeaderUpdate, result,
                                                update.StoredCount(), update.Reason());
    if (!ended.empty() && !m_host.IsClosing()) {
        if (result == nntp::Outcome::Stopped)
            m_host.ShowStatusText(FromSjis(ended));
        else
            m_host.ShowMessageBox(FromSjis(ended));
    }
    return result;
}

}  // namespace kestro
