// The header tree: a view over the current group's header model, replies under the article they
// answer, bold for articles not yet in the article cache; its columns and their sort.
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTreeView>
#include <QTreeWidget>
#include <sstream>
#include <system_error>

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/store/HeaderThreads.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/StoreFigures.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Profile.h"

using namespace kestro;

namespace {

constexpr const char* kWindowSection = "WINDOW";
// "HEADERCOLUMNS": the widths of label, sender, date, lines, size; "HEADERSORT": the column the
// tree is sorted by (0: the thread order) and 1 when reversed.
constexpr const char* kColumnsKey = "HEADERCOLUMNS";
constexpr const char* kSortKey = "HEADERSORT";
// Default widths are indexed by column (label, sender, date, lines, size), not by header section.
// A default replaces a stored width that is missing or outside 1 to 9999.
constexpr int kDefaultWidths[] = {360, 130, 110, 50, 70};

// Splits on commas and converts each piece with atoi, so a non-numeric or empty piece gives 0:
// "360,,50" gives {360, 0, 50}, and an empty text gives an empty vector.
std::vector<int> ReadNumbers(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) out.push_back(std::atoi(piece.c_str()));
    return out;
}

}  // namespace

void CKestroDlg::BuildHeaderTree() {
    const CBusyScope busy(*this);
    // Cleared here so the load callback keeps going until the flag is set again or the window
    // starts closing.
    m_bAbortBuild = false;

    std::error_code ec;
    // The error goes into ec, so a folder that cannot be entered does not throw.
    std::filesystem::current_path(CurrentGroupFiles().Folder(), ec);

    DisableCommandButtons();
    // Marks made with other rules than the file's (they changed while another group was shown)
    // are made again first.
    const store::HideRulesFile rules = m_pHideRules->LoadRulesFile();
    if (!CurrentGroupFiles().Group().empty())
        store::MarkHiddenRowsIfChanged(CurrentGroupFiles(), rules.rules);
    // The tree stays live while the rows after the first are read: an article chosen meanwhile
    // is opened.
    if (CurrentGroupFiles().Group().empty())
        Headers().Clear();
    else
        Headers().Load(CurrentGroupFiles(), m_pHideRules->ShowHidden(), [this] {
            // The rows are loaded while events are pumped; returning false ends the load early.
            PumpMessages();
            return !m_bAbortBuild && !m_bClosing;
        });
    // The stored widths and sort are applied to the rows just loaded.
    ApplyHeaderColumns();
    Headers().ExpandFirst();
    const store::CHeaderThreads& threads = Headers().Threads();
    // With no cache flag the figures are gathered from the folder again.
    ShowStoreFigures(threads.RowCount(), threads.HiddenCount());
    // A non-empty hidden-rows text replaces the status line.
    if (const QString hidden = m_pHideRules->HiddenStatusText(); !hidden.isEmpty())
        m_stcStatus->setText(hidden);
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
    ShowCurrentUnreadCount();
}

void CKestroDlg::RefreshHeaderTree() {
    // With no group, the full build clears the tree instead.
    if (CurrentGroupFiles().Group().empty()) return BuildHeaderTree();
    const store::HideRulesFile rules = m_pHideRules->LoadRulesFile();
    // Rules changed meanwhile mark rows already shown: the tree is then built whole.
    if (store::MarkHiddenRowsIfChanged(CurrentGroupFiles(), rules.rules).nChanged > 0 ||
        !Headers().Refresh(CurrentGroupFiles(), m_pHideRules->ShowHidden()))
        return BuildHeaderTree();
    const CBusyScope busy(*this);
    std::error_code ec;
    std::filesystem::current_path(CurrentGroupFiles().Folder(), ec);
    ApplyHeaderColumns();
    Headers().ExpandFirst();
    const store::CHeaderThreads& threads = Headers().Threads();
    // True reuses the cached figures while the same header database is shown.
    ShowStoreFigures(threads.RowCount(), threads.HiddenCount(), true);
    UpdateCommandButtons();
    ShowCurrentUnreadCount();
}

void CKestroDlg::SetUpHeaderColumns() {
    QHeaderView* header = m_treeHeaders->header();
    // Clicking the sorted column flips its order, and any other column sorts ascending. When no
    // indicator shows, section 0 counts as the sorted one: clicking 0 then gives the reversed
    // thread order, and clicking 0 again returns to the plain order with the indicator hidden.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        CHeaderModel& model = Headers().Model();
        QHeaderView* header = m_treeHeaders->header();
        const bool same = header->isSortIndicatorShown() ? header->sortIndicatorSection() == section
                                                         : section == 0;
        const bool reversed = same ? header->sortIndicatorOrder() == Qt::AscendingOrder : false;
        const Qt::SortOrder order = reversed ? Qt::DescendingOrder : Qt::AscendingOrder;
        model.sort(section, order);
        header->setSortIndicator(section, order);
        // The indicator is hidden only for section 0 ascending, the plain thread order.
        header->setSortIndicatorShown(section != 0 || reversed);
        // Keeps the current article in view after the rows move.
        if (const QModelIndex current = m_treeHeaders->currentIndex(); current.isValid())
            m_treeHeaders->scrollTo(current);
        SaveHeaderColumns();
    });
    // Every resize saves, but SaveHeaderColumns writes only when the text changes.
    connect(header, &QHeaderView::sectionResized, this, [this] { SaveHeaderColumns(); });
}

