// The "同期" button: the header update, then every article not yet cached downloaded by
// CSynchronise, with this window's status line, progress bar, event pump, header index and the
// header tree's selection, then the header tree rebuilt.
#include <QLabel>
#include <QProgressBar>

#include "kestro/app/AppSettings.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/DialogProgressView.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

namespace {

class CDialogSyncView : public CDialogProgressView<nntp::ISynchroniseView> {
public:
    using CDialogProgressView::CDialogProgressView;
    int GetIndexCount() override { return m_dlg.Headers().IndexCount(); }
    std::string GetIndexLine(int i) override { return m_dlg.Headers().IndexLine(i); }
    // m_bTreeBusy is set: the article is not shown.
    void SelectArticle(long long handle) override { m_dlg.Headers().SelectHandle(handle); }
};

}  // namespace

void CKestroDlg::OnSync() {
    if (m_strPath[2].empty() || m_bClosing || IsBusy()) return;
    const CBusyScope busy(*this);
    const CStopScope stoppable(*this);
    if (RunHeaderUpdate() == nntp::Outcome::Stopped || IsStopping()) return;

    const nntp::SynchroniseRequest request{CurrentGroupFiles(), kestro::Utf8Decoding(m_strIniPath)};
    CDialogSyncView view(*this);
    nntp::CSynchronise sync(view);
    DisableCommandButtons();
    nntp::SynchroniseResult result = nntp::SynchroniseResult::Completed;
    {
        const CTreeBusyScope quiet(*this);
        std::string message;
        result = sync.Run(request, message);
        if (result == nntp::SynchroniseResult::NotConnected && !message.empty() && !m_bClosing)
            ShowMessage(this, FromSjis(message));
    }

    // Restored whatever the outcome.
    if (!m_bClosing) BuildHeaderTree();
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
    m_stcStatus->setText(QString());
    // A run cut short says so, with the articles it stored: a stop on the status line, a lost
    // connection in a message.
    const std::string ended =
        nntp::OutcomeText(nntp::NntpAction::Synchronise, result, sync.FetchedCount());
    if (!ended.empty() && !m_bClosing) {
        if (result == nntp::Outcome::Stopped)
            m_stcStatus->setText(FromSjis(ended));
        else
            ShowMessage(this, FromSjis(ended));
    }
}
