// The "更新" button: the current group's headers fetched into its header database by
// CHeaderUpdate, with this window's status line, progress bar and event pump, then the header
// tree rebuilt.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <system_error>

#include "kestro/app/AddressBookSenders.h"
#include "kestro/app/AppSettings.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/DialogProgressView.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/HideMarking.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

void CKestroDlg::OnUpdate() {
    if (m_strPath[2].empty() || m_bClosing) return;
    if (m_nBusy > 0) {
        // Carried out when the running operation has ended; a running rebuild stops.
        m_bUpdatePending = true;
        m_bAbortBuild = true;
        return;
    }
    const CBusyScope busy(*this);
    const CStopScope stoppable(*this);
    RunHeaderUpdate();
}

nntp::Outcome CKestroDlg::RunHeaderUpdate() {
    m_stcStatus->setText(FromSjis(nntp::ReadingHeadersText()));
    {
        const CTreeBusyScope quiet(*this);
        Headers().ClearSelection();
    }

    std::error_code ec;
    const std::filesystem::path work = CurrentGroupFiles().WorkDir();
    const std::filesystem::path mdb = std::filesystem::absolute(m_strMdbPath, ec);
    nntp::HeaderUpdateRequest request;
    request.files = CurrentGroupFiles();
    request.files.MakeFolder();
    std::filesystem::current_path(request.files.Folder(), ec);
    DisableCommandButtons();
    {
        const CTreeBusyScope quiet(*this);
        Headers().ClearTree();
    }

    CAddressBookSenders senders(mdb);
    request.senders = &senders;
    request.bLatestOnly = m_chkLatestOnly->isChecked();
    request.utf8 = kestro::Utf8Decoding(m_strIniPath);
    request.hideRules = LoadHideRulesFile().rules;
    CDialogProgressView<nntp::IHeaderUpdateView> view(*this);
    nntp::CHeaderUpdate update(view);
    std::string message;
    const nntp::HeaderUpdateResult result = update.Run(request, message);
    if (result == nntp::HeaderUpdateResult::NotConnected && !message.empty() && !m_bClosing)
        ShowMessage(this, FromSjis(message));

    // Restored whatever the outcome.
    UpdateCommandButtons();
    m_prgProgress->setRange(0, 1);
    m_prgProgress->setValue(0);
    std::filesystem::current_path(work, ec);
    // The replies below articles the update hid go too; then what has expired.
    store::MarkHiddenRowsAfterUpdate(request.files, request.hideRules);
    const QString freed = RunExpiry();
    if (!m_bClosing) BuildHeaderTree();
    QString status = update.RefusedCount() > 0
                         ? QStringLiteral("Message-ID が長すぎる記事 %1 件は保存しませんでした")
                               .arg(update.RefusedCount())
                         : HiddenStatusText();
    if (!freed.isEmpty()) status = status.isEmpty() ? freed : status + QStringLiteral("  ") + freed;
    m_stcStatus->setText(status);
    // An update cut short says so, with the headers it stored: a stop on the status line, a
    // lost connection in a message.
    const std::string ended = nntp::OutcomeText(nntp::NntpAction::HeaderUpdate, result,
                                                update.StoredCount(), update.Reason());
    if (!ended.empty() && !m_bClosing) {
        if (result == nntp::Outcome::Stopped)
            m_stcStatus->setText(FromSjis(ended));
        else
            ShowMessage(this, FromSjis(ended));
    }
    return result;
}
