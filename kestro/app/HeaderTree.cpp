// The header tree: one item per row of the current group's header table, replies under the
// article they answer, bold for articles not yet in the article cache.
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <system_error>

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/StoreFigures.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

void CKestroDlg::BuildHeaderTree() {
    const CBusyScope busy(*this);
    m_bAbortBuild = false;

    Headers().Clear();

    std::error_code ec;
    std::filesystem::current_path(CurrentGroupFiles().Folder(), ec);

    DisableCommandButtons();
    // Marks made with other rules than the file's (they changed while another group was shown)
    // are made again first.
    const store::HideRulesFile rules = m_pHideRules->LoadRulesFile();
    if (!CurrentGroupFiles().Group().empty())
        store::MarkHiddenRowsIfChanged(CurrentGroupFiles(), rules.rules);
    store::CHeaderTreeWalk walk(CurrentGroupFiles(), m_pHideRules->ShowHidden());
    SetProgressRange(m_prgProgress, walk.RowCount());
    Headers().Fill(walk, [this](long row) {
        m_prgProgress->setValue(int(row));
        PumpMessages();
        return !m_bAbortBuild && !m_bClosing;
    });

    Headers().ExpandFirst();
    ShowStoreFigures(walk.RowCount(), walk.HiddenCount());
    if (const QString hidden = m_pHideRules->HiddenStatusText(); !hidden.isEmpty())
        m_stcStatus->setText(hidden);
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
    ShowCurrentUnreadCount();
}

void CKestroDlg::ShowStoreFigures(long nRows, long nHidden) {
    m_pHideRules->SetHiddenCount(nHidden);
    QTreeWidgetItem* group = m_treeGroups->currentItem();
    if (!group || m_strPath[2].empty()) return;
    store::StoreFigures figures = store::FiguresOf(CurrentGroupFiles(), false);
    figures.nHeaders = nRows;
    figures.nHidden = nHidden;
    group->setToolTip(0, FromSjis(store::DescribeFigures(figures)));
}