void CKestroDlg::ApplyHeaderColumns() {
    // Without a settings path nothing is read, applied or written.
    if (m_strIniPath.empty()) return;
    QHeaderView* header = m_treeHeaders->header();
    CHeaderModel& model = Headers().Model();
    const std::vector<int> widths = ReadNumbers(
        platform::GetPrivateProfileString(kWindowSection, kColumnsKey, "", 128, m_strIniPath));
    const std::vector<int> sort = ReadNumbers(
        platform::GetPrivateProfileString(kWindowSection, kSortKey, "", 32, m_strIniPath));
    {
        // Blocking signals keeps sectionResized from calling SaveHeaderColumns for each width set
        // here.
        const QSignalBlocker quiet(header);
        for (int section = 0; section < model.columnCount(); ++section) {
            // Widths are stored per column, and each section is mapped through ColumnOf. For
            // example, a stored "400,0" gives column 1 its default of 130, and a missing column 3
            // gets 50.
            const int column = model.ColumnOf(section);
            const int stored = std::size_t(column) < widths.size() ? widths[std::size_t(column)] : 0;
            header->resizeSection(section, stored > 0 && stored < 10000 ? stored
                                                                        : kDefaultWidths[column]);
        }
    }
    // The first number is the column and the second is 1 when reversed. An empty entry, or a
    // column no section shows, falls back to section 0 ascending.
    const int column = !sort.empty() ? sort[0] : 0;
    const bool reversed = sort.size() > 1 && sort[1] == 1;
    int section = -1;
    for (int s = 0; s < model.columnCount(); ++s)
        if (model.ColumnOf(s) == column) section = s;
    if (section < 0) section = 0;
    const Qt::SortOrder order = reversed ? Qt::DescendingOrder : Qt::AscendingOrder;
    model.sort(section, order);
    header->setSortIndicator(section, order);
    header->setSortIndicatorShown(section != 0 || reversed);
    // With the baseline cleared, the save below only records the state just applied and writes
    // nothing.
    m_strHeaderColumns.clear();  // what the file holds is written again only when changed
    SaveHeaderColumns();
}

void CKestroDlg::SaveHeaderColumns() {
    if (m_strIniPath.empty()) return;
    QHeaderView* header = m_treeHeaders->header();
    const CHeaderModel& model = Headers().Model();
    // Starts from the stored widths, with defaults for values that are not positive, so a column
    // without a section of positive size keeps what the file had.
    std::vector<int> widths(std::size(kDefaultWidths), 0);
    const std::vector<int> stored = ReadNumbers(
        platform::GetPrivateProfileString(kWindowSection, kColumnsKey, "", 128, m_strIniPath));
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = i < stored.size() && stored[i] > 0 ? stored[i] : kDefaultWidths[i];
    for (int section = 0; section < model.columnCount(); ++section)
        if (header->sectionSize(section) > 0)
            widths[std::size_t(model.ColumnOf(section))] = header->sectionSize(section);
    std::string text;
    for (int w : widths) text += (text.empty() ? "" : ",") + std::to_string(w);
    // With no indicator shown, the sort is saved as column 0 not reversed. A full entry reads like
    // "360,130,110,50,70" and "2,1".
    const int column = header->isSortIndicatorShown() ? model.ColumnOf(header->sortIndicatorSection()) : 0;
    const bool reversed =
        header->isSortIndicatorShown() && header->sortIndicatorOrder() == Qt::DescendingOrder;
    const std::string sort = std::to_string(column) + (reversed ? ",1" : ",0");
    // The first call after ApplyHeaderColumns only sets the baseline.
    if (m_strHeaderColumns.empty()) {
        // As read: nothing to write.
        m_strHeaderColumns = text + ";" + sort;
        return;
    }
    // Writes only when widths or sort differ from the baseline.
    if (m_strHeaderColumns == text + ";" + sort) return;
    m_strHeaderColumns = text + ";" + sort;
    platform::WritePrivateProfileString(kWindowSection, kColumnsKey, text, m_strIniPath);
    platform::WritePrivateProfileString(kWindowSection, kSortKey, sort, m_strIniPath);
}

void CKestroDlg::ShowStoreFigures(long nRows, long nHidden, bool bCacheAsBefore) {
    // The hidden count is stored even when the tooltip below is skipped.
    m_pHideRules->SetHiddenCount(nHidden);
    QTreeWidgetItem* group = m_treeGroups->currentItem();
    // Returns early when no group item is current or m_strPath[2] is empty.
    if (!group || m_strPath[2].empty()) return;
    // An update adds no cache file: the folder is not looked through again.
    if (!bCacheAsBefore || m_strFiguresGroup != CurrentGroupFiles().HeaderMdb().string())
        m_lastFigures = store::FiguresOf(CurrentGroupFiles(), false);
    m_strFiguresGroup = CurrentGroupFiles().HeaderMdb().string();
    store::StoreFigures figures = m_lastFigures;
    figures.nHeaders = nRows;
    figures.nHidden = nHidden;
    group->setToolTip(0, FromSjis(store::DescribeFigures(figures)));
}
