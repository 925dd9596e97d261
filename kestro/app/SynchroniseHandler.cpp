#include "kestro/app/SynchroniseHandler.h"

#include "kestro/app/AppSettings.h"
#include "kestro/app/DialogProgressView.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/app/HeaderUpdateHandler.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

namespace {

class CHostSyncView : public CDialogProgressView<nntp::ISynchroniseView> {
public:
    using CDialogProgressView::CDialogProgressView;
    int GetIndexCount() override { return m_host.Headers().IndexCount(); }
    std::string GetIndexLine(int i) override { return m_host.Headers().IndexLine(i); }
    // The tree is held busy (CTreeBusyScope): the article is not shown.
    void SelectArticle(long long handle) override { m_host.Headers().SelectHandle(handle); }
};

}  // namespace

void CSynchroniseHandler::OnSync(bool bLatestOnly) {
    if (m_host.CurrentGroupFiles().Group().empty() || m_host.IsClosing() || m_host.IsBusy())
        return;
    const CBusyScope busy(m_host);
    const CStopScope stoppable(m_host);
    if (m_update.RunHeaderUpdate(bLatestOnly) == nntp::Outcome::Stopped || m_host.IsStopping())
        return;

    const nntp::SynchroniseRequest request{m_host.CurrentGroupFiles(),
                                           Utf8Decoding(m_host.SettingsPath())};
    CHostSyncView view(m_host);
    nntp::CSynchronise sync(view);
    m_host.DisableCommandButtons();
    nntp::SynchroniseResult result = nntp::SynchroniseResult::Completed;
    {
        const CTreeBusyScope quiet(m_host);
        std::string message;
        result = sync.Run(request, message);
        if (result == nntp::SynchroniseResult::NotConnected && !message.empty() &&
            !m_host.IsClosing())
            m_host.ShowMessageBox(FromSjis(message));
    }

    // Restored whatever the outcome. The run moved the tree's selection from article to article:
    // the view no longer shows what was read before (perhaps in another group).
    if (!m_host.IsClosing()) {
        m_host.BuildHeaderTree();
        m_host.ClearArticleView();
    }
    m_host.UpdateCommandButtons();
    m_host.ShowProgressRange(0, 1);
    m_host.ShowProgressPos(0);
    // What the run did follows what its update did.
    QString told = m_update.ResultText();
    if (result != nntp::Outcome::NotConnected) {
        if (!told.isEmpty()) told += QStringLiteral("  ");
        told += QStringLiteral("記事 %1 件を取得しました").arg(sync.FetchedCount());
    }
    m_host.ShowStatusText(told);
    // A run cut short says so, with the articles it stored: a stop on the status line, a lost
    // connection in a message.
    const std::string ended =
        nntp::OutcomeText(nntp::NntpAction::Synchronise, result, sync.FetchedCount());
    if (!ended.empty() && !m_host.IsClosing()) {
        if (result == nntp::Outcome::Stopped)
            m_host.ShowStatusText(FromSjis(ended));
        else
            m_host.ShowMessageBox(FromSjis(ended));
    }
}

}  // namespace kestro
