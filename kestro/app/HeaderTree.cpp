// The header tree: one item per row of the current group's header table, replies under the
// article they answer, bold for articles not yet in the article cache.
#include <QLabel>
#include <QProgressBar>
#include <system_error>

#include "kestro/app/CKestroDlg.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/HideMarking.h"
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
    const store::HideRulesFile rules = LoadHideRulesFile();
    if (!CurrentGroupFiles().Group().empty())
        store::MarkHiddenRowsIfChanged(CurrentGroupFiles(), rules.rules);
    store::CHeaderTreeWalk walk(CurrentGroupFiles(), m_bShowHidden);
    SetProgressRange(m_prgProgress, walk.RowCount());
    Headers().Fill(walk, [this](long row) {
        m_prgProgress->setValue(int(row));
        PumpMessages();
        return !m_bAbortBuild && !m_bClosing;
    });

    Headers().ExpandFirst();
    ShowStoreFigures(walk.RowCount(), walk.HiddenCount());
    if (const QString hidden = HiddenStatusText(); !hidden.isEmpty()) m_stcStatus->setText(hidden);
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
    ShowCurrentUnreadCount();
}
